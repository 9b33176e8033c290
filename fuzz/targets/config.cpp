// The title's configuration file (ksbin\kscfg.kbn) through a whole start: the window's size and title, the
// picture and sound orders, the frame thread, sound on or off; a title that starts then plays its frames
// (pictures found by the order, a sound, frames on the frame thread) and ends.
#include <memory>
#include <string>
#include <vector>

#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "platform/headless/headless_platform.h"

using namespace kavrin;

namespace {

// Uses what the configuration sets: a picture named without its extension, a sound, the window.
const char kSource[] = R"(int shown
*SYSTEM_START
    LAYER name="pic" no=1 file="pic" show=1
    LAYER name="other" no=2 file="other.gif" show=1
    SOUND name="beep" no=1 file="beep" play=1
    WINDOWINFO no=0 var=shown width
    WAIT frames=2
    FILTER name="pic" fill=1 value=255
    WAIT frames=1
    QUIT
)";

// A 2 x 1 BMP and a 1 x 1 GIF: the order decides which of "pic.bmp" and "pic.gif" is taken.
const std::string kBmp = std::string(
    "BM\x3e\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x08\0\0\0"
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\0\0\0\xff\0\0\0",
    0x3e);
const std::string kGif =
    std::string("GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 35);
// A WAV of four silent 8-bit samples.
const std::string kWav = std::string(
    "RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data\x04\0\0\0\x80\x80\x80\x80",
    48);

}  // namespace

KAVRIN_FUZZ_TARGET(config) {
    // The title without its configuration, in one pack; the configuration alone in a second.
    static const std::vector<uint8_t> titlePack = [] {
        std::vector<std::pair<std::string, std::string>> files;
        for (auto& file : fuzz::CompileTitle({{"main.ks", kSource}}))
            if (file.first != "ksbin\\kscfg.kbn") files.push_back(std::move(file));
        files.insert(files.end(), {{"pic.bmp", kBmp}, {"pic.gif", kGif}, {"other.gif", kGif}, {"beep.wav", kWav}});
        return fuzz::PackOf(files);
    }();
    const std::string config(reinterpret_cast<const char*>(data), size);
    auto engine = std::make_unique<Engine>();
    engine->platform = std::make_unique<platform::HeadlessPlatform>(platform::ScriptedInput{});
    fuzz::RunTitle(*engine, {{"a.kpf", titlePack}, {"b.kpf", fuzz::PackOf({{"ksbin\\kscfg.kbn", config}})}}, 8);
    return 0;
}
