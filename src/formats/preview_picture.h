// The screen saver's preview picture carried in the appended block: a BMP file whose 40-byte information
// header follows the 14-byte file header and whose 24-bit rows start at offset 54, as the preview window
// reads it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kavrin {

inline constexpr int kPreviewSizeLimit = 4096;  // pixels per side; a preview is a thumbnail

struct PreviewPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // top-down rows, blue, green, red, alpha (255)
};

// False with a reason when the bytes are not such a BMP (another header, depth, compression or pixel offset,
// a size beyond the limit, or rows cut short).
bool ReadPreviewPicture(std::span<const uint8_t> bytes, PreviewPicture& out, std::string* error = nullptr);

}  // namespace kavrin
