// The standard reflected CRC-32 (0xEDB88320, initial all ones, final complement):
// label names, pack names and blocks, the script key and scripts' MATH all use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavrin {

uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);
inline uint32_t Crc32(std::string_view text) { return Crc32(text.data(), text.size()); }

// The script key shared by the compiler and the engine: the CRC-32 of "KAVRIN", most significant byte first.
struct ScriptKey {
    uint8_t bytes[4];
};
ScriptKey MakeScriptKey();
// XORs byte i of the area with key byte (i mod 4); applying it twice gives the original back.
void ScrambleArea(uint8_t* data, size_t size, const ScriptKey& key);

}  // namespace kavrin
