// The command line of kavrin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavrin {

struct EngineOptions {
    std::string titleDir;  // empty: the program's own folder
    bool headless = false;
    int64_t frames = -1;  // end after this many frames; −1 runs until the title ends
    std::string inputFile;
    std::string screenshotFile;
    std::string dumpVarsFile;
    std::string recordAudioFile;
    int codePage = 936;      // of the title's texts: glyphs, the variable dump
    std::string fontFamily;  // overrides the default font
    int scale = 0;
    bool fullScreen = false;
    bool padKeys = false;  // a game pad also presses Return, Escape, Control and the arrow keys
    bool trace = false;
    bool keepGoing = false;  // command errors are reported and the run goes on
    bool showHelp = false;
    bool showVersion = false;
    std::vector<std::string> scriptArgs;
    // Screen-saver switches as a desktop's settings pass them ("/s", "-c", "/c:1234", "/p 1234", any case), in
    // order; only a program that carries a preview picture takes them.
    std::vector<std::string> screenSaverArgs;
    // Tests: stands in for the KS_RES record of the program.
    std::optional<uint32_t> resourceValueOverride;
};

// Parses argv. False for bad use, with a message in `error`.
bool ParseCommandLine(int argc, const char* const* argv, EngineOptions& options, std::string& error);
const char* UsageText();

}  // namespace kavrin
