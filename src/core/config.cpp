/*
 * Loads the title's settings file into the engine: reads it whole, parses it, copies the picture
 * and sound orders, then checks and applies the window size, the title, the frame-thread mode and
 * the byte flags. It returns -1 when the file can't be read or is too short, 1 after a reported
 * out-of-range value, and 0 on success.
 */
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
    std::copy(config.pictureOrder.begin(), config.pictureOrder.end(), engine.config.pictureOrder.begin());
    std::copy(config.soundOrder.begin(), config.soundOrder.end(), engine.config.soundOrder.begin());

    WindowRecord& main = engine.windows[0];
    // Both zero means the screen's size: on a 1920×1080 screen the window becomes 1920×1080.
    if (config.windowWidth == 0 && config.windowHeight == 0) {
        main.width = engine.config.screenWidth;
        main.height = engine.config.screenHeight;
    } else if (config.windowWidth < 128 || config.windowWidth > 8192 || config.windowHeight < 16 ||
               config.windowHeight > 8192) {
        // An out-of-range size such as 100×240 leaves the minimum 128×16 set before the run stops.
        main.width = 128;
        main.height = 16;
        ReportError(engine, 901020, ErrorLevel::Ends);
        return 1;
    } else {
        main.width = config.windowWidth;
        main.height = config.windowHeight;
    }

    // The length is checked before the title is used; a title that is present but empty becomes a
    // single space.
    if (config.titleLength > kConfigTitleLimit) {
        engine.config.windowTitle = " ";
        ReportError(engine, 901000, ErrorLevel::Ends);
        return 1;
    }
    engine.config.windowTitle = config.title.empty() ? std::string(" ") : config.title;

    // Any value other than 0 or 1, such as 2, is refused rather than read as true.
    if (config.frameThread != 0 && config.frameThread != 1) {
        ReportError(engine, 901020, ErrorLevel::Ends);
        return 1;
    }
    engine.config.frameThreadMode = config.frameThread == 1;
    // Only the low byte of each flag counts: 0x100 reads as false.
    engine.config.debugMode = (config.debugBuild & 0xFF) != 0;
    engine.config.soundEnabled = (config.sound & 0xFF) != 0;
    engine.config.resizable = (config.resizable & 0xFF) != 0;
    engine.config.framed = (config.framed & 0xFF) != 0;
    return 0;
}

}  // namespace kavrin
