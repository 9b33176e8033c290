// Chooses the backend.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/headless/headless_platform.h"
#include "platform/platform.h"

namespace kavrin::platform {

std::unique_ptr<Platform> CreateSdlPlatform(int scale, bool padKeys, std::string& error);

std::unique_ptr<Platform> CreatePlatform(const PlatformOptions& options, std::string& error) {
    // The SDL path gets only scale and padKeys; the headless input file and audio recording are
    // not used there.
    if (!options.headless) return CreateSdlPlatform(options.scale, options.padKeys, error);
    // With no input file, the headless backend runs with this empty script.
    ScriptedInput input;
    if (!options.inputFile.empty()) {
        std::ifstream file(options.inputFile, std::ios::binary);
        if (!file) {
            error = "cannot read the input file " + options.inputFile;
            return nullptr;
        }
        // An input file is a few lines per frame; anything near this size is no input file.
        constexpr std::streamoff kInputFileLimit = 64 << 20;
        // The size is checked before the whole file is read into memory; a failed tellg gives -1
        // and is rejected by the size < 0 test.
        file.seekg(0, std::ios::end);
        const std::streamoff size = file.tellg();
        file.seekg(0, std::ios::beg);
        if (size < 0 || size > kInputFileLimit) {
            error = options.inputFile + ": larger than 64 MB; no input file";
            return nullptr;
        }
        std::stringstream text;
        text << file.rdbuf();
        std::string why;
        // Parse errors come back prefixed with the file name.
        if (!ParseScriptedInput(text.str(), input, why)) {
            error = options.inputFile + ": " + why;
            return nullptr;
        }
    }
    auto headless = std::make_unique<HeadlessPlatform>(std::move(input), options.padKeys);
    // Recording starts after the backend is built; if the file cannot be opened the new backend is
    // dropped and null returned.
    if (!options.recordAudioFile.empty() && !headless->RecordAudio(options.recordAudioFile)) {
        error = "cannot write the audio file " + options.recordAudioFile;
        return nullptr;
    }
    return headless;
}

}  // namespace kavrin::platform
