/*
 * Carries out TEXTSTYLE and TEXTSTYLEGET on the engine's message state and font list. The setter
 * fetches its arguments and applies each given slot in a fixed order: font by number, then by
 * name, antialias, then colour, blend, size and bold through the limited operator. The getter
 * answers only the first query it finds, in the order style setting, font count, reset, character
 * measure, font name or non-Japanese flag, and stores it in the variable named by slot 16.
 */
#include "graphics/text_style_command.h"

#include <string>

#include "core/engine.h"
#include "core/error.h"
#include "graphics/layer_operators.h"
#include "graphics/text_render.h"
#include "script/arguments.h"
#include "script/variables.h"

namespace kavrin {

namespace {

// Argument positions shared by both commands; TEXTSTYLEGET reads the character to measure from
// kText and writes its answer through kVar.
enum Slot : int {
    kFont = 0,
    kFontName = 1,
    kAntialias = 2,
    kColour = 3,
    kBlend = 4,
    kSize = 5,
    kBold = 6,
    kFontCount = 7,
    kReset = 8,
    kNonJapanese = 9,
    kCharWidth = 10,
    kCharHeight = 11,
    kCharWidth2 = 12,
    kCharHeight2 = 13,
    kText = 15,
    kVar = 16
};

// Font numbers scripts see start at 1. 0, or −1 after reporting a number outside the list.
int CheckFontNumber(Engine& engine, const char* command, int64_t number) {
    // Numbers 1..FontCount pass; zero or less reports 101010 naming the command, and above the
    // list reports 101240 with the count.
    if (number <= 0) {
        ReportErrorAt(engine, 101010, ErrorLevel::Command, {command, "font", number, 1});
        return -1;
    }
    if (number > FontCount(engine)) {
        ReportErrorAt(engine, 101240, ErrorLevel::Command, {number, FontCount(engine)});
        return -1;
    }
    return 0;
}

int64_t Apply(Engine& engine, int slot, int64_t current, int64_t limit) {
    // Hands the slot's operator and integer, the current value and the limit to LimitedOperator;
    // callers pass 0xffffff for colour, 1 for blend and bold, 256 for size.
    return LimitedOperator(current, ArgOperator(engine, slot), ArgInteger(engine, slot), limit);
}

// The first character of a text: two bytes when it starts with a lead byte.
std::string_view FirstCharacter(std::string_view text) {
    if (text.empty()) return text;
    const auto lead = static_cast<uint8_t>(text[0]);
    // A lone lead byte at the end yields one byte; "\x82\xa0x" yields its first two bytes.
    return text.substr(0, lead >= 0x81 && lead <= 0xFE && text.size() >= 2 ? 2 : 1);
}

}  // namespace

int HandleTextStyle(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    MessageState& message = engine.message;
    if (ArgGiven(engine, kFont)) {
        const int64_t number = ArgInteger(engine, kFont);
        // A bad number ends the command before any later slot is applied.
        if (CheckFontNumber(engine, "TEXTSTYLE", number) != 0) return -1;
        SelectFont(engine, number - 1);
    }
    if (ArgGiven(engine, kFontName)) SelectFontByName(engine, ArgText(engine, kFontName));
    if (ArgGiven(engine, kAntialias)) message.antialias = static_cast<uint8_t>(ArgInteger(engine, kAntialias));
    if (ArgGiven(engine, kColour))
        message.colour = static_cast<uint32_t>(Apply(engine, kColour, message.colour, 0xffffff));
    if (ArgGiven(engine, kBlend)) message.blend = static_cast<uint8_t>(Apply(engine, kBlend, message.blend, 1));
    if (ArgGiven(engine, kSize)) {
        message.styleSize = static_cast<int32_t>(Apply(engine, kSize, message.styleSize, 256));
        // The working size that drawing and measuring read also takes the new style size.
        message.size = message.styleSize;
    }
    if (ArgGiven(engine, kBold)) message.bold = static_cast<uint8_t>(Apply(engine, kBold, message.bold, 1));
    return 0;
}

int HandleTextStyleGet(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    const MessageState& message = engine.message;
    const VariableReference out = ArgReference(engine, kVar);
    auto askedWithOne = [&](int slot) { return ArgGiven(engine, slot) && ArgInteger(engine, slot) == 1; };
    const struct {
        int slot;
        int64_t value;
    } kSettings[] = {{kAntialias, message.antialias}, {kColour, message.colour}, {kBlend, message.blend},
                     {kSize, message.styleSize},     {kBold, message.bold}};
    // Only the first given slot is answered: colour and size both given store the colour.
    for (const auto& setting : kSettings)
        if (ArgGiven(engine, setting.slot)) return StoreCommandNumber(engine, out, setting.value);
    // These queries need the value 1 in their slot; any other value falls through to the next
    // check.
    if (askedWithOne(kFontCount)) return StoreCommandNumber(engine, out, FontCount(engine));
    if (ArgGiven(engine, kReset)) return StoreCommandNumber(engine, out, 0);
    for (int slot : {kCharWidth, kCharHeight, kCharWidth2, kCharHeight2}) {
        if (!ArgGiven(engine, slot)) continue;
        GlyphSize glyph;
        // A failure has already been reported by RasteriseGlyph, so the command only returns −1.
        if (!RasteriseGlyph(engine, FirstCharacter(ArgText(engine, kText)), message.size, message.bold != 0,
                            message.antialias != 0, glyph))
            return -1;
        return StoreCommandNumber(engine, out, slot == kCharWidth || slot == kCharWidth2 ? glyph.width : glyph.height);
    }
    const bool askName = askedWithOne(kFontName), askJapanese = askedWithOne(kNonJapanese);
    // Nothing asked stores nothing and succeeds.
    if (!askName && !askJapanese) return 0;
    // Without a font slot the current font is asked, turned into script numbering (index 0 gives
    // 1).
    const int64_t number = ArgGiven(engine, kFont) ? ArgInteger(engine, kFont) : engine.text.currentFont + 1;
    if (CheckFontNumber(engine, "TEXTSTYLEGET", number) != 0) return -1;
    const FontEntry& font = engine.text.fonts[static_cast<size_t>(number - 1)];
    if (askName) return StoreCommandText(engine, out, font.name);
    return StoreCommandNumber(engine, out, font.nonJapanese);
}

}  // namespace kavrin
