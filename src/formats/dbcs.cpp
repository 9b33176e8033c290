/*
 * Searches, counts, case-folds and cuts code-page text. Each function walks character by character
 * with CharLength, so the second byte of a two-byte character is stepped over and never matched or
 * changed. The functions take views and return new strings or positions, and none of them keeps
 * state.
 */
#include "formats/dbcs.h"

namespace kavrin::dbcs {

size_t FindLast(std::string_view text, char c) {
    size_t found = std::string_view::npos;
    // The whole text is walked and found is overwritten at each match, so the last match wins.
    for (size_t i = 0; i < text.size(); i += CharLength(text, i))
        if (text[i] == c) found = i;
    return found;
}

// For a lead byte, then "\" as its second byte, then another "\", FindFirst(text, '\\', 1) skips
// position 1 and returns 2.
size_t FindFirst(std::string_view text, char c, size_t from) {
    // Scan from the start so that `from` is never mistaken for a second byte.
    for (size_t i = 0; i < text.size(); i += CharLength(text, i))
        if (i >= from && text[i] == c) return i;
    return std::string_view::npos;
}

size_t FindFirstFromCharacter(std::string_view text, char c, size_t from) {
    // The scan starts at from itself, so from must be a character start. If it points at a second
    // byte, that byte is taken as a character of its own.
    for (size_t i = from; i < text.size(); i += CharLength(text, i))
        if (text[i] == c) return i;
    return std::string_view::npos;
}

size_t Count(std::string_view text, char c) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); i += CharLength(text, i))
        if (text[i] == c) ++n;
    return n;
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); i += CharLength(out, i))
        if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    return out;
}

std::string NormalisePath(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); i += CharLength(out, i)) {
        if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
        else if (out[i] == '/') out[i] = '\\';
    }
    return out;
}

std::string ReplaceChar(std::string_view text, char from, char to) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); i += CharLength(out, i))
        if (out[i] == from) out[i] = to;
    return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // A lead byte with a following byte makes both bytes of the pair compare exactly, and the
        // loop steps over the pair. A lead byte at the very end is compared like a single byte.
        if (IsLeadByte(static_cast<unsigned char>(x)) && i + 1 < a.size()) {
            if (x != y || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

size_t CutLength(std::string_view text, size_t limit) {
    // A text within the limit is returned whole. Otherwise the walk stops before the character
    // that would cross the limit: "ab" followed by a two-byte character, with limit 3, gives 2.
    if (text.size() <= limit) return text.size();
    size_t i = 0;
    while (i < text.size()) {
        size_t n = CharLength(text, i);
        if (i + n > limit) break;
        i += n;
    }
    return i;
}

}  // namespace kavrin::dbcs
