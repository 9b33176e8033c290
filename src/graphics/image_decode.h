// Decoded pictures: what every picture decoder produces from a file's bytes, before it is copied into a layer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kavrin {

struct Engine;

// Pictures wider or higher than this are refused (100091), before anything is allocated for them.
inline constexpr int32_t kMaxPictureSide = 8192;
// A GIF file holds at most this many images.
inline constexpr size_t kMaxGifFrames = 8192;

// One image of a GIF file. The rectangle is already clipped to the logical screen, so `indices` never holds
// pixels that could not be shown.
struct GifFrame {
    int32_t left = 0, top = 0, width = 0, height = 0;
    uint8_t disposal = 0;  // stored only: frames are drawn over each other without disposal
    bool transparent = false;
    uint16_t delay = 0;  // hundredths of a second
    uint8_t transparentIndex = 0;
    int32_t loopCount = 1;
    std::array<uint8_t, 256 * 3> palette{};  // red, green, blue
    std::vector<uint8_t> indices;            // width × height, rows top-down
};

struct DecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    // width × height pixels, bytes blue, green, red, alpha in memory (straight alpha), rows bottom-up.
    std::vector<uint32_t> pixels;
    bool hasAlpha = false;
    std::vector<GifFrame> gifFrames;  // GIF only; pixels then show frame 0
};

// A pixel value whose bytes in memory are blue, green, red, alpha.
inline uint32_t BgraPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    return static_cast<uint32_t>(blue) | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(red) << 16 |
           static_cast<uint32_t>(alpha) << 24;
}

// Decodes a still picture of a file kind (FileKind: 1 BMP, 2 PNG, 3 JPEG, 4 GIF) with its decoder. PSD files
// (kind 8) are refused with 100220; every other kind, sounds and unknown files, with 100030. Movies (kind 5) are
// not pictures of this kind either: their frames come from the movie reader, which the caller opens instead.
int DecodePicture(Engine& engine, uint8_t kind, std::span<const uint8_t> bytes, const std::string& name,
                  DecodedImage& image);

}  // namespace kavrin
