/*
 * Accepts only a BMP with the fixed layout the preview window reads: a 40-byte information header,
 * pixels at offset 54, one plane, 24 bits, no compression, and 1 to 4096 pixels per side. It
 * converts the rows into top-down 32-bit pixels with full alpha.
 */
#include "formats/preview_picture.h"

#include <cstdlib>

#include "formats/byte_reader.h"

namespace kavrin {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;

}  // namespace

bool ReadPreviewPicture(std::span<const uint8_t> bytes, PreviewPicture& out, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    ByteReader r(bytes);
    if (r.U8() != 'B' || r.U8() != 'M' || !r.Ok()) return fail("not a BMP file");
    r.Skip(8);
    const uint32_t pixelOffset = r.U32();
    const uint32_t headerSize = r.U32();
    const int32_t width = r.I32();
    const int32_t height = r.I32();
    const uint16_t planes = r.U16();
    const uint16_t bitCount = r.U16();
    const uint32_t compression = r.U32();
    if (!r.Ok()) return fail("BMP header cut short");
    // The preview window takes the header and the rows at these fixed places, so nothing else will do.
    if (headerSize != kInfoHeaderSize || pixelOffset != kPixelOffset || planes != 1 || bitCount != 24 ||
        compression != 0)
        return fail("the preview must be an uncompressed 24-bit BMP with a 40-byte header and no palette");
    // Negative, top-down heights count by their size.
    const int64_t rows = std::llabs(static_cast<int64_t>(height));
    if (width < 1 || rows < 1 || width > kPreviewSizeLimit || rows > kPreviewSizeLimit)
        return fail("the preview must be 1 to 4096 pixels wide and high");
    // Rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, rounded up to 16.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    // Dividing the bytes after offset 54 by the stride avoids multiplying rows by stride, which
    // could overflow.
    if (bytes.size() < kPixelOffset || (bytes.size() - kPixelOffset) / stride < static_cast<size_t>(rows))
        return fail("BMP rows cut short");

    out.width = width;
    out.height = static_cast<int>(rows);
    out.pixels.assign(static_cast<size_t>(width) * out.height, 0);
    for (int y = 0; y < out.height; ++y) {
        // Rows are stored bottom-up unless the height is negative.
        const int source = height > 0 ? out.height - 1 - y : y;
        const uint8_t* row = bytes.data() + kPixelOffset + stride * static_cast<size_t>(source);
        uint32_t* target = out.pixels.data() + static_cast<size_t>(y) * width;
        // The file's bytes are blue, green, red; stored bytes 0x10 0x20 0x30 become the value
        // 0xFF302010.
        for (int x = 0; x < width; ++x)
            target[x] = 0xFF000000u | static_cast<uint32_t>(row[3 * x + 2]) << 16 |
                        static_cast<uint32_t>(row[3 * x + 1]) << 8 | row[3 * x];
    }
    return true;
}

}  // namespace kavrin
