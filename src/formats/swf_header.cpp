#include "formats/swf_header.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace kavrin::formats {

namespace {

constexpr size_t kPlainHeader = 8;  // signature, version, file length
constexpr size_t kLzmaHeader = 17;  // ... then the compressed length and the five LZMA properties
// The stage rectangle takes at most 17 bytes, the rate and count 4 more.
constexpr size_t kHeaderBody = 21;
// An LZMA dictionary is allocated as the properties say: more than this is no movie of ours.
constexpr uint64_t kLzmaMemoryLimit = 256u << 20;
constexpr size_t kPiece = 64 * 1024;

uint32_t U32At(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Appends up to `limit` bytes of output; `full` says whether stopping at the limit is TooLarge (the whole
// movie) or simply enough (the header).
class Output {
public:
    Output(std::vector<uint8_t>& out, size_t limit, bool full) : out_(out), limit_(limit), full_(full) {}
    // Room for the next piece; 0 when the limit is reached.
    size_t Grow() {
        const size_t room = std::min(kPiece, limit_ - std::min(limit_, out_.size()));
        if (room == 0) return 0;
        try {
            out_.resize(out_.size() + room);
        } catch (const std::bad_alloc&) {
            failed_ = true;
            return 0;
        }
        return room;
    }
    void Used(size_t unused) { out_.resize(out_.size() - unused); }
    size_t Limit() const { return limit_; }
    bool Failed() const { return failed_; }
    bool Full() const { return full_; }
    uint8_t* End(size_t room) { return out_.data() + out_.size() - room; }

private:
    std::vector<uint8_t>& out_;
    const size_t limit_;
    const bool full_;
    bool failed_ = false;
};

SwfError Finish(Output& output, bool limitReached) {
    if (output.Failed()) return SwfError::NoMemory;
    if (limitReached && output.Full()) return SwfError::TooLarge;
    return SwfError::None;
}

SwfError Inflate(std::span<const uint8_t> body, Output& output) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return SwfError::NoMemory;
    stream.next_in = const_cast<Bytef*>(body.data());
    stream.avail_in = static_cast<uInt>(std::min<size_t>(body.size(), 0xFFFFFFFFu));
    bool limitReached = false;
    int result = Z_OK;
    while (result == Z_OK) {
        const size_t room = output.Grow();
        if (room == 0) {
            limitReached = !output.Failed();
            break;
        }
        stream.next_out = output.End(room);
        stream.avail_out = static_cast<uInt>(room);
        result = inflate(&stream, Z_NO_FLUSH);
        output.Used(stream.avail_out);
        // No more input and no more output: the body was cut short, which players accept.
        if (result == Z_BUF_ERROR) result = Z_STREAM_END;
    }
    inflateEnd(&stream);
    if (result != Z_OK && result != Z_STREAM_END) return output.Failed() ? SwfError::NoMemory : SwfError::Damaged;
    return Finish(output, limitReached);
}

SwfError Unlzma(std::span<const uint8_t> file, uint32_t fileLength, Output& output) {
    if (file.size() < kLzmaHeader || fileLength < kPlainHeader) return SwfError::Truncated;
    // The movie keeps the properties but not the expanded size; the decoder's own header wants both.
    uint8_t header[13];
    std::memcpy(header, file.data() + 12, 5);
    const uint64_t expanded = fileLength - kPlainHeader;
    // No match reaches further back than the output so far: a dictionary larger than what will be expanded
    // is never used, so it is not allocated either.
    const uint32_t asked = U32At(file, 13);
    const uint64_t needed = std::max<uint64_t>(4096, std::min<uint64_t>(expanded, output.Limit()));
    const uint32_t dictionary = static_cast<uint32_t>(std::min<uint64_t>(asked, needed));
    for (int i = 0; i < 4; ++i) header[1 + i] = static_cast<uint8_t>(dictionary >> (8 * i));
    for (int i = 0; i < 8; ++i) header[5 + i] = static_cast<uint8_t>(expanded >> (8 * i));
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&stream, kLzmaMemoryLimit) != LZMA_OK) return SwfError::NoMemory;
    lzma_ret result = LZMA_OK;
    // The reconstructed header first, then the data.
    const std::span<const uint8_t> data = file.subspan(kLzmaHeader);
    const uint8_t* inputs[2] = {header, data.data()};
    const size_t sizes[2] = {sizeof header, data.size()};
    bool limitReached = false;
    for (int part = 0; part < 2 && result == LZMA_OK; ++part) {
        stream.next_in = inputs[part];
        stream.avail_in = sizes[part];
        while (result == LZMA_OK && (stream.avail_in > 0 || part == 1)) {
            const size_t room = output.Grow();
            if (room == 0) {
                limitReached = !output.Failed();
                result = LZMA_STREAM_END;
                break;
            }
            stream.next_out = output.End(room);
            stream.avail_out = room;
            result = lzma_code(&stream, part == 1 ? LZMA_FINISH : LZMA_RUN);
            output.Used(stream.avail_out);
        }
    }
    lzma_end(&stream);
    if (output.Failed()) return SwfError::NoMemory;
    if (result == LZMA_MEMLIMIT_ERROR || result == LZMA_MEM_ERROR) return SwfError::TooLarge;
    // A body cut short ends the movie there.
    if (result != LZMA_OK && result != LZMA_STREAM_END && result != LZMA_BUF_ERROR) return SwfError::Damaged;
    return Finish(output, limitReached);
}

// The body after the eight plain header bytes, expanded into `out` up to `limit` bytes.
SwfError Body(std::span<const uint8_t> file, std::vector<uint8_t>& out, size_t limit, bool full,
              SwfCompression& compression) {
    if (file.size() < 3) return SwfError::Truncated;
    if (file[1] != 'W' || file[2] != 'S') return SwfError::NotSwf;
    switch (file[0]) {
    case 'F': compression = SwfCompression::None; break;
    case 'C': compression = SwfCompression::Zlib; break;
    case 'Z': compression = SwfCompression::Lzma; break;
    default: return SwfError::NotSwf;
    }
    if (file.size() < kPlainHeader) return SwfError::Truncated;
    const uint32_t fileLength = U32At(file, 4);
    Output output(out, limit, full);
    switch (compression) {
    case SwfCompression::None: {
        const std::span<const uint8_t> body = file.subspan(kPlainHeader);
        const size_t take = std::min(body.size(), limit);
        try {
            out.assign(body.begin(), body.begin() + static_cast<ptrdiff_t>(take));
        } catch (const std::bad_alloc&) {
            return SwfError::NoMemory;
        }
        return full && take < body.size() ? SwfError::TooLarge : SwfError::None;
    }
    case SwfCompression::Zlib: return Inflate(file.subspan(kPlainHeader), output);
    case SwfCompression::Lzma: return Unlzma(file, fileLength, output);
    }
    return SwfError::NotSwf;
}

// Reads bit-packed fields from the front of the body.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool Read(int count, uint32_t& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (bit_ / 8 >= bytes_.size()) return false;
            value = value << 1 | ((bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
            ++bit_;
        }
        return true;
    }
    bool ReadSigned(int count, int32_t& value) {
        uint32_t raw = 0;
        if (!Read(count, raw)) return false;
        if (count > 0 && count < 32 && (raw >> (count - 1)) & 1u) raw |= ~0u << count;
        value = static_cast<int32_t>(raw);
        return true;
    }
    size_t NextByte() const { return (bit_ + 7) / 8; }

private:
    std::span<const uint8_t> bytes_;
    size_t bit_ = 0;
};

}  // namespace

SwfError ReadSwfHeader(std::span<const uint8_t> file, SwfHeader& header) {
    header = SwfHeader{};
    std::vector<uint8_t> body;
    SwfCompression compression = SwfCompression::None;
    const SwfError error = Body(file, body, kHeaderBody, false, compression);
    if (error != SwfError::None) return error;
    header.compression = compression;
    header.version = file[3];
    header.fileLength = U32At(file, 4);
    BitReader bits(body);
    uint32_t size = 0;
    if (!bits.Read(5, size)) return SwfError::Truncated;
    const int n = static_cast<int>(size);
    if (!bits.ReadSigned(n, header.xMin) || !bits.ReadSigned(n, header.xMax) || !bits.ReadSigned(n, header.yMin) ||
        !bits.ReadSigned(n, header.yMax))
        return SwfError::Truncated;
    const size_t at = bits.NextByte();
    if (body.size() < at + 4) return SwfError::Truncated;
    header.frameRate = static_cast<uint16_t>(body[at] | body[at + 1] << 8);
    header.frameCount = static_cast<uint16_t>(body[at + 2] | body[at + 3] << 8);
    return SwfError::None;
}

SwfError ExpandSwf(std::span<const uint8_t> file, std::vector<uint8_t>& plain, size_t limit) {
    plain.clear();
    std::vector<uint8_t> body;
    SwfCompression compression = SwfCompression::None;
    const size_t bodyLimit = limit > kPlainHeader ? limit - kPlainHeader : 0;
    const SwfError error = Body(file, body, bodyLimit, true, compression);
    if (error != SwfError::None) return error;
    try {
        plain.reserve(kPlainHeader + body.size());
        plain.insert(plain.end(), {'F', 'W', 'S', file[3]});
        // The length stated is what the expanded file holds now.
        const uint32_t length = static_cast<uint32_t>(std::min<size_t>(kPlainHeader + body.size(), 0xFFFFFFFFu));
        for (int i = 0; i < 4; ++i) plain.push_back(static_cast<uint8_t>(length >> (8 * i)));
        plain.insert(plain.end(), body.begin(), body.end());
    } catch (const std::bad_alloc&) {
        plain.clear();
        return SwfError::NoMemory;
    }
    return SwfError::None;
}

}  // namespace kavrin::formats
