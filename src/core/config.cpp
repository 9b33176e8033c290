#include "core/config.h"

#include "core/engine.h"
#include "core/error.h"
#include "formats/config_file.h"

namespace kavrin {

int LoadConfiguration(Engine& engine) {
    static const char kName[] = "ksbin\\kscfg.kbn";
    FileInfo info;
    if (ReadWholeFile(engine, info, kName, true) != 0) return -1;
    ConfigFile config;
    if (!ReadConfigFile(info.fileData.data(), info.fileData.size(), config)) {
        // Shorter than its own fields: the file is damaged.
        ReportError(engine, 104010, ErrorLevel::Ends, {kName});
        return -1;
    }
    std::copy(config.pictureOrder.begin(), config.pictureOrder.end(), engine.pictureOrder.begin());
    std::copy(config.soundOrder.begin(), config.soundOrder.end(), engine.soundOrder.begin());

    WindowRecord& main = engine.windows[0];
    if (config.windowWidth == 0 && config.windowHeight == 0) {
        main.width = engine.screenWidth;
        main.height = engine.screenHeight;
    } else if (config.windowWidth < 128 || config.windowWidth > 8192 || config.windowHeight < 16 ||
               config.windowHeight > 8192) {
        main.width = 128;
        main.height = 16;
        ReportError(engine, 901020, ErrorLevel::Ends);
        return 1;
    } else {
        main.width = config.windowWidth;
        main.height = config.windowHeight;
    }

    if (config.titleLength > kConfigTitleLimit) {
        engine.windowTitle = " ";
        ReportError(engine, 901000, ErrorLevel::Ends);
        return 1;
    }
    engine.windowTitle = config.title.empty() ? std::string(" ") : config.title;

    if (config.frameThread != 0 && config.frameThread != 1) {
        ReportError(engine, 901020, ErrorLevel::Ends);
        return 1;
    }
    engine.frameThreadMode = config.frameThread == 1;
    engine.debugMode = (config.debugBuild & 0xFF) != 0;
    engine.soundEnabled = (config.sound & 0xFF) != 0;
    engine.resizable = (config.resizable & 0xFF) != 0;
    engine.framed = (config.framed & 0xFF) != 0;
    return 0;
}

}  // namespace kavrin
