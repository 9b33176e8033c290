// Full-width and half-width forms of the Japanese double-byte code page: the single-byte characters
// (ASCII 0x20..0x7E and half-width katakana 0xA1..0xDF) and their two-byte counterparts, in one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrin {

// The two-byte form (lead byte high) of a single-byte character, or 0 when it has none.
uint16_t FullWidthForm(uint8_t c);
// The single-byte form of a two-byte character, or −1 when it has none.
int HalfWidthForm(uint16_t c);

// Every single-byte character with a two-byte form replaced by it; the result stops before the
// character that would make it longer than `limit` bytes.
std::string ToFullWidth(std::string_view text, size_t limit);
// Every two-byte character with a single-byte form replaced by it.
std::string ToHalfWidth(std::string_view text);

}  // namespace kavrin
