// LOAD and SAVE through the commands, on a save file on disk: one slot loaded into variables of every type
// and shape (whole arrays and elements) and into a picture layer, then slots saved over the same file, which
// must load back. Input: a byte choosing the slot loaded (1 to 16) and the one saved (1 to 16), then the file.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "platform/headless/headless_platform.h"

using namespace kavrin;

namespace {

const char kSource[] = R"(#window 320 240 framed
int slot
int target
int a = 1
int grid[2][3] = 4
real r = 0.5
real reals[3] = 1.5
str s = "s"
str texts[2] = "t"
int back = 0
*SYSTEM_START
    slot = int(sys.args[1])
    target = int(sys.args[2])
    LAYER name="pic" no=1 file="" show=1
    LOAD file="game" slot=slot var=a
    LOAD file="game" slot=slot var=@grid
    LOAD file="game" slot=slot var=grid[1][2]
    LOAD file="game" slot=slot var=r
    LOAD file="game" slot=slot var=@reals
    LOAD file="game" slot=slot var=s
    LOAD file="game" slot=slot var=@texts
    LOAD file="game" slot=slot var=texts[1]
    LOAD file="game" slot=slot layer="pic" layerno=1
    WAIT frames=1
    a = 77
    SAVE file="game" slot=target var=a
    SAVE slot=target + 1 var=@texts
    SAVE slot=target + 2 layer="pic" layerno=1
    SAVE file="game"
    LOAD file="game" slot=target var=back
    QUIT
)";

}  // namespace

KAVRIN_FUZZ_TARGET(save_commands) {
    static const std::vector<uint8_t> pack = fuzz::PackOf(fuzz::CompileTitle({{"main.ks", kSource}}));
    fuzz::InputReader in(data, size);
    const uint8_t slots = in.Byte();
    const std::span<const uint8_t> file = in.Rest();
    const std::filesystem::path folder = std::filesystem::path(fuzz::TitleFolder()) / "save";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    {
        std::ofstream out(folder / "game.sd", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    auto engine = std::make_unique<Engine>();
    engine->platform = std::make_unique<platform::HeadlessPlatform>(platform::ScriptedInput{});
    engine->options.keepGoing = true;
    engine->options.scriptArgs = {std::to_string(1 + (slots & 15)), std::to_string(1 + (slots >> 4))};
    fuzz::RunTitle(*engine, {{"data.kpf", pack}}, 6);
    return 0;
}
