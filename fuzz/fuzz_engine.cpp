/*
 * Builds what the fuzz targets share: a three-script title compiled once per process by kscom from
 * the sources below, headless engines whose reports go to a capture hook, and helpers that load,
 * run or pack that title. TitleFiles compiles lazily through Compile and CompileTitle and caches
 * the result. TitleFile, TitleVariablesWithoutSystem, MakeEngineWithTitle, LoadTitleWith and
 * PackOf all read from that cache. The probe helpers walk probes.ks one instruction at a time and
 * dispatch a single instruction straight onto a given thread. RunTitle, TitleFolder and
 * ScratchFile share one folder per process under the temporary folder, which is removed at exit.
 */
#include "fuzz_engine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "command_table.h"
#include "compiler.h"
#include "core/main_loop.h"
#include "formats/expression_code.h"
#include "formats/pack_format.h"
#include "platform/headless/headless_platform.h"
#include "script/scheduler.h"
#include "script/script_loader.h"
#include "script/variables.h"
#include "source.h"

namespace kavrin::fuzz {

namespace {

// Variables 1000 on, in order of declaration; main.ks has script number 0, other.ks 1.
const char kMainSource[] = R"(; The fuzz title: every variable type and shape, and labels inside blocks, loops and calls.
int n = 7
int grid[3][4]
int cube[2][3][2]
real r = 2.5
real reals[5] = 0.25
str s = "text"
str texts[4] = "x"
int wide[2][2][2][2][2][2][2][2]
local int mine = 1

*SYSTEM_START
    grid[2][3] = n * 2
    texts[1] = s + #n
    LOOP 3
        IF n > 5
            n -= 1
*in_block
            LOOPCONTINUE
        ELSEIF n == 5
            BREAK
        ELSE
            LOOP 2
*in_loop
                LOOPBREAK 2
            LOOPEND
        END
    LOOPEND
    GOSUB *callee(1, 2.5, "three")
    GOSUB *away
    WAIT frames=1
    QUIT
*callee
    LOOP 2
        IF sys.param_int[1] == 1
            RETURN(sys.param_int[1] + 1, sys.param_real[2], sys.param_str[3] + "!")
        END
    LOOPEND
    RETURN
)";

// other.ks is script 1. Its label *away is the target of main.ks's GOSUB *away, and its
// *away_inside, a label inside a loop, is the target of probes.ks's GOTO *away_inside.
const char kOtherSource[] = R"(local real theirs = 1.5
*away
    IF theirs > 1
        LOOP 1
*away_inside
            theirs -= 1
        LOOPEND
    END
    RETURN
)";

// Control-flow commands one after the other, for the snapshot target, which runs them in any order on a
// restored thread.
const char kProbeSource[] = R"(*probes
    LOOP 3
        IF n > 100
            LOOP 2
                IF n > 200
                    BREAK
                    BREAK 2
                    CONTINUE
                    CONTINUE 2
                    LOOPBREAK
                    LOOPBREAK 2
                    LOOPCONTINUE
                    LOOPCONTINUE 2
                ELSEIF n == 0
                    n = 1
                ELSE
                    n = 2
                END
            LOOPEND
        END
    LOOPEND
    LOOP -1
    LOOPEND
    LOOP 0
    LOOPEND
    GOSUB *callee(5)
    GOTO *in_loop
    GOTO *away_inside
    THREADINFO var=s snapshot
    THREADINFO var=n blockdepth
    RETURN
    RETURN(1, 2.5, "x")
)";

// Called from TitleFiles' static initialiser, so the compiler runs at most once per process.
std::vector<std::pair<std::string, std::string>> Compile() { return CompileTitle(TitleSources()); }

// Reports are counted and kept to themselves; KAVRIN_FUZZ_REPORTS=1 prints them after all, to see what an
// input does.
void KeepReports(Engine& engine) {
    // The environment is read once, on the first call. A later change to the variable has no
    // effect.
    static const bool print = std::getenv("KAVRIN_FUZZ_REPORTS") != nullptr;
    // The hook replaces printing. When print is false it does nothing with the line.
    engine.errors.capture = [](int32_t number, const std::string& line) {
        if (print) std::fprintf(stderr, "report %06d: %s\n", number, line.c_str());
    };
}

}  // namespace

std::vector<std::pair<std::string, std::string>> CompileTitle(const std::vector<std::pair<std::string, std::string>>& texts) {
    std::string error;
    // A bad built-in command table, or any diagnostic from the compiler, aborts the process. The
    // title is fixed by this code, so a failure here means the target itself is broken.
    auto table = kscom::ParseCommandTable(kscom::BuiltInCommandText(), error);
    if (!table) {
        std::fprintf(stderr, "fuzz title: command table: %s\n", error.c_str());
        std::abort();
    }
    kscom::Diagnostics diagnostics;
    std::vector<kscom::SourceFile> sources;
    // Each text's name serves as both its name and its stored name. Its lines are split with
    // kscom's own splitter.
    for (const auto& [name, text] : texts) {
        kscom::SourceFile source;
        source.name = source.storedName = name;
        source.lines = kscom::SplitLines(text);
        sources.push_back(std::move(source));
    }
    kscom::CompiledTitle title = kscom::CompileTitle(sources, *table, diagnostics);
    if (!diagnostics.Empty()) {
        diagnostics.Print(std::cerr);
        std::abort();
    }
    return kscom::TitleFiles(title);
}

std::vector<std::pair<std::string, std::string>> TitleSources() {
    return {{"main.ks", kMainSource}, {"other.ks", kOtherSource}, {"probes.ks", kProbeSource}};
}

// Built once: the compiled variable file is parsed, every declaration numbered below
// kSystemVariableCount is erased, and the result is written back. The returned span points into
// the static string, so it stays valid for the life of the process.
std::span<const uint8_t> TitleVariablesWithoutSystem() {
    static const std::string bytes = [] {
        formats::VariableFile file;
        formats::ReadVariableFile(TitleFile(formats::kVariableFileName), file);
        std::erase_if(file.entries, [](const formats::VariableDeclaration& d) { return d.number < kSystemVariableCount; });
        return formats::WriteVariableFile(file);
    }();
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

std::unique_ptr<Engine> MakeEngine() {
    auto engine = std::make_unique<Engine>();
    // Uses a headless platform with empty scripted input, so no input events are queued.
    engine->platform = std::make_unique<platform::HeadlessPlatform>(platform::ScriptedInput{});
    engine->options.headless = true;
    KeepReports(*engine);
    SetUpDispatchTables(*engine);
    CreateStartupThreads(*engine);
    // The main window is marked active after the start-up threads are created.
    engine->windows[0].active = 1;
    return engine;
}

const std::vector<std::pair<std::string, std::string>>& TitleFiles() {
    // A function-local static: the first call compiles the title (and may abort), and later calls
    // return the cached vector.
    static const std::vector<std::pair<std::string, std::string>> files = Compile();
    return files;
}

// A linear search for an exact name match. A name the title lacks aborts the process instead of
// returning an empty span.
std::span<const uint8_t> TitleFile(std::string_view name) {
    for (const auto& [fileName, bytes] : TitleFiles())
        if (fileName == name) return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    std::fprintf(stderr, "fuzz title: no file %.*s\n", static_cast<int>(name.size()), name.data());
    std::abort();
}

// Copies every compiled file into the engine's in-memory files, then loads the scripts and starts
// SYSTEM. If either step returns nonzero, the process aborts and prints engine.errors.lastNumber.
std::unique_ptr<Engine> MakeEngineWithTitle() {
    auto engine = MakeEngine();
    for (const auto& [name, bytes] : TitleFiles())
        engine->files.compilerFiles.push_back({name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    if (LoadScriptFiles(*engine) != 0 || StartSystemThread(*engine) != 0) {
        std::fprintf(stderr, "fuzz title: does not load (error %d)\n", engine->errors.lastNumber);
        std::abort();
    }
    return engine;
}

// The script files, those whose names begin with "ksbin\\kst0", are pushed before any step so that
// later lazy loads can find them. kSteps gives the load order. Only the step equal to `file` gets
// `bytes`. For example, with file == Labels, the first five steps load the title's own files and
// the label table gets the fuzz bytes. Loading stops at the first refusal.
bool LoadTitleWith(Engine& engine, CompiledFile file, std::span<const uint8_t> bytes) {
    static const std::pair<CompiledFile, const char*> kSteps[] = {
        {CompiledFile::ErrorMessages, formats::kErrorMessagesName}, {CompiledFile::CommandTable, formats::kCommandTableName},
        {CompiledFile::Summary, formats::kSummaryName},             {CompiledFile::ScriptList, formats::kScriptListName},
        {CompiledFile::Variables, formats::kVariableFileName},      {CompiledFile::Labels, formats::kLabelTableName},
    };
    // Script files are read from the in-memory files when a label or a jump asks for them.
    for (const auto& [name, fileBytes] : TitleFiles())
        if (name.rfind("ksbin\\kst0", 0) == 0)
            engine.files.compilerFiles.push_back({name, std::vector<uint8_t>(fileBytes.begin(), fileBytes.end())});
    for (const auto& [step, name] : kSteps)
        if (LoadCompiledFile(engine, step, step == file ? bytes : TitleFile(name)) != 0) return false;
    return true;
}

void UseLoadedTitle(Engine& engine) {
    // Every slot is reset to an empty LoadedScript so that each LoadScript below reloads its
    // script from the files. Return values here are ignored.
    for (LoadedScript& script : engine.scripts.loaded) script = LoadedScript{};
    StartSystemThread(engine);
    for (uint32_t n = 0; n < engine.scripts.loaded.size(); ++n) LoadScript(engine, n);
    // "nowhere" is declared in none of the sources, so the lookup's not-found path runs as well.
    for (const char* label : {"SYSTEM_START", "in_block", "in_loop", "away_inside", "nowhere"}) FindLabel(engine, label);
}

std::vector<uint32_t> ProbePositions(Engine& engine) {
    LoadScript(engine, kProbeScript);
    std::vector<uint32_t> positions;
    const LoadedScript& script = engine.scripts.loaded.at(kProbeScript);
    // Each instruction starts with a header whose byte 1 is its argument count, so its length is
    // kInstructionHeaderSize + kArgumentRecordSize × count. For example, a count of 2 moves `at`
    // by the header size plus two records. A message-wait instruction instead has the fixed length
    // kMessageWaitSize. The walk stops when fewer bytes than a header remain.
    for (size_t at = 0; at + expr::kInstructionHeaderSize <= script.code.size();) {
        positions.push_back(static_cast<uint32_t>(at));
        at += script.code[at] == expr::kMessageWaitCommand
                  ? expr::kMessageWaitSize
                  : expr::kInstructionHeaderSize + expr::kArgumentRecordSize * script.code[at + 1];
    }
    return positions;
}

// `at` should be a position returned by ProbePositions, so that bytes at to at+5 form a header.
// The thread's own code, script and position are overwritten.
void RunProbe(Engine& engine, ScriptThread& thread, uint32_t at) {
    const LoadedScript& script = engine.scripts.loaded.at(kProbeScript);
    thread.code = script.code.data();
    thread.codeSize = static_cast<uint32_t>(script.code.size());
    thread.argData = script.argData.data();
    thread.argSize = static_cast<uint32_t>(script.argData.size());
    thread.scriptNumber = kProbeScript;
    // The position is set just past the header, where the instruction's arguments begin.
    thread.position = at + static_cast<uint32_t>(expr::kInstructionHeaderSize);
    // Bytes 2 to 5 of the header are read as a little-endian 32-bit value.
    thread.currentField = static_cast<uint32_t>(script.code[at + 2]) | static_cast<uint32_t>(script.code[at + 3]) << 8 |
                          static_cast<uint32_t>(script.code[at + 4]) << 16 | static_cast<uint32_t>(script.code[at + 5]) << 24;
    engine.currentThread = &thread;
    engine.currentThreadNode = thread.node;
    engine.currentOpcode = script.code[at];
    engine.currentArgCount = script.code[at + 1];
    // The opcode's handler is called directly from dispatch table 1, with no scheduler loop around
    // it.
    engine.dispatch[1][engine.currentOpcode](engine);
}

std::vector<uint8_t> PackOf(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<PackInput> inputs;
    for (const auto& [name, bytes] : files) inputs.push_back({name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
    std::string error;
    // WritePack reports failure with an empty string and fills `error`.
    const std::string pack = WritePack(inputs, &error);
    if (pack.empty()) {
        std::fprintf(stderr, "fuzz title: cannot pack: %s\n", error.c_str());
        std::abort();
    }
    return std::vector<uint8_t>(pack.begin(), pack.end());
}

namespace {

// This process's folder under the temporary folder: its title folder and its scratch files, gone at the exit.
const std::filesystem::path& ProcessFolder() {
    // The folder name includes the process id, so fuzz processes running side by side do not share
    // files. The error_code overloads keep a failure from throwing.
    static const std::filesystem::path folder = [] {
        std::error_code error;
        auto path = std::filesystem::temp_directory_path(error) / ("kavrin-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path, error);
        // Registered inside the static initialiser, so the handler is registered once. When it
        // runs, it calls ProcessFolder again and gets the path that was already built.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ProcessFolder(), ignored);
        });
        return path;
    }();
    return folder;
}

}  // namespace

const std::string& TitleFolder() {
    static const std::string folder = [] {
        std::error_code error;
        std::filesystem::create_directories(ProcessFolder() / "title", error);
        // The trailing "/" matters because exeDir is joined to names by concatenation, as RunTitle
        // does with exeDir + "kavrin".
        return (ProcessFolder() / "title").string() + "/";
    }();
    return folder;
}

const std::string& ScratchFile(std::string_view name, std::span<const uint8_t> bytes) {
    // std::less<> lets find take the string_view directly. Map nodes never move, so the returned
    // reference stays valid across later calls.
    static std::map<std::string, std::string, std::less<>> paths;
    auto found = paths.find(name);
    if (found == paths.end()) {
        std::error_code error;
        const auto folder = ProcessFolder() / "scratch";
        std::filesystem::create_directories(folder, error);
        found = paths.emplace(std::string(name), (folder / std::string(name)).string()).first;
    }
    // The file is truncated and rewritten on every call, even for a name seen before.
    std::ofstream out(found->second, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return found->second;
}

int RunTitle(Engine& engine, std::vector<MemoryFile> packs, int64_t frames) {
    engine.options.headless = true;
    engine.options.frames = frames;
    engine.files.memoryPacks = std::move(packs);
    engine.paths.exeDir = TitleFolder();
    // A program path the caller already set is kept.
    if (engine.paths.exePath.empty()) engine.paths.exePath = engine.paths.exeDir + "kavrin";
    KeepReports(engine);
    const int started = InitialiseEngine(engine);
    // The main loop runs only when the start returned 0, but ShutdownEngine runs in every case.
    if (started == 0) RunMainLoop(engine);
    ShutdownEngine(engine);
    return started;
}

// Clears only these three flags. Every other piece of engine state carries over to the next input.
void ForgetReports(Engine& engine) {
    engine.run.quitRequested = false;
    engine.errors.fatalReported = false;
    engine.errors.dialogShown = false;
}

}  // namespace kavrin::fuzz
