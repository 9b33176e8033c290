// BMP pictures: palette (1, 4, 8 bits), 16-, 24- and 32-bit, bottom-up and top-down, the common header sizes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "graphics/image_decode.h"

namespace kavrin {

// Reads the whole file held in `bytes` (`name` only for messages) into `image` and returns 0, or reports its
// errors (level 1, with the script location) and returns -1. Never reads outside `bytes`.
int DecodeBmp(Engine& engine, std::span<const uint8_t> bytes, const std::string& name, DecodedImage& image);

}  // namespace kavrin
