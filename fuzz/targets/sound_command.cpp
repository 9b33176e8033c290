// SOUND with any start, loop, end, play count, volume, pan and rate on a running sound engine: the input's
// sound played from those positions while the sound thread streams it, changed while it plays, stopped with a
// fade, played again, asked about and deleted. Input: a byte choosing WAV or Ogg Vorbis, seven numbers of four
// bytes (start, loop, end, count, volume, pan, rate; missing bytes are zero), then the sound file.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "platform/headless/headless_platform.h"

using namespace kavrin;

namespace {

const char kSource[] = R"(#window 320 240 framed
int n[7]
int info[4]
*SYSTEM_START
    LOOP 7
        n[sys.loop - 1] = int(sys.args[sys.loop + 1])
    LOOPEND
    SOUND name="s" no=1 file=sys.args[1] play=1 start=n[0] loop=n[1] end=n[2] count=n[3] volume=n[4] pan=n[5] freq=n[6]
    WAIT frames=3
    SOUNDINFO name="s" no=1 var=info[0] position
    SOUNDINFO name="s" no=1 var=info[1] passes
    SOUNDINFO name="s" no=1 var=info[2] length
    SOUND name="s" no=1 pan=n[6] freq=n[5] volume=n[0]
    WAIT frames=2
    SOUND name="s" no=1 play=0 fade=n[4]
    WAIT frames=2
    SOUND name="s" no=1 play=1 start=n[2] end=n[0] loop=n[3]
    WAIT frames=2
    SOUNDINFO name="s" no=1 var=info[3] playing
    SOUNDDELETE name="s" no=1
    WAIT frames=1
    QUIT
)";

}  // namespace

KAVRIN_FUZZ_TARGET(sound_command) {
    static const std::vector<std::pair<std::string, std::string>> title = fuzz::CompileTitle({{"main.ks", kSource}});
    fuzz::InputReader in(data, size);
    const bool ogg = (in.Byte() & 1) != 0;
    auto engine = std::make_unique<Engine>();
    engine->platform = std::make_unique<platform::HeadlessPlatform>(platform::ScriptedInput{});
    engine->options.keepGoing = true;
    engine->options.scriptArgs = {"s"};
    for (int i = 0; i < 7; ++i) {
        int32_t value = 0;
        const std::span<const uint8_t> bytes = in.Take(4);
        std::memcpy(&value, bytes.data(), bytes.size());
        engine->options.scriptArgs.push_back(std::to_string(value));
    }
    const std::span<const uint8_t> sound = in.Rest();
    auto files = title;
    files.emplace_back(ogg ? "s.ogg" : "s.wav", std::string(sound.begin(), sound.end()));
    fuzz::RunTitle(*engine, {{"data.kpf", fuzz::PackOf(files)}}, 30);
    return 0;
}
