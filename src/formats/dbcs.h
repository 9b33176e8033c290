// The double-byte rule of the title's code page: a byte 0x81..0xFE starts a two-byte character,
// whose second byte is never taken for a slash, dot, space or any other single-byte character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrin::dbcs {

inline bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Length of the character starting at `i` (1 or 2; 1 at a lead byte that ends the text).
inline size_t CharLength(std::string_view text, size_t i) {
    return IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// Position of the last single-byte `c` in the text, skipping second bytes; npos when absent.
size_t FindLast(std::string_view text, char c);
// Position of the first single-byte `c` at or after `from`, skipping second bytes; npos when absent.
size_t FindFirst(std::string_view text, char c, size_t from = 0);
// The same when `from` is known to start a character: the scan starts there instead of at the start, so a
// search for each next `c` costs only the bytes between them.
size_t FindFirstFromCharacter(std::string_view text, char c, size_t from);
// Number of single-byte `c` in the text.
size_t Count(std::string_view text, char c);

// ASCII capitals to small letters; second bytes untouched.
std::string LowerAscii(std::string_view text);
// The file-name normal form: ASCII small letters and "\" for "/"; second bytes untouched.
std::string NormalisePath(std::string_view text);
// Replaces every single-byte `from` by `to`; second bytes untouched.
std::string ReplaceChar(std::string_view text, char from, char to);

// Equal texts when ASCII case is ignored; second bytes of two-byte characters must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The longest prefix of at most `limit` bytes that does not split a two-byte character.
size_t CutLength(std::string_view text, size_t limit);

}  // namespace kavrin::dbcs
