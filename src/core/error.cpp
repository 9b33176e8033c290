/*
 * Composes and delivers error reports. ErrorFormat picks a format by number: the built-in texts
 * first, then kse.kbn's table, then a fallback. FormatMessage fills the format's placeholders.
 * Report prefixes the script location when asked, cuts the text, stores it in ErrorState, and
 * sends a one-line UTF-8 copy to the capture hook or to stderr. It then decides whether the run
 * ends and shows the dialog at most once per run.
 */
#include "core/error.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "core/debug_support.h"
#include "core/engine.h"
#include "formats/dbcs.h"
#include "script/script_files.h"

namespace kavrin {

namespace {

// Messages that must read the same whatever kse.kbn says, or before it is loaded.
// Written here in UTF-8 and turned into the engine's code page once.
struct BuiltInFormat {
    int32_t number;
    const char* utf8;
};

// Numbers listed here win over kse.kbn's table, since ErrorFormat searches this list first.
const BuiltInFormat kBuiltIn[] = {
    {100000,
     "■ライセンスについて\n\n"
     "本ソフトウェアは以下のライブラリを使用しています。\n\n"
     "Ogg Vorbis (libogg, libvorbis, vorbisfile)\n"
     "Copyright (c) Xiph.org Foundation. BSD-style license.\n\n"
     "libpng\n"
     "Copyright (c) The PNG Reference Library Authors, Glenn Randers-Pehrson, Andreas Dilger, "
     "Guy Eric Schalnat. PNG Reference Library License.\n\n"
     "zlib\n"
     "Copyright (C) Jean-loup Gailly and Mark Adler. zlib license.\n\n"
     "libjpeg-turbo: based in part on the work of the Independent JPEG Group.\n"
     "SDL2: Copyright (C) Sam Lantinga. zlib license.\n"
     "FreeType: portions copyright (C) The FreeType Project (www.freetype.org)."},
    {100010, "メモリ不足です。"},
    {104010, "[%s]ファイルを\n読み込めませんでした。"},
    {104030, "メモリ不足のため[%s]ファイルを\n読み込めませんでした。"},
    {104060, "[%s]ファイルが\n存在しません。"},
    {104100, "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s"},
    {104110, "フォルダの数が多すぎます。"},
    {104111, "フォルダの階層が深すぎます。"},
    {104120, "パックファイル仕様が現在の仕様と一致しません。\n\n[%s]"},
    {104130, "パックファイルを同時に扱えるのは %d 個までです。"},
    {104140, "パックファイル内に含まれるファイルが、合計 %d 個を超えました。"},
    {104150, "パックファイル内のファイル\n[%s]が\n重複しています。"},
    {106010, "メモリ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {900080, "[内部エラー]\n\n[%s]ファイルが壊れています。\n(%s)"},
    {900090, "[内部エラー]\n\n式が壊れているか、複雑すぎます。"},
    {900040, "[内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {901040, "[内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。"},
};

const char kFallbackUtf8[] = "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。";
const char kLocationUtf8[] = "[対象ファイル]\n%s\n\n[場所]\n%d 行目\n\n[内容]\n\n";
// The button labels stay UTF-8: they go to the dialog unconverted.
const char kQuitButtonUtf8[] = "終了(&X)";
const char kEditButtonUtf8[] = "編集(&E)";

struct Texts {
    std::vector<std::pair<int32_t, std::string>> builtIn;
    std::string fallback;
    std::string location;
};

// The conversion to code page 932 runs once, on first use, as a function-local static.
const Texts& EngineTexts() {
    static const Texts texts = [] {
        Texts t;
        for (const auto& b : kBuiltIn) t.builtIn.emplace_back(b.number, platform::FromUtf8(b.utf8, 932));
        t.fallback = platform::FromUtf8(kFallbackUtf8, 932);
        t.location = platform::FromUtf8(kLocationUtf8, 932);
        return t;
    }();
    return texts;
}

// %u and %x take only the low 32 bits, so -1 prints 4294967295 or ffffffff; any other letter
// prints the full 64-bit value signed.
void AppendInteger(std::string& out, int64_t value, char conversion) {
    char buffer[32];
    if (conversion == 'u') {
        std::snprintf(buffer, sizeof buffer, "%llu", static_cast<unsigned long long>(static_cast<uint32_t>(value)));
    } else if (conversion == 'x') {
        std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(static_cast<uint32_t>(value)));
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
    }
    out += buffer;
}

// The whole message on one line, for the terminal.
std::string OneLine(std::string_view text) {
    // Each run of line breaks becomes one space and trailing spaces are dropped: "A\r\n\nB\n"
    // gives "A B".
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

void ShowErrorDialog(Engine& engine) {
    ErrorState& e = engine.errors;
    // The flag is set before the headless check, so after the first report no later one shows a
    // dialog, including one made while it is open.
    if (e.dialogShown) return;
    e.dialogShown = true;
    if (!engine.platform || engine.platform->IsHeadless()) return;
    engine.platform->ShowCursor(true);
    std::string text = platform::ToUtf8(e.message, 932);
    std::vector<platform::CustomButton> buttons;
    const int kEdit = 1033, kQuit = 1034;
    // The edit button is offered only in debug mode.
    if (engine.config.debugMode) buttons.push_back({kEdit, kEditButtonUtf8, e.errorFileKnown, e.errorFileKnown});
    buttons.push_back({kQuit, kQuitButtonUtf8, !(engine.config.debugMode && e.errorFileKnown), true});
    int owner = engine.platform->WindowExists(0) ? 0 : -1;
    int chosen = engine.platform->ShowCustomMessageBox(owner, text, platform::ToUtf8(e.errorCaption, 932), buttons);
    // The editor button leaves the dialog open when no editor could be started.
    while (chosen == kEdit && !OpenInEditor(engine))
        chosen = engine.platform->ShowCustomMessageBox(owner, text, platform::ToUtf8(e.errorCaption, 932), buttons);
}

void Report(Engine& engine, int32_t number, ErrorLevel level, std::initializer_list<ErrorArg> args, bool withLocation) {
    ErrorState& e = engine.errors;
    // Location fields are reset on every report, so a report without a location never keeps the
    // previous file for the editor.
    e.errorFile.clear();
    e.errorFileKnown = false;
    e.errorLine = 1;

    std::string message;
    // A location needs a current thread, a loaded script list and a known script name; the line
    // shown is the thread's `currentField`.
    if (withLocation && engine.currentThread && engine.scripts.listLoaded) {
        const std::string* name = ScriptName(engine, engine.currentThread->scriptNumber);
        if (name) {
            int32_t line = static_cast<int32_t>(engine.currentThread->currentField);
            message = FormatMessage(EngineTexts().location, {*name, line});
            e.errorFile = *name;
            e.errorFileKnown = true;
            e.errorLine = line;
        }
    }
    message += FormatMessage(ErrorFormat(engine, number), args);
    message.resize(dbcs::CutLength(message, kMessageLimit));
    e.message = message;
    e.lastNumber = number;
    ++e.reportCount;

    // The stored message stays in code page 932; only the terminal copy is converted back and
    // flattened.
    std::string line = OneLine(platform::ToUtf8(message, 932));
    if (e.capture) {
        e.capture(number, line);
    } else {
        std::fprintf(stderr, "kavrin: error %06d: %s\n", number, line.c_str());
        std::fflush(stderr);
    }

    // Without --keep-going a command error ends the run just like Ends; GoesOn never requests a
    // quit.
    if (level == ErrorLevel::Command && !engine.options.keepGoing) level = ErrorLevel::Ends;
    if (level == ErrorLevel::Ends) {
        engine.run.quitRequested = true;
        e.fatalReported = true;
    }
    ShowErrorDialog(engine);
}

}  // namespace

// Linear search. Number 0 matches an unfilled table slot and gets the empty format, not the
// fallback.
std::string_view ErrorFormat(const Engine& engine, int32_t number) {
    for (const auto& [n, text] : EngineTexts().builtIn)
        if (n == number) return text;
    for (const auto& [n, text] : engine.errors.table)
        if (n == number) return text;
    return EngineTexts().fallback;
}

// A lead byte and its follower are copied unread, so a trail byte equal to '%' is never taken as a
// placeholder. For example, "[%s] %d%%" with ("a", 5) gives "[a] 5%".
std::string FormatMessage(std::string_view format, std::initializer_list<ErrorArg> args) {
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (dbcs::IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < format.size()) {
            out += c;
            out += format[++i];
            continue;
        }
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        char conversion = format[i + 1];
        if (conversion == '%') {
            out += '%';
            ++i;
            continue;
        }
        // For an unknown conversion such as %q, only the '%' is copied here; the 'q' is copied on
        // the next pass.
        if (conversion != 's' && conversion != 'd' && conversion != 'i' && conversion != 'u' && conversion != 'x') {
            out += c;  // not ours: copied as text
            continue;
        }
        ++i;
        // The placeholder is still consumed, so "%s-%s" with the one argument "a" gives "a-".
        if (next == args.end()) continue;  // more placeholders than arguments: nothing to fill in
        const ErrorArg& arg = *next++;
        // The argument's kind decides, not the letter: text given for %d is copied as text, and a
        // number given for %s prints signed.
        if (arg.kind == ErrorArg::Kind::Text) {
            out.append(arg.text);
        } else {
            AppendInteger(out, arg.integer, conversion);
        }
    }
    return out;
}

void ReportError(Engine& engine, int32_t number, ErrorLevel level, std::initializer_list<ErrorArg> args) {
    Report(engine, number, level, args, false);
}

void ReportErrorAt(Engine& engine, int32_t number, ErrorLevel level, std::initializer_list<ErrorArg> args) {
    Report(engine, number, level, args, true);
}

}  // namespace kavrin
