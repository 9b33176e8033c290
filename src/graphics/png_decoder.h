// PNG pictures through libpng, read from memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "graphics/image_decode.h"

namespace kavrin {

// Reads the whole file held in `bytes` (`name` only for messages) into `image` and returns 0, or reports its
// errors (level 1, with the script location) and returns -1. Never reads outside `bytes`.
int DecodePng(Engine& engine, std::span<const uint8_t> bytes, const std::string& name, DecodedImage& image);

}  // namespace kavrin
