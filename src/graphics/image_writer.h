// Writing a layer's pixels as a picture file: 32-bit BMP and RGBA PNG.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kavrin {

// `pixels` holds width × height pixels, bytes blue, green, red, alpha, rows bottom-up (a layer's buffer).

// A 54-byte header and the pixels as stored, bottom row first. Empty when the sizes do not fit.
std::vector<uint8_t> EncodeBmp(std::span<const uint32_t> pixels, int32_t width, int32_t height);
// 8 bits per channel RGBA, no interlace, every row filter, zlib level 9, gamma 1/2.2, top row first.
// Empty when libpng fails or the sizes do not fit.
std::vector<uint8_t> EncodePng(std::span<const uint32_t> pixels, int32_t width, int32_t height);

// Creates (or replaces) the file at a disk path with the bytes; false when it cannot be created or written.
bool WriteImageFile(const std::string& diskPath, const std::vector<uint8_t>& bytes);

}  // namespace kavrin
