// What the fuzz targets share: headless engines that keep their reports to themselves, and a small title
// compiled by kscom in memory for the targets that evaluate or run script code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "resource/file_access.h"
#include "script/script_loader.h"

namespace kavrin::fuzz {

// A headless engine as a title's is before it loads anything: dispatch tables, the start-up threads and an
// active main window. Reports are counted in engine.errors and not printed (a fuzzer prints nothing per input)
// unless KAVRIN_FUZZ_REPORTS is set.
std::unique_ptr<Engine> MakeEngine();

// The fuzz title's compiled files, (name inside the title, bytes): main.ks and other.ks with variables of every
// type and shape, blocks, loops, calls and labels, and probes.ks (script 2), every control-flow command in turn.
const std::vector<std::pair<std::string, std::string>>& TitleFiles();
// The bytes of one of them ("ksbin\\ksv.kbn" and so on).
std::span<const uint8_t> TitleFile(std::string_view name);
// The title's variable file without the declarations of system variables, which cost a fresh table most of its
// time (sys.drop alone is 65536 texts).
std::span<const uint8_t> TitleVariablesWithoutSystem();
// The sources of the fuzz title, (file name, text).
std::vector<std::pair<std::string, std::string>> TitleSources();

// MakeEngine with the fuzz title in its in-memory files, loaded, and "SYSTEM" at SYSTEM_START.
std::unique_ptr<Engine> MakeEngineWithTitle();
inline constexpr uint16_t kProbeScript = 2;

// Loads the fuzz title into `engine` step by step as a start does, with `bytes` in place of one compiled file.
// False when a step refused its file (after a report).
bool LoadTitleWith(Engine& engine, CompiledFile file, std::span<const uint8_t> bytes);
// What a title that loaded goes on to do with its files: start SYSTEM, load every script anew (labels resolved,
// file variables declared) and look labels up.
void UseLoadedTitle(Engine& engine);

// The code positions of the instructions of probes.ks (loaded into the engine when it is not yet).
std::vector<uint32_t> ProbePositions(Engine& engine);
// Runs the instruction at `at` of probes.ks on `thread` as the scheduler would, wherever the thread was.
void RunProbe(Engine& engine, ScriptThread& thread, uint32_t at);

// The compiled files of a title made of `sources` (file name, text), compiled by kscom's compiler; aborts when
// they do not compile (a target's own title is part of the target).
std::vector<std::pair<std::string, std::string>> CompileTitle(const std::vector<std::pair<std::string, std::string>>& sources);
// A pack of `files` (name inside the title, bytes) as kspack makes it.
std::vector<uint8_t> PackOf(const std::vector<std::pair<std::string, std::string>>& files);
// A folder of this process, empty but for what targets put there: the title folder of the titles RunTitle plays
// (files on disk for the commands that read them).
const std::string& TitleFolder();
// Writes `bytes` to a file of this process's scratch folder named `name` (the same file for the same name,
// rewritten each time); returns its path. For the parsers that read what a path names.
const std::string& ScratchFile(std::string_view name, std::span<const uint8_t> bytes);

// Plays a title as `kavrin --headless --frames FRAMES` does, in process: `engine` (fresh, its platform and
// options set) gets `packs` as the title's packs (none: those it finds, as the program does) and TitleFolder()
// as its folder (and its program's path when it has none), starts, runs its frames and ends. Returns what the
// start returned (0 started).
int RunTitle(Engine& engine, std::vector<MemoryFile> packs, int64_t frames);

// Forgets the reports and the end request of the last input, so that one engine can take the next one.
void ForgetReports(Engine& engine);

// Takes input bytes from the front: numbers that choose what a target does, then the rest as the data.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : bytes_(data, size) {}
    uint8_t Byte() { return bytes_.empty() ? 0 : Take(1)[0]; }
    std::span<const uint8_t> Take(size_t count) {
        const size_t n = count < bytes_.size() ? count : bytes_.size();
        std::span<const uint8_t> taken = bytes_.first(n);
        bytes_ = bytes_.subspan(n);
        return taken;
    }
    std::span<const uint8_t> Rest() { return Take(bytes_.size()); }
    size_t Left() const { return bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
};

}  // namespace kavrin::fuzz
