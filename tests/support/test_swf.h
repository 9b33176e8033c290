// Flash movie files made in tests: a plain movie of empty frames, and any plain movie compressed the way Flash
// stores it (zlib after "CWS", LZMA after "ZWS").
#pragma once

#include <cstdint>
#include <string>

namespace kavrin::test {

// An "FWS" movie of `frames` frames on a `width` × `height` pixel stage, each frame only a ShowFrame tag.
std::string PlainSwf(uint16_t frames, int width = 550, int height = 400, uint8_t version = 10);
// The plain movie `plain` stored compressed: 'C' zlib or 'Z' LZMA; 'F' gives it back unchanged.
std::string CompressedSwf(const std::string& plain, char kind);

}  // namespace kavrin::test
