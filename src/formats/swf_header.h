// Flash movie files: the header (size, frame rate, frame count) of a plain ("FWS"), zlib ("CWS") or LZMA
// ("ZWS") movie, and the whole movie expanded to its plain form for a decoder that reads only that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kavrin::formats {

enum class SwfError {
    None,
    NotSwf,     // no known signature
    Truncated,  // the file ends inside the header
    Damaged,    // the compressed body cannot be expanded
    TooLarge,   // the expanded movie would pass the limit
    NoMemory,
};

enum class SwfCompression { None, Zlib, Lzma };

struct SwfHeader {
    SwfCompression compression = SwfCompression::None;
    uint8_t version = 0;
    uint32_t fileLength = 0;  // of the expanded movie, header included, as the file states it
    // The stage in twips (1/20 pixel).
    int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    uint16_t frameRate = 0;  // 8.8 fixed point, frames per second
    uint16_t frameCount = 0;
};

// Reads the header, expanding only the few bytes of the body that it takes.
SwfError ReadSwfHeader(std::span<const uint8_t> file, SwfHeader& header);

// The whole movie as a plain "FWS" file: the signature, version and length of the original, then the expanded
// body. Expansion stops with TooLarge past `limit` bytes; a body that ends before its stated length is taken as
// it is (players do the same).
SwfError ExpandSwf(std::span<const uint8_t> file, std::vector<uint8_t>& plain, size_t limit);

}  // namespace kavrin::formats
