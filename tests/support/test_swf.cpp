/*
 * Builds Flash movie bytes for tests: PlainSwf lays out an uncompressed "FWS" file of empty
 * frames, and CompressedSwf turns any such file into its zlib ("CWS") or LZMA form. Both work on a
 * std::string of raw bytes, with PutU16 and PutU32 writing little-endian values and Rectangle
 * bit-packing the stage size. The compressed form keeps the eight-byte header (with only the first
 * letter changed) and packs just what follows it, so CompressedSwf expects a whole plain file such
 * as PlainSwf makes.
 */
#include "support/test_swf.h"

#include <lzma.h>
#include <zlib.h>

#include <vector>

namespace kavrin::test {

namespace {

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

void PutU16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
}

// The stage rectangle in twips, 16 bits a value.
std::string Rectangle(int width, int height) {
    // Twips are a twentieth of a pixel, so a 550 × 400 stage becomes x from 0 to 11000 and y from
    // 0 to 8000; only the low 16 bits of each value are written.
    const int values[4] = {0, width * 20, 0, height * 20};
    std::vector<bool> bits;
    // The first five bits give the bit width of every value, here 16 (binary 10000); with four
    // values that is 69 bits, stored most significant bit first in 9 bytes whose last three bits
    // stay zero.
    for (int b = 4; b >= 0; --b) bits.push_back((16 >> b) & 1);
    for (int v : values)
        for (int b = 15; b >= 0; --b) bits.push_back((v >> b) & 1);
    std::string out((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
    return out;
}

}  // namespace

std::string PlainSwf(uint16_t frames, int width, int height, uint8_t version) {
    std::string body = Rectangle(width, height);
    // The rate is an 8.8 fixed-point number, so 24 << 8 reads as 24.0.
    PutU16(body, 24 << 8);  // 24 frames a second
    PutU16(body, frames);
    // A short tag header is code << 6 | length: ShowFrame is code 1 with length 0.
    for (int i = 0; i < frames; ++i) PutU16(body, 1 << 6);  // ShowFrame, no data
    PutU16(body, 0);                                        // End
    std::string out = std::string("FWS") + static_cast<char>(version);
    // The length counts the whole uncompressed file, the eight header bytes included.
    PutU32(out, static_cast<uint32_t>(8 + body.size()));
    return out + body;
}

std::string CompressedSwf(const std::string& plain, char kind) {
    // Any kind other than 'F' and 'C' takes the LZMA path below.
    if (kind == 'F' || plain.size() < 8) return plain;
    const std::string body = plain.substr(8);
    // Keeps "WS", the version and the uncompressed length from the plain header; only the
    // signature letter changes.
    std::string out = std::string(1, kind) + plain.substr(1, 7);
    if (kind == 'C') {
        uLongf size = compressBound(body.size());
        std::string packed(size, '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
                  body.size(), 9);
        packed.resize(size);
        return out + packed;
    }
    // LZMA: the stream of the classic ".lzma" form without its eight bytes of expanded size, and the length of
    // the compressed data before the five property bytes.
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK) return "";
    std::string packed(body.size() + body.size() / 2 + 1024, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(body.data());
    stream.avail_in = body.size();
    stream.next_out = reinterpret_cast<uint8_t*>(packed.data());
    stream.avail_out = packed.size();
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    packed.resize(packed.size() - stream.avail_out);
    lzma_end(&stream);
    // An empty result when the encoder fails or its output did not fit in the buffer, since
    // lzma_code then ends without LZMA_STREAM_END.
    if (result != LZMA_STREAM_END || packed.size() < 13) return "";
    // liblzma's .lzma output is 5 property bytes, 8 size bytes, then the data; skipping those 13
    // leaves the data length, which is written ahead of the property bytes.
    PutU32(out, static_cast<uint32_t>(packed.size() - 13));
    return out + packed.substr(0, 5) + packed.substr(13);
}

}  // namespace kavrin::test
