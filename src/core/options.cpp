/*
 * Turns the program's argument words into EngineOptions and supplies the usage text.
 * ParseCommandLine walks argv once; each option either sets a flag or, through its value and
 * number helpers, consumes the following word. The first plain word becomes the title folder.
 * Everything after "--" passes through untouched as script arguments.
 */
#include "core/options.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace kavrin {

const char* UsageText() {
    return "usage: kavrin [options] [TITLE_DIR] [-- script-args...]\n"
           "\n"
           "Runs the title in TITLE_DIR (default: the folder of the kavrin program).\n"
           "\n"
           "  --headless          no window and no audio device; virtual clock; deterministic\n"
           "  --frames N          end after N frames\n"
           "  --input FILE        scripted input (headless): one event a line, \"FRAME EVENT ARGS\"\n"
           "  --screenshot FILE   write window 0's last picture as PNG at the end\n"
           "  --dump-vars FILE    write every script variable as JSON at the end\n"
           "  --record-audio FILE write the mixed sound as WAV (headless)\n"
           "  --codepage 932|936  code page of the title's texts (default 936; 932 for Japanese titles)\n"
           "  --font FAMILY       draw story text in this installed font family\n"
           "  --scale N           show the picture N times as large, in whole steps\n"
           "  --fullscreen        start full screen\n"
           "  --pad-keys          a game pad also presses keys: A Return, B and Start Escape, X Control,\n"
           "                      the D-pad the arrow keys\n"
           "  --keep-going        a script command's error does not end the run (for authors)\n"
           "  --trace             print every executed command on stderr\n"
           "  /s /c /p N          screen-saver switches, taken by a program that carries a preview picture\n"
           "  --help              this text\n"
           "  --version           the version\n";
}

namespace {

// "/s", "-S", "/c:1234": the switches of a screen saver (saver, configuration, preview, password).
bool IsScreenSaverSwitch(std::string_view word) {
    // Rejects long options early. In "--frames" the third character is 'r', not ':', so only
    // two-character words and forms like "/c:1234" reach the letter test.
    if (word.size() < 2 || (word[0] != '/' && word[0] != '-') || (word.size() > 2 && word[2] != ':')) return false;
    // Setting bit 0x20 folds an ASCII capital to lower case, so "/S" and "/s" are the same switch;
    // any other character is changed as well and then fails the comparison.
    const char letter = static_cast<char>(word[1] | 0x20);
    return letter == 's' || letter == 'c' || letter == 'p' || letter == 'a';
}

bool ParseNumber(std::string_view text, int64_t& value) {
    if (text.empty()) return false;
    // strtoll needs a terminated string, which a string_view does not promise, so the text is
    // copied first.
    std::string s(text);
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // errno catches values outside long long, and end must reach the terminator, so trailing text
    // such as "12x" is refused rather than read as 12.
    if (errno != 0 || *end != '\0') return false;
    value = v;
    return true;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, EngineOptions& o, std::string& error) {
    bool haveTitle = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = std::string(a) + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // The value is checked against the caller's range. For example, "--scale 20" fails the
        // range 1 to 16 and reports: --scale: "20" is not a number from 1 to 16.
        auto number = [&](int64_t& out, int64_t low, int64_t high) {
            std::string text;
            if (!value(text)) return false;
            if (!ParseNumber(text, out) || out < low || out > high) {
                error = std::string(a) + ": \"" + text + "\" is not a number from " + std::to_string(low) + " to " +
                        std::to_string(high);
                return false;
            }
            return true;
        };
        int64_t n = 0;
        if (a == "--") {
            // Everything after "--", including words that look like options, goes to the scripts
            // unchanged.
            for (++i; i < argc; ++i) o.scriptArgs.emplace_back(argv[i]);
            break;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--frames") {
            if (!number(o.frames, 0, INT64_MAX)) return false;
        } else if (a == "--input") {
            if (!value(o.inputFile)) return false;
        } else if (a == "--screenshot") {
            if (!value(o.screenshotFile)) return false;
        } else if (a == "--dump-vars") {
            if (!value(o.dumpVarsFile)) return false;
        } else if (a == "--record-audio") {
            if (!value(o.recordAudioFile)) return false;
        } else if (a == "--codepage") {
            // The wide range only lets any number through to the clearer message below; 932 and
            // 936 are the only values kept.
            if (!number(n, 0, 65535)) return false;
            if (n != 932 && n != 936) {
                error = "--codepage: only 932 and 936 are supported";
                return false;
            }
            o.codePage = static_cast<int>(n);
        } else if (a == "--font") {
            if (!value(o.fontFamily)) return false;
        } else if (a == "--scale") {
            if (!number(n, 1, 16)) return false;
            o.scale = static_cast<int>(n);
        } else if (a == "--fullscreen") {
            o.fullScreen = true;
        } else if (a == "--pad-keys") {
            o.padKeys = true;
        } else if (a == "--keep-going") {
            o.keepGoing = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--help" || a == "-h") {
            o.showHelp = true;
        } else if (a == "--version") {
            o.showVersion = true;
        } else if (IsScreenSaverSwitch(a)) {
            o.screenSaverArgs.emplace_back(a);
            // The preview and password switches name a window by its handle in the next word.
            const char letter = static_cast<char>(a[1] | 0x20);
            // Only the bare two-character form takes a separate handle word, and only when that
            // word starts with a digit. "/p 1234" adds two entries and "/p:1234" adds one. In "/p
            // --trace", --trace is left to be parsed as an option.
            if ((letter == 'p' || letter == 'a') && a.size() == 2 && i + 1 < argc && argv[i + 1][0] >= '0' &&
                argv[i + 1][0] <= '9')
                o.screenSaverArgs.emplace_back(argv[++i]);
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + std::string(a);
            return false;
        } else if (!haveTitle) {
            o.titleDir = std::string(a);
            haveTitle = true;
        } else {
            error = "more than one title folder given (\"" + o.titleDir + "\" and \"" + std::string(a) +
                    "\"); script arguments go after --";
            return false;
        }
    }
    // These pairings are checked after the loop, so they hold whichever order the options came in.
    // An empty file name means the option was not given.
    if (!o.recordAudioFile.empty() && !o.headless) {
        error = "--record-audio needs --headless";
        return false;
    }
    if (!o.inputFile.empty() && !o.headless) {
        error = "--input needs --headless";
        return false;
    }
    return true;
}

}  // namespace kavrin
