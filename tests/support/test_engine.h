// Test support: headless engines, hand-assembled script code, and running the kavrin program.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "platform/headless/headless_platform.h"

namespace kavrin::test {

// A headless engine with its dispatch tables set up and the start-up thread tree, but no title.
std::unique_ptr<Engine> MakeHeadlessEngine(const std::string& inputText = "");
platform::HeadlessPlatform& Headless(Engine& engine);

// ExpressionCode records.
std::string ExprRecord(char operation, const std::string& payload);
std::string ExprInt(int64_t value);
std::string ExprText(const std::string& text);

struct Arg {
    uint8_t id = 0;
    std::string expression;
    uint8_t valueType = 1;
    uint8_t operatorCode = 0;
};

// Builds a script file's code and argument areas instruction by instruction.
class CodeAssembler {
public:
    // Appends an instruction; returns its code position.
    uint32_t Add(uint8_t command, std::initializer_list<Arg> args = {}, uint32_t line = 0);
    // An instruction with raw argument records (id, type, operator, length, offset) for jump positions.
    uint32_t AddRaw(uint8_t command, const std::vector<std::vector<uint8_t>>& records, uint32_t line = 0);
    uint32_t Position() const { return static_cast<uint32_t>(code.size()); }

    std::vector<uint8_t> code;
    std::vector<uint8_t> argData;
};

// Points a thread at assembled code (kept alive by the caller).
void LoadCode(ScriptThread& thread, const CodeAssembler& assembler, uint32_t position = 0);

// Adds a thread (leaf) or group under `group` with the given key; returns its node.
EngineNode* AddThread(EngineNode* group, const std::string& name, int64_t key, bool isGroup = false);

// Runs one frame's scheduler passes the way a frame does.
void RunPasses(Engine& engine);

// Paths of the build.
std::string SourceDir();
std::string BinaryDir();
// A fresh empty folder under the build's temporary area, this process's own for the name.
std::string MakeTempDir(const std::string& name);

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};
// A sanitizer's report ends a program with this status, which no program of ours uses for anything: a test
// that expects 1 (a title's error) then never takes a report for the error it expects.
inline constexpr int kSanitizerExitCode = 66;
// Sets up this process's environment for a program it is about to start: the sanitizers' exit status above,
// and the suppressions of the system libraries' own leaks and races, by name.
void UseSanitizerSettings();

// Runs a program of the build (kavrin, kscom, ...) with arguments; collects its output.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args, int timeoutSeconds = 120);

// The same in two steps, for a test that acts while the program runs. The program is killed by an alarm
// after the timeout.
struct RunningProgram {
    pid_t pid = -1;
    std::string outPath, errPath;
};
RunningProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            int timeoutSeconds = 120);
ProgramResult WaitForProgram(RunningProgram& running);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

}  // namespace kavrin::test
