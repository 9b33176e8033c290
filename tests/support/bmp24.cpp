/*
 * Builds a 24-bit uncompressed BMP in memory. It writes the 14-byte file header and the 40-byte
 * info header, 54 bytes in all, which is where the pixel rows start. Each row follows as blue,
 * green and red bytes, padded with zeros to a multiple of 4.
 */
#include "support/bmp24.h"

#include <cstdlib>

namespace kavrin::test {

std::string Bmp24(int width, int height, const std::function<uint32_t(int x, int y)>& colour) {
    const int rows = std::abs(height);
    // Rounds the row up to 4 bytes: width 5 needs 15 bytes and gets a stride of 16.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    std::string b = "BM";
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i));
    };
    u32(static_cast<uint32_t>(54 + stride * rows));
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<uint32_t>(width));
    u32(static_cast<uint32_t>(height));
    u32(1 | 24 << 16);  // planes, bits per pixel
    for (int i = 0; i < 6; ++i) u32(0);  // no compression, sizes and palette counts left to the reader
    for (int stored = 0; stored < rows; ++stored) {
        // For a positive height the first stored row is the bottom one, y = rows − 1, as BMP
        // stores it.
        const int y = height > 0 ? rows - 1 - stored : stored;
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            b += static_cast<char>(c);
            b += static_cast<char>(c >> 8);
            b += static_cast<char>(c >> 16);
        }
        b.append(stride - static_cast<size_t>(width) * 3, '\0');
    }
    return b;
}

}  // namespace kavrin::test
