// GIF pictures and animations: LZW, interlace, palettes and the extensions, one frame record per image.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "graphics/image_decode.h"

namespace kavrin {

// Reads the whole file held in `bytes` (`name` only for messages) into `image` and returns 0, or reports its
// errors (level 1, with the script location) and returns -1. Never reads outside `bytes`.
int DecodeGif(Engine& engine, std::span<const uint8_t> bytes, const std::string& name, DecodedImage& image);

// Draws one frame into a width × height bottom-up buffer: every index of the frame's rectangle becomes its palette
// colour, alpha 0 for the transparent index when the frame has one, else 255. Pixels outside the rectangle keep
// what earlier frames left there.
void ShowGifFrame(const GifFrame& frame, int32_t width, int32_t height, std::span<uint32_t> pixels);

}  // namespace kavrin
