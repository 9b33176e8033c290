/*
 * Carries out the desktop commands of a script, and each one answers −1 when fetching its
 * arguments fails. Script texts are in the engine's code page: they are converted to UTF-8 for the
 * platform, and the platform's answers are converted back before being stored into the referenced
 * variable elements. The message box and the input dialog are shown inside a ModalBoxScope, and
 * their answers are stored only after that scope has ended. CLIPGET bounds the clipboard twice,
 * first by characters before conversion and then by bytes after it.
 */
#include "system/desktop_commands.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/engine.h"
#include "formats/dbcs.h"
#include "graphics/pacing.h"
#include "script/arguments.h"
#include "system/modal_box.h"

namespace kavrin {

namespace {

// Bytes of code-page text CLIPGET keeps; one more than this is also the character count converted
// from UTF-8.
constexpr size_t kClipboardLimit = 1024;
// Bytes of entered text the input dialog keeps, cut by dbcs::CutLength.
constexpr size_t kInputTextLimit = 4096;

// The first `characters` characters of a UTF-8 text. Every character takes at least one byte in the code page,
// so 1025 of them cover CLIPGET's 1024 bytes, and a huge clipboard is never converted whole.
std::string_view LeadingCharacters(std::string_view utf8, size_t characters) {
    size_t at = 0, count = 0;
    // Each turn takes one lead byte and then every continuation byte (10xxxxxx) after it. For "aé"
    // (61 C3 A9) and two characters, at goes to 1, then to 2 and past A9 to 3.
    while (at < utf8.size() && count < characters) {
        ++at;
        while (at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) ++at;
        ++count;
    }
    return utf8.substr(0, at);
}

// DIALOG's answer as scripts see it: OK or Yes 1; No, or Cancel beside OK, 2; Cancel beside Yes and No, 3.
int64_t DialogResult(int answer, platform::MessageBoxButtons buttons) {
    // Any other answer, or an unknown one, reads as 0.
    switch (answer) {
    case platform::kResultOk:
    case platform::kResultYes: return 1;
    case platform::kResultNo: return 2;
    case platform::kResultCancel: return buttons == platform::MessageBoxButtons::YesNoCancel ? 3 : 2;
    default: return 0;
    }
}

int MessageBoxDialog(Engine& engine) {
    using platform::MessageBoxButtons;
    using platform::MessageBoxIcon;
    // The highest given id among 15, 14 and 13 picks the buttons; with none of them given, only OK
    // is shown.
    const MessageBoxButtons buttons = ArgGiven(engine, 15)   ? MessageBoxButtons::YesNoCancel
                                      : ArgGiven(engine, 14) ? MessageBoxButtons::YesNo
                                      : ArgGiven(engine, 13) ? MessageBoxButtons::OkCancel
                                                             : MessageBoxButtons::Ok;
    const int64_t defaultValue = ArgInteger(engine, 18);
    // Only 2 or 3 name another default button; 0, an absent id or any other value gives the first.
    const int defaultButton = defaultValue == 2 || defaultValue == 3 ? static_cast<int>(defaultValue) : 1;
    MessageBoxIcon icon = MessageBoxIcon::None;
    // Icon codes 1..4; any other value shows no icon.
    switch (ArgInteger(engine, 19)) {
    case 1: icon = MessageBoxIcon::Information; break;
    case 2: icon = MessageBoxIcon::Question; break;
    case 3: icon = MessageBoxIcon::Warning; break;
    case 4: icon = MessageBoxIcon::Error; break;
    default: break;
    }
    const int codePage = engine.options.codePage;
    int answer = 0;
    {
        ModalBoxScope modal(engine);
        answer = engine.platform->ShowMessageBox(0, platform::ToUtf8(ArgText(engine, 1), codePage),
                                                 platform::ToUtf8(ArgText(engine, 0), codePage), buttons, icon,
                                                 defaultButton);
    }
    // The answer is stored only when id 11 is given, and the store's own result is returned.
    if (ArgGiven(engine, 11)) return StoreCommandNumber(engine, ArgReference(engine, 11), DialogResult(answer, buttons));
    return 0;
}

int InputDialog(Engine& engine) {
    const int codePage = engine.options.codePage;
    const int64_t limit = ArgInteger(engine, 17);
    // A limit of 0 or below is passed as 0, and one above the int range is clamped, so 5000000000
    // becomes 2147483647.
    const int limitBytes = limit > 0 ? static_cast<int>(std::min<int64_t>(limit, std::numeric_limits<int>::max())) : 0;
    // Id 9's text is the initial content, and ShowInputDialog edits it in place.
    std::string text = platform::ToUtf8(ArgText(engine, 9), codePage);
    bool shown = false;
    {
        ModalBoxScope modal(engine);
        shown = engine.platform->ShowInputDialog(0, platform::ToUtf8(ArgText(engine, 0), codePage),
                                                 platform::ToUtf8(ArgText(engine, 1), codePage), text, limitBytes,
                                                 codePage);
    }
    // A dialog that was not shown stores nothing.
    if (!shown) return -1;
    std::string entered = platform::FromUtf8(text, codePage);
    entered.resize(dbcs::CutLength(entered, kInputTextLimit));
    // Id 11 receives 1 once the dialog was shown; if that store fails, the text is not stored.
    if (ArgGiven(engine, 11) && StoreCommandNumber(engine, ArgReference(engine, 11), 1) != 0) return -1;
    if (ArgGiven(engine, 10)) return StoreCommandText(engine, ArgReference(engine, 10), entered);
    return 0;
}

}  // namespace

std::string ClipboardTextForScript(std::string_view codePageText) {
    // The cut comes before filtering, so dropped control bytes can leave fewer than 1024 bytes.
    // For example, "A\tB" becomes "AB".
    const std::string_view kept = codePageText.substr(0, dbcs::CutLength(codePageText, kClipboardLimit));
    std::string out;
    for (size_t i = 0; i < kept.size();) {
        const size_t length = dbcs::CharLength(kept, i);
        // A two-byte character is always kept, while a single byte is kept only from 32 upward.
        if (length == 2 || static_cast<unsigned char>(kept[i]) >= 32) out.append(kept.substr(i, length));
        i += length;
    }
    return out;
}

int HandleClipSet(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    // Both ids are needed; otherwise nothing changes and the answer is 0.
    if (!ArgGiven(engine, 0) || !ArgGiven(engine, 1)) return 0;
    engine.platform->SetClipboardText(platform::ToUtf8(ArgText(engine, 1), engine.options.codePage));
    return 0;
}

int HandleClipGet(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    if (!ArgGiven(engine, 0)) return 0;
    const std::optional<std::string> clipboard = engine.platform->ClipboardText();
    // A clipboard without text answers −1.
    if (!clipboard) return -1;
    const std::string bytes =
        platform::FromUtf8(LeadingCharacters(*clipboard, kClipboardLimit + 1), engine.options.codePage);
    if (!ArgGiven(engine, 1)) return 0;
    return StoreCommandText(engine, ArgReference(engine, 1), ClipboardTextForScript(bytes));
}

int HandleDialog(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    // Id 16 picks the input dialog over the message box.
    return ArgGiven(engine, 16) ? InputDialog(engine) : MessageBoxDialog(engine);
}

int HandleFrameRate(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    if (ArgGiven(engine, 0))
        SetFramesPerSecond(engine, static_cast<int32_t>(std::clamp<int64_t>(ArgInteger(engine, 0), 1,
                                                                            std::numeric_limits<int32_t>::max())));
    // Any nonzero value turns frame skipping on.
    if (ArgGiven(engine, 1)) engine.run.frameSkip = ArgInteger(engine, 1) != 0;
    return 0;
}

}  // namespace kavrin
