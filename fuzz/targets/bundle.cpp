// A program that carries its title (kspack bundle), read from disk as a start reads it: the KS_RES record
// names where the program ends, the "KSER" block behind it where the pack starts and how large the screen
// saver's preview picture is. A screen saver shows its preview as the desktop's settings ask for it ("/p");
// then the pack is indexed and the title started for a few frames (a saver as "/s" starts it); then ksdis
// lists the same file.
#include "formats/bundle.h"

#include <memory>
#include <sstream>
#include <string>

#include "core/appended.h"
#include "core/engine.h"
#include "core/screen_saver.h"
#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "listing.h"
#include "platform/headless/headless_platform.h"
#include "title_files.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(bundle) {
    const std::string program(reinterpret_cast<const char*>(data), size);
    const std::string& path = fuzz::ScratchFile("program", {data, size});

    // The record is the engine's own: a program without exactly one has none to read.
    size_t record = 0;
    if (FindResourceRecord(program, record)) {
        auto engine = std::make_unique<Engine>();
        engine->platform = std::make_unique<platform::HeadlessPlatform>(platform::ScriptedInput{});
        engine->options.resourceValueOverride = ResourceRecordValueAt(program, record);
        engine->paths.exePath = path;
        DetectAppendedData(*engine);
        if (engine->paths.screenSaverMode) {
            engine->paths.commandArgCount = 2;
            engine->paths.commandArgs[1] = "/p";
            engine->paths.commandArgs[2] = "4660";
            HandleScreenSaverArguments(*engine);
            engine->options.scriptArgs = {"/s"};
        }
        fuzz::RunTitle(*engine, {}, 4);
    }

    ksdis::TitleFiles files;
    std::string error;
    if (files.Open(path, error)) {
        std::ostringstream listing;
        ksdis::ListTitle(files, listing);
    }
    return 0;
}
