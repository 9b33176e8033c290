// A picture through LAYER's whole loading path: the script's name normalised and looked up (with the title's
// picture order when it has no extension), the file read from a pack and decoded, its GIF frames shown one
// after the other, and the picture loaded again cut or extended to a size. Input: the order, the name the
// file is stored under, the name the script asks for, the size (two bytes), then the file.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "formats/config_file.h"
#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "platform/headless/headless_platform.h"

using namespace kavrin;

namespace {

const char kSource[] = R"(#window 320 240 framed
int frames
int w
int h
str name
*SYSTEM_START
    name = sys.args[1]
    w = int(sys.args[2])
    h = int(sys.args[3])
    LAYER name="p" no=1 file=name show=1
    LAYERGET name="p" no=1 var=frames frames
    IF frames > 6
        frames = 6
    END
    LOOP frames
        LAYER name="p" no=1 frame=sys.loop - 1
        WAIT frames=1
    LOOPEND
    LAYER name="p" no=1 file=name
    LAYER name="cut" no=2 file=name width=w height=h show=1
    WAIT frames=1
    QUIT
)";

// A 1 x 1 BMP that the order may take before the input's file.
const std::string kBmp = std::string(
    "BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0"
    "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\0\0\0",
    0x3a);

const std::array<std::array<uint8_t, 8>, 8> kOrders = {{{2, 3, 1, 4, 5, 0, 0, 0},
                                                        {4, 2, 3, 1, 5, 0, 0, 0},
                                                        {5, 4, 3, 2, 1, 0, 0, 0},
                                                        {0, 0, 0, 0, 4, 0, 0, 0},
                                                        {9, 255, 3, 0, 2, 0, 0, 0},
                                                        {1, 1, 1, 1, 1, 0, 0, 0},
                                                        {0, 0, 0, 0, 0, 2, 3, 4},
                                                        {3, 0, 2, 0, 4, 0, 0, 0}}};
const char* const kStoredNames[] = {"pic.png", "pic.gif",  "pic.jpg", "pic.bmp",
                                    "pic.avi", "pic.jpeg", "pic",     "dir\\pic.png"};
const char* const kAskedNames[] = {"pic", "PIC", ":/pic", "dir/../pic", "pic.png", "pic.gif", "./Pic.JPEG", "dir/pic"};

}  // namespace

KAVRIN_FUZZ_TARGET(layer_image) {
    static const std::vector<std::pair<std::string, std::string>> title = fuzz::CompileTitle({{"main.ks", kSource}});
    fuzz::InputReader in(data, size);
    const uint8_t order = in.Byte(), stored = in.Byte(), asked = in.Byte();
    const int width = static_cast<int8_t>(in.Byte()) * 8, height = static_cast<int8_t>(in.Byte()) * 8;
    const std::span<const uint8_t> picture = in.Rest();

    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& file : title) {
        if (file.first != "ksbin\\kscfg.kbn") {
            files.push_back(file);
            continue;
        }
        ConfigFile config;
        ReadConfigFile(reinterpret_cast<const uint8_t*>(file.second.data()), file.second.size(), config);
        config.pictureOrder = kOrders[order & 7];
        files.emplace_back(file.first, WriteConfigFile(config));
    }
    const std::string storedName = kStoredNames[stored & 7];
    files.emplace_back(storedName, std::string(picture.begin(), picture.end()));
    if (storedName != "pic.bmp") files.emplace_back("pic.bmp", kBmp);

    auto engine = std::make_unique<Engine>();
    engine->platform = std::make_unique<platform::HeadlessPlatform>(platform::ScriptedInput{});
    engine->options.keepGoing = true;
    engine->options.scriptArgs = {kAskedNames[asked & 7], std::to_string(width), std::to_string(height)};
    fuzz::RunTitle(*engine, {{"data.kpf", fuzz::PackOf(files)}}, 12);
    return 0;
}
