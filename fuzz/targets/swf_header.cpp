// Fuzz target: a Flash movie file as the movie window gets it: its header read, then the whole movie expanded
// to the plain form under a limit.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/swf_header.h"
#include "fuzz_target.h"

KAVRIN_FUZZ_TARGET(swf_header) {
    const std::span<const uint8_t> file(data, size);
    kavrin::formats::SwfHeader header;
    kavrin::formats::ReadSwfHeader(file, header);
    std::vector<uint8_t> plain;
    kavrin::formats::ExpandSwf(file, plain, 16u << 20);
    return 0;
}
