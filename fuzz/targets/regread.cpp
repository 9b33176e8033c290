// REGREAD with any key and value name: the names as a script gives them (either code page, slashes or
// backslashes, any root or prefix, any bytes), looked up in the title's registry file, the value stored into
// a text and into a number. Input: a byte (bit 0: code page 932), the length of the key, the key, then the
// value name.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "platform/headless/headless_platform.h"
#include "system/registry_read.h"

using namespace kavrin;

namespace {

const char kSource[] = R"(#window 320 240 framed
str got
int n
*SYSTEM_START
    REGREAD key=sys.args[1] value=sys.args[2] var=got
    REGREAD key=sys.args[1] value=sys.args[2] var=n
    REGREAD key=sys.args[1] var=got
    QUIT
)";

// Values of every kind under a few keys, the user's classes among them.
const char kRegistry[] =
    "REGEDIT4\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Kavrin]\r\n"
    "\"Name\"=\"a\\\\b \\\"q\\\"\"\r\n"
    "@=\"default\"\r\n"
    "\"D\"=dword:0000002a\r\n"
    "\"B\"=hex:01,02,0a,ff\r\n"
    "\"S\"=hex(1):95,5c,00\r\n"
    "\"M\"=hex(7):61,00,62,00,00,00\r\n"
    "\"\x83\x65\x83\x58\x83\x67\"=\"\x93\xfa\x96\x7b\"\r\n\r\n"
    "[HKEY_CURRENT_USER\\Software\\Classes\\.kav]\r\n"
    "@=\"Kavrin.Save\"\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Kavrin\\Deep\\Deeper]\r\n"
    "\"Long\"=hex:"
    "00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f\r\n";

}  // namespace

KAVRIN_FUZZ_TARGET(regread) {
    static const std::vector<uint8_t> pack = [] {
        std::ofstream(std::filesystem::path(fuzz::TitleFolder()) / kTitleRegistryFile, std::ios::binary) << kRegistry;
        return fuzz::PackOf(fuzz::CompileTitle({{"main.ks", kSource}}));
    }();
    fuzz::InputReader in(data, size);
    const bool japanese = (in.Byte() & 1) != 0;
    const std::span<const uint8_t> key = in.Take(in.Byte());
    const std::span<const uint8_t> value = in.Rest();
    auto engine = std::make_unique<Engine>();
    engine->platform = std::make_unique<platform::HeadlessPlatform>(platform::ScriptedInput{});
    engine->options.keepGoing = true;
    engine->options.codePage = japanese ? 932 : 936;
    engine->options.scriptArgs = {std::string(key.begin(), key.end()), std::string(value.begin(), value.end())};
    fuzz::RunTitle(*engine, {{"data.kpf", pack}}, 2);
    return 0;
}
