// kscom on random source: a title of up to three script files (the input split at form feeds) compiled in
// memory. Whatever compiles without a source error is loaded in the engine (its files at start-up and every
// script by number), which must find nothing damaged in it; a limit of the engine (a huge array) may refuse it.
#include <string>
#include <vector>

#include "command_table.h"
#include "compiler.h"
#include "diagnostics.h"
#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "source.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(kscom) {
    static const kscom::CommandTable table = [] {
        std::string error;
        return *kscom::ParseCommandTable(kscom::BuiltInCommandText(), error);
    }();
    const std::string input(reinterpret_cast<const char*>(data), size);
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
            source.name = source.storedName = "file" + std::to_string(i) + ".ks";
            // kscom's default code page, which the engine's is too.
            source.lines = kscom::SplitLines(
                kscom::SourceToCodePage(texts[i], source.codePage, [&](int line, const std::string& message) {
                    diagnostics.Add(i, source.name, line, message);
                }));
            sources.push_back(std::move(source));
        }
        kscom::CompiledTitle title = kscom::CompileTitle(sources, table, diagnostics);
        if (!diagnostics.Empty()) return 0;
        files = kscom::TitleFiles(title);
    } catch (const kscom::TooManyErrors&) {
        return 0;
    }

    auto engine = fuzz::MakeEngine();
    bool damaged = false;
    engine->errors.capture = [&](int32_t number, const std::string&) {
        damaged = damaged || number == kDamagedCompiledFile || number == 900060 || number == 900090;
    };
    for (const auto& [name, bytes] : files)
        engine->files.compilerFiles.push_back({name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    if (LoadScriptFiles(*engine) == 0)
        for (uint32_t n = 0; n < engine->scripts.loaded.size(); ++n) LoadScript(*engine, n);
    if (damaged) __builtin_trap();
    return 0;
}
