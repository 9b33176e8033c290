// The block behind an engine program that carries a title: "KSER", where the pack starts,
// and an optional screen-saver preview picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kavrin {

inline constexpr size_t kAppendedHeaderSize = 16;

struct AppendedHeader {
    uint32_t packOffset = kAppendedHeaderSize;  // from the start of the block
    uint32_t previewSize = 0;                   // bytes of the BMP preview behind the header
};

// False when the bytes do not start with "KSER" or are too short.
bool ReadAppendedHeader(const uint8_t* data, size_t size, AppendedHeader& out);
std::string WriteAppendedHeader(const AppendedHeader& header);

}  // namespace kavrin
