/*
 * Builds the CRC-32 lookup table at compile time and updates the checksum one byte at a time
 * through it. The script key is taken from one checksum and applied by repeating XOR.
 */
#include "formats/crc32.h"

#include <array>

namespace kavrin {

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Each entry is byte i pushed through eight shift-and-XOR steps of the reflected
        // polynomial.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Complementing on entry and on exit lets a result be passed back in as crc: Crc32(b, nb,
    // Crc32(a, na)) equals the CRC of a followed by b.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

ScriptKey MakeScriptKey() {
    uint32_t crc = Crc32("KAVRIN");
    return ScriptKey{{static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 8),
                      static_cast<uint8_t>(crc)}};
}

void ScrambleArea(uint8_t* data, size_t size, const ScriptKey& key) {
    // i & 3 is i mod 4, so the four key bytes repeat across the area.
    for (size_t i = 0; i < size; ++i) data[i] ^= key.bytes[i & 3];
}

}  // namespace kavrin
