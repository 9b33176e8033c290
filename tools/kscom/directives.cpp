// Directives: the lines beginning with '#', which fill the title's configuration (kscfg.kbn) and summary.
#include "compiler_parts.h"

namespace kavrin::kscom {

// Parses one '#' line and stores its values in title_.config, or in title_.summary for #summary.
// Each directive name is accepted once per compilation: directivesSeen_.insert reports false on a
// repeat, which goes to Fail.
void Compiler::Directive(const std::vector<Token>& tokens) {
    // Tokens: '#' then the directive word.
    TokenCursor cursor(tokens);
    cursor.Expect("#");
    const Token& word = cursor.Next();
    if (word.kind != TokenKind::Identifier) Fail("expected a directive name after '#'");
    std::string name = word.text;
    if (!directivesSeen_.insert(name).second) Fail("#" + name + " given twice");
    ConfigFile& c = title_.config;
    // Reads the next token and requires an Integer within min..max inclusive, so "#debug 2" or
    // "#debug yes" fails.
    auto integer = [&](int64_t min, int64_t max) {
        const Token& t = cursor.Next();
        if (t.kind != TokenKind::Integer || t.integer < min || t.integer > max)
            Fail("#" + name + " expects a number from " + std::to_string(min) + " to " + std::to_string(max));
        return t.integer;
    };
    if (name == "title") {
        const Token& t = cursor.Next();
        if (t.kind != TokenKind::String) Fail("#title expects a text in quotes");
        if (t.text.size() > kConfigTitleLimit) Fail("#title is longer than 128 bytes");
        c.title = t.text;
    } else if (name == "window") {
        int64_t w = integer(0, 8192), h = integer(0, 8192);
        // Both zero means the desktop size. Otherwise both must reach the minimum: "640 480"
        // passes, "640 0" fails because h is below 16, and "0 5" fails because w is below 128.
        if ((w || h) && (w < 128 || h < 16)) Fail("#window size must be 128..8192 by 16..8192, or 0 0 for the desktop size");
        c.windowWidth = static_cast<int32_t>(w);
        c.windowHeight = static_cast<int32_t>(h);
        // Flags follow the size in any order. framed and popup both write c.framed, so the last
        // one given wins; resizable can only set 1.
        while (!cursor.AtEnd()) {
            const Token& t = cursor.Next();
            if (IsWord(t, "framed")) c.framed = 1;
            else if (IsWord(t, "popup")) c.framed = 0;
            else if (IsWord(t, "resizable")) c.resizable = 1;
            else Fail("#window takes framed, popup or resizable, not " + t.text);
        }
    } else if (name == "pictures" || name == "sounds") {
        bool pictures = name == "pictures";
        const char* const pictureNames[] = {"bmp", "png", "jpg", "gif", "avi"};
        const char* const soundNames[] = {"wav", "ogg"};
        std::vector<uint8_t> order;
        while (!cursor.AtEnd()) {
            const Token& t = cursor.Next();
            int code = 0;
            // Each code is the extension's 1-based place in its name list, and 0 means unknown.
            // For example, "#pictures png bmp" gives order {2, 1}.
            for (int k = 0; k < (pictures ? 5 : 2); ++k)
                if (IsWord(t, pictures ? pictureNames[k] : soundNames[k])) code = k + 1;
            if (!code) Fail("#" + name + ": unknown extension " + t.text);
            for (uint8_t o : order)
                if (o == code) Fail("#" + name + ": " + t.text + " given twice");
            order.push_back(static_cast<uint8_t>(code));
        }
        if (order.empty()) Fail("#" + name + " needs at least one extension");
        if (pictures) {
            // Clearing first leaves every slot after the listed extensions at 0.
            c.pictureOrder.fill(0);
            for (size_t k = 0; k < order.size(); ++k) c.pictureOrder[k] = order[k];
        } else {
            c.soundOrder.fill(0);
            for (size_t k = 0; k < order.size(); ++k) c.soundOrder[k] = order[k];
        }
    } else if (name == "debug") {
        c.debugBuild = static_cast<uint32_t>(integer(0, 1));
    } else if (name == "sound") {
        c.sound = static_cast<uint32_t>(integer(0, 1));
    } else if (name == "framethread") {
        c.frameThread = static_cast<uint32_t>(integer(0, 1));
    } else if (name == "summary") {
        // Accepts the whole unsigned 32-bit range.
        title_.summary.summaryValue = static_cast<uint32_t>(integer(0, 0xFFFFFFFFll));
    } else {
        Fail("unknown directive #" + name);
    }
    // Every directive must use up its whole line.
    if (!cursor.AtEnd()) Fail("unexpected " + cursor.Peek().text + " after #" + name);
}

}  // namespace kavrin::kscom
