// The scripted input file of a headless run (--input), read from disk as the program reads it, then played
// against a title that reads what the file can move: keys, buttons, the wheel and the mouse, menu and tray
// choices, pop-up menus, message boxes and the input box, the clipboard, dropped files, the joysticks
// (their pad buttons pressing keys), window activation, closing and quitting.
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "platform/platform.h"

using namespace kavrin;

namespace {

const char kSource[] = R"(#window 320 240 framed
int n
int answer
str text
str dropped

*SYSTEM_START
    MENU path="bar/" text="Bar" order=1 show=1 enable=1
    MENU path="bar/a" text="A" order=1 show=1 enable=1 id=5
    MENU path="bar/sub/" text="Sub" order=2 show=1 enable=1
    MENU path="bar/sub/b" text="B" order=1 show=1 enable=1 id=70000
    WINDOW no=0 menu="bar/" maxbox=1
    TRAYICON show=1 tip="tip" menu="bar/"
    LOOP 48
        n = sys.key[1] + sys.key[2] + sys.key[4] + sys.key[5] + sys.key[7] + sys.key[13] + sys.key[27]
        n = n + sys.key[37] + sys.key[38] + sys.key[65] + sys.menu_command + sys.drop_count
        IF sys.drop_count > 0
            dropped = sys.drop[sys.drop_count - 1]
        END
        IF sys.loop % 6 == 1
            POPUPMENU path="bar/" open=1
        ELSEIF sys.loop % 6 == 2
            DIALOG caption="Name" text="Your name?" inputmode=1 maxlength=12 input="x" output=text result=answer
        ELSEIF sys.loop % 6 == 3
            CLIPGET do=1 var=text
        ELSEIF sys.loop % 6 == 4
            DIALOG caption="Q" text="Save?" yesnocancel=1 result=answer
        END
        WAIT frames=1
    LOOPEND
    QUIT
)";

}  // namespace

KAVRIN_FUZZ_TARGET(input) {
    static const std::vector<uint8_t> pack = fuzz::PackOf(fuzz::CompileTitle({{"main.ks", kSource}}));
    platform::PlatformOptions options;
    options.headless = true;
    options.padKeys = true;
    // A screenshot line writes a picture wherever it names: here it drops a file of that name instead.
    std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t at = text.find("screenshot"); at != std::string::npos; at = text.find("screenshot", at))
        text.replace(at, 10, "drop");
    options.inputFile = fuzz::ScratchFile("input.txt", {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    std::string error;
    auto engine = std::make_unique<Engine>();
    engine->platform = platform::CreatePlatform(options, error);
    if (!engine->platform) return 0;  // refused with a reason, as the program refuses it
    fuzz::RunTitle(*engine, {{"data.kpf", pack}}, 60);
    return 0;
}
