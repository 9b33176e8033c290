// Text rendering: the font list, one character rasterised into a one-bit bitmap and written into a layer
// with coverage alpha, and the line-breaking rule of message text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts.h"

namespace kavrin {

struct Engine;
struct EngineNode;
struct MessageState;

struct FontEntry {
    std::string name;      // in the glyph code page, as scripts compare and read it
    std::string nameUtf8;  // as the font service knows it
    uint8_t nonJapanese = 1;
    uint8_t pitch = 1;  // 1 variable, 0 fixed, 255 other
};

struct TextState {
    std::vector<FontEntry> fonts;
    int32_t currentFont = 0;
    int codePage = 936;  // of the story text, for finding glyphs
    std::unique_ptr<platform::FontService> service;
    platform::GlyphCanvas canvas;
    // The special characters of line breaking, in the glyph code page.
    std::vector<std::string> lineStart;  // may hang in a line's last cell
    std::array<std::string, 3> openingBrackets;
    std::string exclamation, question;
};

struct GlyphSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Side of the square glyph bitmap for character size s (0..256).
inline constexpr int GlyphSide(int size) { return 32 * ((4 * size + 32) / 32 + 1); }
// Ink pixels in the two 4-pixel groups of a bitmap byte (bits clear are ink): left count × 256 + right count.
extern const std::array<uint16_t, 256> kInkCount;
// Alpha of a cell pixel whose 4 × 4 block holds k ink pixels.
inline constexpr uint8_t CoverageAlpha(int k) { return k >= 16 ? 255 : static_cast<uint8_t>(16 * k); }

// Builds the font list and chooses the default font (the template's names, else the best Chinese match,
// else any CJK family; `--font` overrides). Also encodes the line-breaking characters.
void BuildFontList(Engine& engine);
bool SelectFont(Engine& engine, int64_t index);
bool SelectFontByName(Engine& engine, std::string_view name);
int32_t FontCount(const Engine& engine);

// Draws the first character of `character` into the engine's glyph bitmap and measures its advance and
// height; false (102040 reported) when the font cannot be had.
bool RasteriseGlyph(Engine& engine, std::string_view character, int32_t size, bool bold, bool antialias,
                    GlyphSize& out);
// Rasterises and writes the character into the layer with its cell's top-left corner at (x, y), y from the
// top; returns the advance width. A cell reaching outside the layer draws nothing.
int32_t DrawGlyph(Engine& engine, std::string_view character, uint32_t colour, int32_t size, bool bold,
                  bool antialias, int64_t x, int64_t y, bool blend, EngineNode* layerNode);

enum class LineBreak {
    Draw,     // the caller draws the character at the (possibly moved) pen
    Handled,  // the character was drawn here or dropped with the rest of a full page
};
// Decides where the message's current character goes (the message's codePos and bytePos name it).
LineBreak BreakLine(Engine& engine, MessageState& message, int32_t width, int32_t height);

}  // namespace kavrin
