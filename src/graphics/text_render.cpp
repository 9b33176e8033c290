/*
 * Turns characters of the current font into pixels through the platform font service and places
 * them in message text. BuildFontList must run first: it fills the font list, the code-page
 * strings that the line-break rules compare against, and the default current font. RasteriseGlyph
 * leaves its bitmap in the shared engine.text.canvas and measures the advance, and DrawGlyph reads
 * that canvas straight after to write the cell into a layer. BreakLine decides, from the pen
 * position and the message's sizes, whether the caller draws the next character, a new line or
 * page starts, or it draws characters itself.
 */
#include "graphics/text_render.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "core/allocation.h"
#include "core/engine.h"
#include "core/error.h"
#include "graphics/compose.h"
#include "graphics/layer.h"
#include "message/message_state.h"

namespace kavrin {

namespace {

// Canvas bits are 0 where there is ink, so each nibble's ink count is 4 minus its popcount. The
// high nibble's count goes in the upper byte and the low nibble's in the lower byte; e.g. 0x0F
// gives 4*256 + 0 = 1024. Four rows summed stay at most 16 per half, so the halves never carry
// into each other.
constexpr std::array<uint16_t, 256> BuildInkCount() {
    std::array<uint16_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        table[byte] = static_cast<uint16_t>((4 - std::popcount(static_cast<unsigned>(byte >> 4))) * 256 +
                                            (4 - std::popcount(static_cast<unsigned>(byte & 15))));
    return table;
}

// The template's default faces, in the order they are tried: SimHei three times, then SimSun twice, as
// GB2312 bytes.
constexpr const char* kDefaultFaces[] = {"\xBA\xDA\xCC\xE5", "\xBA\xDA\xCC\xE5", "\xBA\xDA\xCC\xE5",
                                         "\xCB\xCE\xCC\xE5", "\xCB\xCE\xCC\xE5"};

// Keeps cell sizes in 0..256, so the canvas side and the cell loops stay bounded.
int ClampSize(int32_t size) { return std::clamp<int32_t>(size, 0, 256); }

// A lead byte in 0x81..0xFE with a second byte present counts as a double-byte character; only
// fixed-pitch widths use this.
bool IsTwoByte(std::string_view character) {
    return character.size() >= 2 && static_cast<uint8_t>(character[0]) >= 0x81 && static_cast<uint8_t>(character[0]) <= 0xFE;
}

}  // namespace

bool RasteriseGlyph(Engine& engine, std::string_view character, int32_t size, bool bold, bool antialias, GlyphSize& out) {
    TextState& text = engine.text;
    out = {};
    if (text.currentFont < 0 || static_cast<size_t>(text.currentFont) >= text.fonts.size() || !text.service) {
        ReportErrorAt(engine, 102040, ErrorLevel::Command);
        return false;
    }
    const FontEntry& font = text.fonts[text.currentFont];
    const int s = ClampSize(size);
    platform::GlyphCanvas& canvas = text.canvas;
    // With anti-aliasing the glyph is drawn at four times the size, giving four bitmap pixels per
    // cell pixel in each direction.
    const char32_t codepoint = platform::DecodeCharacter(character, text.codePage);
    bool drawn = false;
    if (!TryAllocate(engine, [&] {
            canvas.Reset(GlyphSide(s));
            drawn = text.service->Draw(font.nameUtf8, bold, antialias ? 4 * s : s, codepoint, canvas);
        })) {
        // Emptied after a failed allocation so that no half-reset canvas is left for DrawGlyph.
        canvas = {};
        ReportErrorAt(engine, 100010, ErrorLevel::Ends);
        return false;
    }
    if (!drawn) {
        ReportErrorAt(engine, 102040, ErrorLevel::Command);
        return false;
    }
    // Fixed pitch needs no scan: at s = 24 a double-byte character advances 24 and a single-byte
    // one 12.
    if (font.pitch == 0) {
        out.width = IsTwoByte(character) ? s : s / 2;
        out.height = s;
        return true;
    }
    // Pitch values other than 0 and 1 skip the scan and leave both at 0, which gives min(s, 4).
    int rightmost = 0, bottom = 0;  // ink column and the rows down to the lowest ink row
    if (font.pitch == 1) {
        const int stride = canvas.Stride();
        for (int y = 0; y < canvas.side; ++y) {
            for (int b = stride - 1; b >= 0; --b) {
                const uint8_t ink = static_cast<uint8_t>(~canvas.bits[static_cast<size_t>(y) * stride + b]);
                if (!ink) continue;
                // Bit 7 is the leftmost of a byte's eight pixels, so the lowest set bit is the
                // row's rightmost ink; ink 0x80 in byte 2 gives 2*8 + 7 - 7 = 16.
                rightmost = std::max(rightmost, b * 8 + 7 - std::countr_zero(static_cast<unsigned>(ink)));
                bottom = y + 1;
                break;
            }
        }
    }
    // The formulas count in pixels of the four-times bitmap; a glyph drawn at its own size is scaled to it,
    // so that characters without anti-aliasing advance as far as those with it.
    const int scale = antialias ? 1 : 4;
    // With rightmost 63 and anti-aliasing at s = 24, the width is 63/4 + 4 = 19. Without
    // anti-aliasing, rightmost 15 gives 15*4/4 + 4 = 19 as well.
    out.width = std::min(s, rightmost * scale / 4 + 4);
    out.height = std::min(s, bottom * scale / 4 + 4);
    return true;
}

namespace {

// The colour's low byte goes to pixel[0]. Without blending the text replaces the pixel, alpha
// included.
void WritePixel(uint8_t* pixel, uint32_t colour, int alpha, bool blend) {
    const int text[3] = {static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                         static_cast<int>((colour >> 16) & 0xFF)};
    if (!blend) {
        pixel[0] = static_cast<uint8_t>(text[0]);
        pixel[1] = static_cast<uint8_t>(text[1]);
        pixel[2] = static_cast<uint8_t>(text[2]);
        pixel[3] = static_cast<uint8_t>(alpha);
        return;
    }
    const int below = pixel[3];
    // This is alpha over alpha: below 128 and alpha 128 give 128 + 128 - (128*129 >> 8) = 192.
    // Over alpha 0 the result is just the text's alpha, and the factor (alpha+1)/(combined+1)
    // becomes 1, so the text colour is taken whole.
    const int combined = below + alpha - ((below * (alpha + 1)) >> 8);
    for (int c = 0; c < 3; ++c)
        pixel[c] = static_cast<uint8_t>(pixel[c] + ((alpha + 1) * (text[c] - pixel[c])) / (combined + 1));
    pixel[3] = static_cast<uint8_t>(combined);
}

// Only two-byte characters ever match, and the two bytes must lie inside byteCount.
bool SameCharacter(const MessageState& message, int32_t at, const std::string& character) {
    if (character.size() != 2 || at < 0 || at + 2 > message.byteCount) return false;
    return message.chars[at] == character[0] && message.chars[at + 1] == character[1];
}

}  // namespace

const std::array<uint16_t, 256> kInkCount = BuildInkCount();

// Each call rebuilds the list, while the font service is created only once. Names are kept both as
// UTF-8 for the service and in the code page for SelectFontByName.
void BuildFontList(Engine& engine) {
    TextState& text = engine.text;
    text.codePage = engine.options.codePage;
    if (!text.service) text.service = std::make_unique<platform::FontService>();
    text.fonts.clear();
    for (const platform::FontFamily& family : text.service->Families()) {
        FontEntry entry;
        entry.nameUtf8 = family.nameUtf8;
        entry.name = platform::FromUtf8(family.nameUtf8, text.codePage);
        entry.nonJapanese = family.japanese ? 0 : 1;
        entry.pitch = static_cast<uint8_t>(family.pitch);
        text.fonts.push_back(std::move(entry));
    }
    auto encode = [&](const char* utf8) { return platform::FromUtf8(utf8, text.codePage); };
    text.lineStart.clear();
    // Small kana and closing punctuation: BreakLine lets these hang at a line's end rather than
    // start the next line.
    for (const char* c : {"ぁ", "ぃ", "ぅ", "ぇ", "ぉ", "ゃ", "ゅ", "ょ", "っ", "ァ", "ィ", "ゥ",
                          "ェ", "ォ", "ャ", "ュ", "ョ", "ッ", "。", "、", "」", "』", "）"})
        text.lineStart.push_back(encode(c));
    text.openingBrackets = {encode("「"), encode("『"), encode("（")};
    text.exclamation = encode("！");
    text.question = encode("？");

    auto indexOfUtf8 = [&](std::string_view name) -> int {
        for (size_t i = 0; i < text.fonts.size(); ++i)
            if (text.fonts[i].nameUtf8 == name) return static_cast<int>(i);
        return -1;
    };
    text.currentFont = 0;
    bool chosen = false;
    // If the first default face exists it is kept. Otherwise each of the other four is tried, and
    // the last one found stays current.
    if (SelectFontByName(engine, kDefaultFaces[0])) {
        chosen = true;
    } else {
        for (int i = 1; i < 5; ++i) chosen = SelectFontByName(engine, kDefaultFaces[i]) || chosen;
    }
    // The fallback order is the service's best match for the Chinese face, then the first Japanese
    // family or the first with "CJK" in its name, and otherwise font 0.
    if (!chosen) {
        // The template's faces are Windows fonts; what the desktop offers for them in Chinese stands in.
        int index = indexOfUtf8(text.service->BestMatch("SimHei", "zh-cn"));
        if (index < 0) {
            for (size_t i = 0; i < text.fonts.size() && index < 0; ++i)
                if (text.fonts[i].nonJapanese == 0 || text.fonts[i].nameUtf8.find("CJK") != std::string::npos)
                    index = static_cast<int>(i);
        }
        if (index >= 0) text.currentFont = index;
    }
    // The command-line family wins over every default; an unknown name prints a message and leaves
    // the choice as it is.
    if (!engine.options.fontFamily.empty()) {
        const int index = indexOfUtf8(engine.options.fontFamily);
        if (index >= 0)
            text.currentFont = index;
        else
            std::fprintf(stderr, "kavrin: --font: no font family \"%s\" is installed; the default stays\n",
                         engine.options.fontFamily.c_str());
    }
}

bool SelectFont(Engine& engine, int64_t index) {
    if (index < 0 || static_cast<uint64_t>(index) >= engine.text.fonts.size()) return false;
    engine.text.currentFont = static_cast<int32_t>(index);
    return true;
}

bool SelectFontByName(Engine& engine, std::string_view name) {
    for (size_t i = 0; i < engine.text.fonts.size(); ++i) {
        if (engine.text.fonts[i].name == name) {
            engine.text.currentFont = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

int32_t FontCount(const Engine& engine) { return static_cast<int32_t>(engine.text.fonts.size()); }

// The advance is returned even when nothing is drawn (no layer, a cell not wholly inside it, or a
// short pixel buffer), so the pen still moves; 0 only on a rasterising failure.
int32_t DrawGlyph(Engine& engine, std::string_view character, uint32_t colour, int32_t size, bool bold,
                  bool antialias, int64_t x, int64_t y, bool blend, EngineNode* layerNode) {
    GlyphSize glyph;
    if (!RasteriseGlyph(engine, character, size, bold, antialias, glyph)) return 0;
    Layer* layer = LayerOf(layerNode);
    if (!layer) return glyph.width;
    layer->hasAlpha = 1;
    const int s = ClampSize(size);
    const int64_t width = layer->width, height = layer->height;
    if (x < 0 || y < 0 || x + s > width || y + s > height) return glyph.width;
    if (layer->pixels.size() < static_cast<size_t>(width * height)) return glyph.width;
    const platform::GlyphCanvas& canvas = engine.text.canvas;
    if (antialias) {
        const int stride = canvas.Stride();
        for (int py = 0; py < s; ++py) {
            // Cell row py reads bitmap rows 4py..4py+3, and each byte of them holds two cell
            // pixels of four bitmap columns each.
            const uint8_t* rows = canvas.bits.data() + static_cast<size_t>(4 * py) * stride;
            // One bitmap byte per row covers two cell pixels; an odd size writes the pair's second pixel
            // one column past the cell, which is kept when it still lies inside the layer.
            for (int px = 0; px < s; px += 2) {
                const int b = px / 2;
                const int sum = kInkCount[rows[b]] + kInkCount[rows[stride + b]] + kInkCount[rows[2 * stride + b]] +
                                kInkCount[rows[3 * stride + b]];
                WritePixel(layer->PixelAt(x + px, y + py), colour, CoverageAlpha(sum >> 8), blend);
                if (x + px + 1 < width) WritePixel(layer->PixelAt(x + px + 1, y + py), colour, CoverageAlpha(sum & 0xFF), blend);
            }
        }
    } else {
        // Without anti-aliasing, ink is written opaque and replaces the pixel whatever `blend`
        // says.
        for (int py = 0; py < s; ++py)
            for (int px = 0; px < s; ++px)
                if (canvas.Ink(px, py)) WritePixel(layer->PixelAt(x + px, y + py), colour, 255, false);
    }
    MarkDirty(layerNode);
    return glyph.width;
}

// Draw asks the caller to draw the character at codePos; Handled means the pen, bytePos and
// codePos are already set here. Codes '1' and '2' mark characters, and next is the size of the
// next character code after this one.
LineBreak BreakLine(Engine& engine, MessageState& message, int32_t width, int32_t height) {
    const TextState& text = engine.text;
    const int32_t at = message.codePos;
    const int64_t g = message.sizes[at];
    int64_t next = g;  // the size of the next character of the queue
    for (int32_t i = at + 1; i < message.codeCount; ++i) {
        if (message.codes[i] == '1' || message.codes[i] == '2') {
            next = message.sizes[i];
            break;
        }
    }
    const bool twoByte = message.codes[at] == '2';
    const int64_t x = message.penX, y = message.penY;
    auto pageFull = [&] {
        // Moving bytePos to the end stops the page's text from going on.
        message.bytePos = message.byteCount;
        return LineBreak::Handled;
    };
    auto newLine = [&] {
        message.penX = 0;
        message.penY = static_cast<int32_t>(std::min<int64_t>(y + g, INT32_MAX));
        // A 2-pixel margin: the next line must fit below the new pen row, otherwise the page is
        // full.
        return message.penY + next + 2 >= height ? pageFull() : LineBreak::Draw;
    };
    auto drawHere = [&](int32_t code, int32_t bytes) {
        const std::string_view character(message.chars.data() + message.bytePos, static_cast<size_t>(bytes));
        message.penX += DrawGlyph(engine, character, message.colours[code], message.sizes[code], message.bolds[code] != 0,
                                  message.antialias != 0, message.penX, message.penY, message.blend != 0,
                                  engine.graphics.textTarget);
        message.bytePos += bytes;
    };
    if (y + next + 2 >= height) return pageFull();
    // The character itself would cross the right edge, so it goes to the next line.
    if (x + 2 + g >= width) return newLine();
    // With width 200, g 24 and x 160, one character fits (186 < 200) but not two (210), so the
    // last-slot rules below apply.
    if (x + 2 + 2 * g < width) {
        if (!twoByte || x + 2 + 4 * g < width) return LineBreak::Draw;
        // The exclamation-and-question pair is kept together, and codePos is left on the second
        // character's code.
        if (SameCharacter(message, message.bytePos, text.exclamation) &&
            SameCharacter(message, message.bytePos + 2, text.question) && at + 1 < message.codeCount &&
            message.codes[at + 1] == '2') {
            drawHere(at, 2);
            drawHere(at + 1, 2);
            message.codePos = at + 1;
            return LineBreak::Handled;
        }
        // An opening bracket that could be left near a line's end starts a new line instead.
        for (const std::string& bracket : text.openingBrackets)
            if (SameCharacter(message, message.bytePos, bracket)) return newLine();
        return LineBreak::Draw;
    }
    if (twoByte) {
        for (const std::string& hanging : text.lineStart) {
            if (SameCharacter(message, message.bytePos, hanging)) {
                drawHere(at, 2);
                return LineBreak::Handled;
            }
        }
    }
    return newLine();
}

}  // namespace kavrin
