#include "sound/wave_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <span>

#include "formats/byte_reader.h"

namespace kavrin {

namespace {

struct Chunk {
    char id[4] = {};
    size_t body = 0;     // offset of the body
    uint64_t size = 0;   // as the header says
};

// Reads a chunk header at `at`; false when fewer than 8 bytes are left.
bool ChunkAt(std::span<const uint8_t> image, size_t at, Chunk& chunk) {
    if (at > image.size() || image.size() - at < 8) return false;
    std::memcpy(chunk.id, image.data() + at, 4);
    ByteReader r(image.subspan(at + 4, 4));
    chunk.size = r.U32();
    chunk.body = at + 8;
    return true;
}

// Where the chunk after this one starts: bodies are padded to an even length.
uint64_t NextChunk(const Chunk& chunk) { return chunk.body + chunk.size + (chunk.size & 1); }

bool SameId(const char* id, const char* name) {
    for (int i = 0; i < 4; ++i)
        if (std::toupper(static_cast<unsigned char>(id[i])) != std::toupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

platform::PcmFormat FormatOf(std::span<const uint8_t> fmt, uint16_t& tag) {
    // The fields come from a zero-filled block of at least 18 bytes, so a short chunk reads as zeros.
    uint8_t block[18] = {};
    std::memcpy(block, fmt.data(), std::min(fmt.size(), sizeof block));
    ByteReader r(block, sizeof block);
    platform::PcmFormat f;
    tag = r.U16();
    f.channels = r.U16();
    f.sampleRate = r.U32();
    r.U32();  // average bytes per second: recomputed from the block size and the rate
    f.blockAlign = r.U16();
    f.bitsPerSample = r.U16();
    return f;
}

void PutSize(std::vector<uint8_t>& image, size_t at, uint64_t size) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(size >> (8 * i));
}

int MapDecodeResult(platform::WaveDecodeResult result) {
    switch (result) {
    case platform::WaveDecodeResult::Ok: return 0;
    case platform::WaveDecodeResult::Unsupported: return 10200;
    case platform::WaveDecodeResult::NoMemory: return 10350;
    case platform::WaveDecodeResult::Damaged: break;
    }
    return 10310;
}

}  // namespace

int OpenWaveImage(std::vector<uint8_t>& image, WaveLayout& out) {
    out = WaveLayout{};
    const std::span<const uint8_t> bytes(image);
    if (bytes.empty()) return 10030;
    Chunk riff;
    if (!ChunkAt(bytes, 0, riff) || !SameId(riff.id, "RIFF")) return 10040;
    if (bytes.size() < 12 || !SameId(reinterpret_cast<const char*>(bytes.data() + 8), "WAVE")) return 10050;

    // The first sub-chunk must be the format; its body must be there to ascend past it.
    Chunk fmt;
    if (!ChunkAt(bytes, 12, fmt) || !SameId(fmt.id, "fmt ")) return 10060;
    if (fmt.body + fmt.size > bytes.size()) return 10080;
    uint16_t tag = 0;
    platform::PcmFormat format = FormatOf(bytes.subspan(fmt.body, static_cast<size_t>(fmt.size)), tag);

    // The samples follow somewhere behind it.
    Chunk data;
    uint64_t at = NextChunk(fmt);
    for (;;) {
        if (at > bytes.size() || !ChunkAt(bytes, static_cast<size_t>(at), data)) return 10070;
        if (SameId(data.id, "data")) break;
        at = NextChunk(data);
    }
    // A data chunk longer than the file (a writer that never came back to fix its sizes) holds what is there.
    const uint64_t present = std::min<uint64_t>(data.size, bytes.size() - data.body);

    if (tag == 1) {
        if (fmt.size < 14) return 10090;
        out.dataOffset = data.body;
        out.dataLength = present;
    } else {
        // The decoder takes the sizes in the headers at their word: it gets a copy whose sizes are the bytes that
        // are there, ending with the samples.
        std::vector<uint8_t> checked(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(data.body + present));
        PutSize(checked, 4, checked.size() - 8);
        PutSize(checked, data.body - 4, present);
        platform::DecodedWave decoded;
        if (int error = MapDecodeResult(platform::DecodeCompressedWave(checked, decoded))) return error;
        format = decoded.format;
        image = std::move(decoded.pcm);
        out.dataOffset = 0;
        out.dataLength = image.size();
    }
    out.formatTag = tag;
    out.format = format;
    if (!platform::IsPlayableFormat(format)) return 10560;
    out.dataLength -= out.dataLength % format.blockAlign;
    const double bytesPerSecond = static_cast<double>(format.blockAlign) * format.sampleRate;
    out.duration = static_cast<int64_t>(static_cast<double>(out.dataLength) / bytesPerSecond * 1000.0);
    return 0;
}

const std::vector<uint8_t>& SilentClip() {
    static const std::vector<uint8_t> clip = [] {
        std::vector<uint8_t> c(1930, 0);
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) c[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        auto put16 = [&](size_t at, uint16_t v) {
            c[at] = static_cast<uint8_t>(v);
            c[at + 1] = static_cast<uint8_t>(v >> 8);
        };
        std::memcpy(&c[0], "RIFF", 4);
        put32(4, 1930 - 8);
        std::memcpy(&c[8], "WAVEfmt ", 8);
        put32(16, 18);
        put16(20, 1);       // PCM
        put16(22, 2);       // stereo
        put32(24, 44100);
        put32(28, 176400);
        put16(32, 4);
        put16(34, 16);
        put16(36, 0);       // no extra bytes
        std::memcpy(&c[38], "fact", 4);
        put32(42, 4);
        put32(46, 468);
        std::memcpy(&c[50], "data", 4);
        put32(54, 1872);
        return c;
    }();
    return clip;
}

}  // namespace kavrin
