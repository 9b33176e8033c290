// Message text of any bytes and control codes through the renderer, and the same bytes drawn by FILTER
// drawtext: the character and code queues set from the input (as a script may set them), MESSAGEVALUE with the
// bytes as its value, the renderer drawing them into a message layer frame by frame with any style, and a
// second thread drawing the text at any place. Input: a byte of switches (code page 932, bold, anti-aliasing,
// instant text), the size, the font number, x and y of FILTER (signed, times 4), the length of the
// characters, the characters, then the codes.
#include <memory>
#include <string>
#include <vector>

#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "platform/headless/headless_platform.h"

using namespace kavrin;

namespace {

const char kSource[] = R"(#window 320 240 framed
int size
int delay
*SYSTEM_START
    size = int(sys.args[3])
    delay = int(sys.args[8])
    LAYER name="msg" no=1 file="msg" show=1
    TEXTSTYLE size=size bold=int(sys.args[4]) antialias=int(sys.args[5]) font=int(sys.args[6])
    MESSAGESET layer="msg" layerno=1 delay=delay
    THREADSTART name="draw" label=*draw
    sys.58 = sys.args[1]
    sys.59 = sys.args[2]
    WAIT frames=3
    MESSAGESET reset=1
    MESSAGEVALUE value=sys.args[1]
    MESSAGEWAIT
    QUIT
*draw
    FILTER name="msg" no=1 drawtext=1 text=sys.args[1] x1=int(sys.args[7]) y1=int(sys.args[7]) * -2
    WAIT frames=2
    FILTER name="msg" no=1 drawtext=1 text=sys.args[2] x1=0 y1=0
    WAIT frames=100
)";

// A black picture of 160 x 64, the message layer's.
std::string MessagePicture() {
    const uint32_t width = 160, height = 64, row = width * 3, bytes = row * height;
    std::string bmp = "BM";
    auto u32 = [&](uint32_t v) { bmp.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { bmp.append(reinterpret_cast<const char*>(&v), 2); };
    u32(54 + bytes), u32(0), u32(54), u32(40), u32(width), u32(height), u16(1), u16(24), u32(0), u32(bytes);
    u32(0), u32(0), u32(0), u32(0);
    bmp.append(bytes, '\0');
    return bmp;
}

}  // namespace

KAVRIN_FUZZ_TARGET(message_text) {
    static const std::vector<uint8_t> pack = [] {
        auto files = fuzz::CompileTitle({{"main.ks", kSource}});
        files.emplace_back("msg.bmp", MessagePicture());
        return fuzz::PackOf(files);
    }();
    fuzz::InputReader in(data, size);
    const uint8_t switches = in.Byte(), textSize = in.Byte(), font = in.Byte();
    const int position = static_cast<int8_t>(in.Byte()) * 4;
    const std::span<const uint8_t> chars = in.Take(in.Byte());
    const std::span<const uint8_t> codes = in.Rest();
    auto engine = std::make_unique<Engine>();
    engine->platform = std::make_unique<platform::HeadlessPlatform>(platform::ScriptedInput{});
    engine->options.keepGoing = true;
    engine->options.codePage = (switches & 1) ? 932 : 936;
    engine->options.scriptArgs = {std::string(chars.begin(), chars.end()),
                                  std::string(codes.begin(), codes.end()),
                                  std::to_string(textSize),
                                  std::to_string((switches >> 1) & 1),
                                  std::to_string((switches >> 2) & 1),
                                  std::to_string(font & 7),
                                  std::to_string(position),
                                  std::to_string((switches & 8) ? 0 : 20)};
    fuzz::RunTitle(*engine, {{"data.kpf", pack}}, 24);
    return 0;
}
