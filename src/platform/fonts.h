// Fonts: the families the machine has (fontconfig) and one character drawn into a one-bit square bitmap
// (FreeType, monochrome). The same for every backend: fonts are files, so results are deterministic.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::platform {

// Spacing of a family: proportional, fixed (one-byte characters half as wide as two-byte ones), or unknown.
enum class FontPitch : uint8_t { Fixed = 0, Variable = 1, Other = 255 };

struct FontFamily {
    std::string nameUtf8;
    bool japanese = false;  // the family covers Japanese
    FontPitch pitch = FontPitch::Variable;
};

// A square one-bit picture, top-down rows of side / 8 bytes, most significant bit leftmost. A set bit is
// paper, a clear bit ink: a fresh canvas is all ones.
struct GlyphCanvas {
    int side = 0;
    std::vector<uint8_t> bits;

    int Stride() const { return side / 8; }
    void Reset(int newSide);
    bool Ink(int x, int y) const { return (bits[y * Stride() + x / 8] & (0x80 >> (x % 8))) == 0; }
};

class FontService {
public:
    FontService();
    ~FontService();
    FontService(const FontService&) = delete;
    FontService& operator=(const FontService&) = delete;

    // Every family, sorted by name so that the list is the same on every run of a machine.
    const std::vector<FontFamily>& Families();
    // The installed family fontconfig picks for `nameUtf8` in language `language` (e.g. "zh-cn"); empty
    // when fontconfig answers with nothing at all.
    std::string BestMatch(std::string_view nameUtf8, std::string_view language);
    // Draws `codepoint` in ink on `canvas` with its cell's top-left corner at (0, 0): one em is `emPixels`
    // high and the baseline lies at the family's typographic ascent. Ink outside the canvas is cut off.
    // False when the family's file cannot be opened.
    bool Draw(std::string_view familyUtf8, bool bold, int emPixels, char32_t codepoint, GlyphCanvas& canvas);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The first character of `bytes` (one byte, or two when the first is 0x81..0xFE) in code page 932 or 936 as a
// Unicode code point; U+FFFD when it has none.
char32_t DecodeCharacter(std::string_view bytes, int codePage);

}  // namespace kavrin::platform
