// kavrin: plays a title.
#include <cstdio>

#include "core/engine.h"
#include "core/main_loop.h"

int main(int argc, char** argv) {
    kavrin::Engine engine;
    std::string error;
    if (!kavrin::ParseCommandLine(argc, argv, engine.options, error)) {
        std::fprintf(stderr, "kavrin: %s\n%s", error.c_str(), kavrin::UsageText());
        return 2;
    }
    if (engine.options.showHelp) {
        std::fputs(kavrin::UsageText(), stdout);
        return 0;
    }
    if (engine.options.showVersion) {
        std::printf("kavrin %s\n", KAVRIN_VERSION);
        return 0;
    }
    kavrin::platform::PlatformOptions platformOptions;
    platformOptions.headless = engine.options.headless;
    platformOptions.inputFile = engine.options.inputFile;
    platformOptions.scale = engine.options.scale;
    platformOptions.recordAudioFile = engine.options.recordAudioFile;
    platformOptions.padKeys = engine.options.padKeys;
    engine.platform = kavrin::platform::CreatePlatform(platformOptions, error);
    if (!engine.platform) {
        std::fprintf(stderr, "kavrin: %s\n", error.c_str());
        // A headless start fails only on what the command line named (the input or audio file); a desktop
        // that cannot be reached is a failed start.
        return engine.options.headless ? 2 : 1;
    }
    return kavrin::EngineMain(engine, argc, argv);
}
