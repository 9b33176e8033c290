// BMP pictures, decoded by the engine itself from the whole file held in memory.
#include "graphics/bmp_decoder.h"

#include <array>
#include <bit>
#include <new>

#include "core/error.h"
#include "formats/byte_reader.h"

namespace kavrin {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionBitFields = 3;
constexpr uint32_t kCompressionAlphaBitFields = 6;

// One colour channel of a 16- or 32-bit pixel: where its bits are and how many.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // shift counts the zero bits below the mask, and bits is the width from the lowest set bit to
    // the highest, e.g. 0x03E0 gives shift 5, bits 5.
    explicit Channel(uint32_t m = 0) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        bits = std::bit_width(m >> shift);
    }
    // The channel's value widened to 8 bits by repeating its bits, so that full scale stays full scale.
    uint8_t Extract(uint32_t pixel) const {
        // Wider channels keep their top 8 bits; narrower ones are repeated downwards. Example: 5
        // bits, v = 31 gives 248 | 7 = 255, and v = 16 gives 128 | 4 = 132.
        if (!bits) return 0;
        uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
        uint32_t out = 0;
        for (int s = 8 - bits; s > -bits; s -= bits) out |= s >= 0 ? v << s : v >> -s;
        return static_cast<uint8_t>(out);
    }
};

struct BmpHeader {
    uint32_t dataOffset = 0;
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;  // negative: rows stored top-down
    uint16_t bitCount = 0;
    uint32_t compression = kCompressionNone;
    uint32_t colorsUsed = 0;
};

// Reports the message number at command level with the picture name; DecodeBmp passes the -1
// straight back to its caller.
int Fail(Engine& engine, int32_t number, const std::string& name) {
    ReportErrorAt(engine, number, ErrorLevel::Command, {name});
    return -1;
}

}  // namespace

int DecodeBmp(Engine& engine, std::span<const uint8_t> bytes, const std::string& name, DecodedImage& image) {
    ByteReader reader(bytes);
    if (reader.U8() != 'B' || reader.U8() != 'M') return Fail(engine, 100070, name);

    BmpHeader h;
    // The data offset sits at byte 10 of the file header, and the information header's size
    // follows it at byte 14.
    reader.Seek(10);
    h.dataOffset = reader.U32();
    h.headerSize = reader.U32();
    if (!reader.Ok()) return Fail(engine, 104010, name);
    if (h.dataOffset < 11) return Fail(engine, 100080, name);
    if (h.headerSize == 12) {
        // The old core header: 16-bit sizes, no compression, 3-byte palette entries.
        h.width = reader.U16();
        // The old header stores height as signed 16 bits, so the cast keeps a negative height
        // negative; the next 16-bit field read is skipped.
        h.height = static_cast<int16_t>(reader.U16());
        reader.U16();
        h.bitCount = reader.U16();
    } else if (h.headerSize >= 40) {
        h.width = reader.I32();
        h.height = reader.I32();
        reader.U16();
        h.bitCount = reader.U16();
        h.compression = reader.U32();
        // Skips the image size and the two resolution fields before the colour count.
        reader.Skip(12);
        h.colorsUsed = reader.U32();
    } else {
        return Fail(engine, 100090, name);
    }
    if (!reader.Ok()) return Fail(engine, 104010, name);
    // height is 64-bit, so negating the smallest 32-bit height cannot overflow.
    int64_t rows = h.height < 0 ? -h.height : h.height;
    if (h.width > kMaxPictureSide || rows > kMaxPictureSide) return Fail(engine, 100091, name);
    if (h.width <= 0 || rows == 0) return Fail(engine, 104010, name);

    const uint16_t bits = h.bitCount;
    const bool paletted = bits == 1 || bits == 4 || bits == 8;
    if (!paletted && bits != 16 && bits != 24 && bits != 32) return Fail(engine, 100090, name);
    bool bitFields = h.compression == kCompressionBitFields || h.compression == kCompressionAlphaBitFields;
    // Any compression other than none is accepted only as bit fields on 16- or 32-bit pixels.
    if (h.compression != kCompressionNone && !(bitFields && (bits == 16 || bits == 32)))
        return Fail(engine, 100090, name);

    // Palette, or the channel masks of 16- and 32-bit pixels.
    std::array<uint32_t, 256> palette;
    palette.fill(BgraPixel(0, 0, 0, 255));  // indices past the stored entries show black
    Channel red, green, blue, alpha;
    if (paletted) {
        size_t entrySize = h.headerSize == 12 ? 3 : 4;
        size_t count = h.colorsUsed ? h.colorsUsed : size_t{1} << bits;
        // The count is capped at 2^bits, so a larger stored count cannot write past the 256-entry
        // palette; e.g. 8 bits with 300 colours reads 256.
        if (count > (size_t{1} << bits)) count = size_t{1} << bits;
        reader.Seek(kFileHeaderSize + h.headerSize);
        for (size_t i = 0; i < count; ++i) {
            auto entry = reader.View(entrySize);
            if (!reader.Ok()) return Fail(engine, 104010, name);
            // Palette entries are stored blue, green, red, plus a fourth byte in the newer
            // headers.
            palette[i] = BgraPixel(entry[2], entry[1], entry[0], 255);
        }
    } else if (bitFields) {
        // The masks follow the 40 bytes of the information header, inside a larger header or after it.
        reader.Seek(kFileHeaderSize + 40);
        red = Channel(reader.U32());
        green = Channel(reader.U32());
        blue = Channel(reader.U32());
        // An alpha mask is read for alpha bit fields, or when the header is large enough to hold a
        // fourth mask.
        if (h.compression == kCompressionAlphaBitFields || h.headerSize >= 56) alpha = Channel(reader.U32());
        if (!reader.Ok()) return Fail(engine, 104010, name);
    } else if (bits == 16) {
        // Without bit fields, 16-bit pixels are 5-5-5 with the top bit unused, so alpha.bits stays
        // 0.
        red = Channel(0x7C00);
        green = Channel(0x03E0);
        blue = Channel(0x001F);
    }

    // Every row must lie inside the file (the last one may lack its padding) before anything is allocated.
    const uint64_t width = static_cast<uint64_t>(h.width);
    // Rows are padded to 4 bytes. Example: width 3 at 24 bits gives rowBytes 9 and stride 12, so
    // three rows need dataOffset + 33 bytes.
    const uint64_t rowBytes = (width * bits + 7) / 8;
    const uint64_t stride = (width * bits + 31) / 32 * 4;
    const uint64_t needed = h.dataOffset + stride * static_cast<uint64_t>(rows - 1) + rowBytes;
    if (needed > bytes.size()) return Fail(engine, 104010, name);

    image = DecodedImage{};
    try {
        image.pixels.resize(width * static_cast<uint64_t>(rows));
    } catch (const std::bad_alloc&) {
        return Fail(engine, 104030, name);
    }
    image.width = static_cast<int32_t>(h.width);
    image.height = static_cast<int32_t>(rows);
    // Plain 32-bit pixels count as having alpha; with bit fields, 32- and 16-bit pixels have it
    // only if an alpha mask was given.
    image.hasAlpha = bits == 32 ? (bitFields ? alpha.bits != 0 : true) : (bits == 16 && alpha.bits != 0);

    for (int64_t fileRow = 0; fileRow < rows; ++fileRow) {
        const uint8_t* src = bytes.data() + h.dataOffset + stride * static_cast<uint64_t>(fileRow);
        // Positive-height rows are copied in file order and negative-height rows in reverse.
        int64_t bufferRow = h.height < 0 ? rows - 1 - fileRow : fileRow;
        uint32_t* dst = image.pixels.data() + static_cast<uint64_t>(bufferRow) * width;
        for (uint64_t x = 0; x < width; ++x) {
            uint32_t pixel;
            switch (bits) {
            // One-bit pixels are taken most significant bit first, and four-bit ones high nibble
            // first.
            case 1: pixel = palette[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: pixel = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
            case 8: pixel = palette[src[x]]; break;
            case 24: pixel = BgraPixel(src[3 * x + 2], src[3 * x + 1], src[3 * x], 255); break;
            case 16:
            case 32: {
                const uint8_t* p = src + x * (bits / 8);
                // Pixel bytes are little-endian.
                uint32_t v = bits == 16 ? static_cast<uint32_t>(p[0] | p[1] << 8)
                                        : static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
                                              static_cast<uint32_t>(p[3]) << 24;
                if (bits == 32 && !bitFields) {
                    pixel = v;  // stored blue, green, red, alpha: taken as it is
                } else {
                    // Without an alpha mask the pixel is opaque.
                    pixel = BgraPixel(red.Extract(v), green.Extract(v), blue.Extract(v),
                                      alpha.bits ? alpha.Extract(v) : 255);
                }
                break;
            }
            default: pixel = 0; break;
            }
            dst[x] = pixel;
        }
    }
    return 0;
}

}  // namespace kavrin
