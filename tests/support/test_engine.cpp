/*
 * Sets up engines and script code for tests that run without a window, and runs the build's
 * programs as child processes. A headless engine gets its scripted input parsed, then its dispatch
 * tables and start-up threads. CodeAssembler fills a code area and an argument area, LoadCode
 * points a thread at them, and RunPasses runs the scheduler as a frame would. StartProgram forks a
 * child that sends its output to files and execs the program. WaitForProgram reaps that child,
 * reads its files and removes them.
 */
#include "support/test_engine.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats/byte_reader.h"
#include "script/scheduler.h"

namespace kavrin::test {

std::unique_ptr<Engine> MakeHeadlessEngine(const std::string& inputText) {
    auto engine = std::make_unique<Engine>();
    platform::ScriptedInput input;
    std::string error;
    // Input text that does not parse throws, carrying the parser's message.
    if (!platform::ParseScriptedInput(inputText, input, error)) throw std::runtime_error(error);
    engine->platform = std::make_unique<platform::HeadlessPlatform>(std::move(input));
    engine->options.headless = true;
    SetUpDispatchTables(*engine);
    CreateStartupThreads(*engine);
    // Window 0 starts out active.
    engine->windows[0].active = 1;
    return engine;
}

platform::HeadlessPlatform& Headless(Engine& engine) {
    // Valid only for engines whose platform is a HeadlessPlatform, such as those
    // MakeHeadlessEngine makes.
    return static_cast<platform::HeadlessPlatform&>(*engine.platform);
}

// A record is the operation byte, the payload length as 16 bits, then the payload.
std::string ExprRecord(char operation, const std::string& payload) {
    ByteWriter w;
    w.U8(static_cast<uint8_t>(operation));
    w.U16(static_cast<uint16_t>(payload.size()));
    w.Text(payload);
    return w.Buffer();
}

std::string ExprInt(int64_t value) {
    ByteWriter w;
    w.I64(value);
    return ExprRecord('L', w.Buffer());
}

// The text is wrapped in double quotes.
std::string ExprText(const std::string& text) { return ExprRecord('M', "\"" + text + "\""); }

// Each argument becomes a record: id, a zero byte, value type, operator, then the expression's
// length and its offset in argData. The offset is taken before the expression is appended, so a
// first 5-byte expression sits at 0 and the next one at 5.
uint32_t CodeAssembler::Add(uint8_t command, std::initializer_list<Arg> args, uint32_t line) {
    std::vector<std::vector<uint8_t>> records;
    for (const Arg& a : args) {
        ByteWriter r;
        r.U8(a.id);
        r.U8(0);
        r.U8(a.valueType);
        r.U8(a.operatorCode);
        r.U32(static_cast<uint32_t>(a.expression.size()));
        r.U32(static_cast<uint32_t>(argData.size()));
        argData.insert(argData.end(), a.expression.begin(), a.expression.end());
        records.emplace_back(r.Buffer().begin(), r.Buffer().end());
    }
    return AddRaw(command, records, line);
}

uint32_t CodeAssembler::AddRaw(uint8_t command, const std::vector<std::vector<uint8_t>>& records, uint32_t line) {
    // The position is taken before appending, so it is where this instruction starts.
    uint32_t at = Position();
    ByteWriter w;
    w.U8(command);
    // An instruction is its command, the number of records, the source line, then the records.
    w.U8(static_cast<uint8_t>(records.size()));
    w.U32(line);
    for (const auto& r : records) w.Bytes(r.data(), r.size());
    code.insert(code.end(), w.Buffer().begin(), w.Buffer().end());
    return at;
}

void LoadCode(ScriptThread& thread, const CodeAssembler& assembler, uint32_t position) {
    // The thread keeps raw pointers into the assembler's vectors; a later Add may reallocate them,
    // so load only after assembling.
    thread.code = assembler.code.data();
    thread.codeSize = static_cast<uint32_t>(assembler.code.size());
    thread.argData = assembler.argData.data();
    thread.argSize = static_cast<uint32_t>(assembler.argData.size());
    thread.position = position;
}

EngineNode* AddThread(EngineNode* group, const std::string& name, int64_t key, bool isGroup) {
    auto* node = new EngineNode;
    // Kind 1 marks a group, 0 a leaf thread.
    node->kind = isGroup ? 1 : 0;
    node->SetName(name);
    CreateThreadRecord(node);
    InsertChild(group, node, key);
    return node;
}

void RunPasses(Engine& engine) {
    // Passes repeat while one asks for another and no quit was requested, and each pass bumps
    // framePass. Only after the last pass is the current thread cleared and retired nodes
    // released.
    do {
        engine.run.rerunPass = false;
        ++engine.run.framePass;
        RunThreads(engine, &engine.threadRoot);
    } while (engine.run.rerunPass && !engine.run.quitRequested);
    engine.currentThread = nullptr;
    engine.currentThreadNode = nullptr;
    ReleaseRetiredNodes(engine);
}

std::string SourceDir() { return KAVRIN_SOURCE_DIR; }
std::string BinaryDir() { return KAVRIN_BINARY_DIR; }

namespace {
std::filesystem::path ProcessTempDir() {
    return std::filesystem::path(BinaryDir()) / "test-tmp" / std::to_string(getpid());
}
}  // namespace

std::string MakeTempDir(const std::string& name) {
    // Under a folder of this process, removed when it exits: ctest runs tests in parallel, each in its own
    // process, and two of them may ask for the same name.
    static const pid_t owner = [] {
        // The exit handler is registered once, when the first call initialises `owner`; it removes
        // this process's whole folder.
        std::atexit([] {
            if (getpid() != owner) return;  // a forked child leaving by exit()
            std::error_code ignored;
            std::filesystem::remove_all(ProcessTempDir(), ignored);
        });
        return getpid();
    }();
    std::filesystem::path dir = ProcessTempDir() / name;
    // Emptied first, so asking for a name again within one process gives an empty folder.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

namespace {
// Settings that come first, so that the ones of whoever runs the tests, after them, win.
void PrependSettings(const char* variable, const std::string& settings) {
    const char* given = std::getenv(variable);
    // An unset or empty variable gets ours alone; otherwise theirs follows ours after a colon.
    const std::string value = given && *given ? settings + ":" + given : settings;
    ::setenv(variable, value.c_str(), 1);
}
}  // namespace

// This changes the calling process's environment; StartProgram calls it in the child just before
// execv, so the test process keeps its own.
void UseSanitizerSettings() {
    const std::string tests = SourceDir() + "/tests/";
    PrependSettings("ASAN_OPTIONS", "exitcode=" + std::to_string(kSanitizerExitCode));
    PrependSettings("LSAN_OPTIONS", "exitcode=" + std::to_string(kSanitizerExitCode) + ":suppressions=" + tests +
                                        "lsan_suppressions.txt:print_suppressions=0");
    PrependSettings("UBSAN_OPTIONS", "exitcode=" + std::to_string(kSanitizerExitCode) + ":print_stacktrace=1");
    PrependSettings("TSAN_OPTIONS", "exitcode=" + std::to_string(kSanitizerExitCode) + ":suppressions=" + tests +
                                        "tsan_suppressions.txt");
}

RunningProgram StartProgram(const std::string& program, const std::vector<std::string>& args, int timeoutSeconds) {
    static int counter = 0;
    // The process id and a per-process counter keep apart the output files of parallel tests and
    // of repeated calls.
    std::string base = BinaryDir() + "/test-tmp/run-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    std::filesystem::create_directories(BinaryDir() + "/test-tmp");
    RunningProgram running;
    running.outPath = base + ".out";
    running.errPath = base + ".err";
    running.pid = fork();
    if (running.pid == 0) {
        std::vector<char*> argv;
        // A bare program name is taken from the build folder; a name with a slash is used as
        // given.
        std::string path = program.find('/') == std::string::npos ? BinaryDir() + "/" + program : program;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // A failed redirect or exec leaves through _exit with 127, so the child runs none of the
        // test process's atexit handlers.
        if (!freopen(running.outPath.c_str(), "wb", stdout) || !freopen(running.errPath.c_str(), "wb", stderr))
            _exit(127);
        UseSanitizerSettings();
        // The alarm survives execv; when it fires, SIGALRM ends the program, and WaitForProgram
        // reports 128 plus that signal's number.
        alarm(static_cast<unsigned>(timeoutSeconds));
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    return running;
}

ProgramResult WaitForProgram(RunningProgram& running) {
    ProgramResult result;
    // A failed fork leaves pid -1, and the result keeps status -1 with empty output.
    if (running.pid <= 0) return result;
    int status = 0;
    waitpid(running.pid, &status, 0);
    // The pid is reset, so a second wait returns the default result.
    running.pid = -1;
    // The exit status as given, or 128 plus the signal number, as a shell reports it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(running.outPath);
    result.err = ReadFile(running.errPath);
    std::remove(running.outPath.c_str());
    std::remove(running.errPath.c_str());
    return result;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args, int timeoutSeconds) {
    RunningProgram running = StartProgram(program, args, timeoutSeconds);
    return WaitForProgram(running);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // Parent folders are created first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace kavrin::test
