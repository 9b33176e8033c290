// kscom in either code page with its pack output: up to three script files (the input split at form feeds,
// named in Japanese or not) compiled as `kscom --codepage N --pack` compiles them, the pack written, read back
// entry by entry (every file as it was compiled), indexed by an engine of the same code page and its title
// loaded from the pack, every script by number. Input: a byte (bit 0: code page 932, bit 1: Japanese file
// names), then the sources.
#include <string>
#include <vector>

#include "command_table.h"
#include "compiler.h"
#include "diagnostics.h"
#include "formats/pack_format.h"
#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "platform/platform.h"
#include "resource/pack_index.h"
#include "script/script_loader.h"
#include "source.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(kscom_pack) {
    static const kscom::CommandTable table = [] {
        std::string error;
        return *kscom::ParseCommandTable(kscom::BuiltInCommandText(), error);
    }();
    fuzz::InputReader in(data, size);
    const uint8_t switches = in.Byte();
    const int codePage = (switches & 1) ? 932 : 936;
    const std::span<const uint8_t> rest = in.Rest();
    const std::string input(rest.begin(), rest.end());
    std::vector<std::string> texts;
    for (size_t start = 0;;) {
        const size_t end = texts.size() < 2 ? input.find('\f', start) : std::string::npos;
        texts.push_back(input.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }

    kscom::Diagnostics diagnostics;
    std::vector<std::pair<std::string, std::string>> files;
    try {
        std::vector<kscom::SourceFile> sources;
        for (size_t i = 0; i < texts.size(); ++i) {
            kscom::SourceFile source;
            source.codePage = codePage;
            // File names as kscom stores them: UTF-8 names of the folder in code page 932.
            const std::string name = ((switches & 2) ? "場面" : "file") + std::to_string(i) + ".ks";
            source.name = name;
            source.storedName = platform::FromUtf8(name, 932);
            source.lines = kscom::SplitLines(kscom::SourceToCodePage(
                texts[i], codePage,
                [&](int line, const std::string& message) { diagnostics.Add(i, source.name, line, message); }));
            sources.push_back(std::move(source));
        }
        kscom::CompiledTitle title = kscom::CompileTitle(sources, table, diagnostics);
        if (!diagnostics.Empty()) return 0;
        files = kscom::TitleFiles(title);
    } catch (const kscom::TooManyErrors&) {
        return 0;
    }

    std::vector<PackInput> inputs;
    for (const auto& [name, bytes] : files)
        inputs.push_back({NormalisePackName(name), std::vector<uint8_t>(bytes.begin(), bytes.end())});
    std::string error;
    const std::string pack = WritePack(inputs, &error);
    if (pack.empty()) return 0;  // refused with a reason (a pack beyond 4 GiB)

    // What was packed reads back as it was compiled.
    PackReader reader;
    if (!reader.Open({reinterpret_cast<const uint8_t*>(pack.data()), pack.size()})) __builtin_trap();
    if (reader.Entries().size() != inputs.size()) __builtin_trap();
    std::vector<uint8_t> out;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (reader.Read(i, out) != EntryResult::Ok || out != inputs[i].bytes) __builtin_trap();

    auto made = fuzz::MakeEngine();
    Engine& engine = *made;
    engine.options.codePage = codePage;
    bool damaged = false;
    engine.errors.capture = [&](int32_t number, const std::string&) {
        damaged = damaged || number == kDamagedCompiledFile || number == 900060 || number == 900090;
    };
    engine.files.memoryPacks.assign(1, {"data.kpf", std::vector<uint8_t>(pack.begin(), pack.end())});
    if (IndexPacks(engine) == 0 && LoadScriptFiles(engine) == 0)
        for (uint32_t n = 0; n < engine.scripts.loaded.size(); ++n) LoadScript(engine, n);
    if (damaged) __builtin_trap();
    return 0;
}
