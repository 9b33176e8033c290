// fuzz_seeds CORPUS_DIR: writes the seeds of the fuzz targets whose inputs are our own formats, made with our
// own writers, kscom and the engine: compiled files, packs, expressions and argument records taken from compiled
// scripts, and snapshots of a thread taken as it runs the probes. (fuzz/make-seeds adds the pictures.)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_table.h"
#include "compiler.h"
#include "formats/expression_code.h"
#include "formats/pack_format.h"
#include "formats/save_format.h"
#include "fuzz_engine.h"
#include "script/node.h"
#include "script/variables.h"
#include "script/thread_snapshot.h"
#include "source.h"

using namespace kavrin;
namespace fs = std::filesystem;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

fs::path gCorpus;

void Put(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(gCorpus / target);
    std::ofstream out(gCorpus / target / name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A title folder's sources (sorted, as kscom takes them) compiled in memory.
Files CompileFolder(const fs::path& folder, std::string& joined) {
    std::string error;
    static const auto table = kscom::ParseCommandTable(kscom::BuiltInCommandText(), error);
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".ks") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<kscom::SourceFile> sources;
    for (const auto& path : paths) {
        const std::string text = ReadText(path);
        joined += (joined.empty() ? "" : "\f") + text;
        kscom::SourceFile source;
        source.name = source.storedName = path.filename().string();
        source.lines = kscom::SplitLines(text);
        sources.push_back(std::move(source));
    }
    kscom::Diagnostics diagnostics;
    kscom::CompiledTitle title = kscom::CompileTitle(sources, *table, diagnostics);
    if (!diagnostics.Empty()) {
        std::fprintf(stderr, "fuzz_seeds: %s does not compile\n", folder.string().c_str());
        std::exit(1);
    }
    return kscom::TitleFiles(title);
}

std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::string Text(std::span<const uint8_t> b) { return std::string(b.begin(), b.end()); }

void CompiledFileSeeds(const std::string& tag, const Files& files) {
    const std::pair<const char*, const char*> kTargets[] = {
        {"ksbin\\kse.kbn", "ksbin_errors"},    {"ksbin\\ksc.kbn", "ksbin_commands"},
        {"ksbin\\kst.kbn", "ksbin_summary"},   {"ksbin\\kst_list.kbn", "ksbin_list"},
        {"ksbin\\ksv.kbn", "ksbin_variables"}, {"ksbin\\ksl.kbn", "ksbin_labels"},
    };
    for (const auto& [name, bytes] : files) {
        for (const auto& [file, target] : kTargets)
            if (name == file) Put(target, tag, bytes);
        // Declarations without the system variables, which take most of the time of a load.
        if (name == "ksbin\\ksv.kbn") {
            formats::VariableFile variables;
            formats::ReadVariableFile(Bytes(bytes), variables);
            std::erase_if(variables.entries, [](const auto& d) { return d.number < kSystemVariableCount; });
            Put("ksbin_variables", tag + "-no-system", formats::WriteVariableFile(variables));
        }
        // ksbin_code: the script's number (its low bit) in front.
        if (name == "ksbin\\kst00000.kbn") Put("ksbin_code", tag + "-0", std::string(1, '\0') + bytes);
        if (name == "ksbin\\kst00001.kbn") Put("ksbin_code", tag + "-1", std::string(1, '\1') + bytes);
    }
}

void PackSeeds(const Files& files) {
    std::vector<PackInput> inputs;
    for (const auto& [name, bytes] : files) inputs.push_back({NormalisePackName(name), {bytes.begin(), bytes.end()}});
    Put("pack_index", "compiled-title", WritePack(inputs));

    // Stored entries, one of them damaged in a way its recovery record repairs, beside a zlib entry.
    PackWriter writer;
    const std::string text(3000, 'k');
    writer.Add("plain.txt", Bytes(text), false);
    writer.Add("folder\\picture.bmp", Bytes(std::string(1500, '\x42')), false);
    writer.Add("packed.txt", Bytes(text + "packed"), true);
    std::string pack;
    writer.Finish(pack);
    Put("pack_index", "stored-and-packed", pack);
    PackReader reader;
    reader.Open(Bytes(pack));
    pack[reader.Entries()[0].offset + 100] ^= 0x20;
    Put("pack_index", "repairable", pack);
}

// The argument records of every instruction of the compiled scripts, and the expressions they hold.
void CodeSeeds(const Files& files) {
    std::set<std::string> expressions;
    std::set<uint8_t> commands;
    int argumentSeeds = 0;
    for (const auto& [name, bytes] : files) {
        if (name.rfind("ksbin\\kst0", 0) != 0) continue;
        formats::ScriptCodeFile code;
        if (formats::ReadScriptCode(Bytes(bytes), MakeScriptKey(), code)) continue;
        for (size_t at = 0; at + expr::kInstructionHeaderSize <= code.code.size();) {
            const uint8_t command = code.code[at], count = code.code[at + 1];
            if (command == expr::kMessageWaitCommand) {
                at += expr::kMessageWaitSize;
                continue;
            }
            const size_t records = at + expr::kInstructionHeaderSize;
            for (uint8_t i = 0; i < count; ++i) {
                const auto r = expr::DecodeArgumentRecord(std::span(code.code).subspan(records + 12 * i, 12));
                if (r.length > 0 && r.offset <= code.argData.size() && r.length <= code.argData.size() - r.offset)
                    expressions.insert(Text(std::span(code.argData).subspan(r.offset, r.length)));
            }
            if (commands.insert(command).second && argumentSeeds < 32) {
                std::string seed{static_cast<char>(command), static_cast<char>(count), command == 25 ? '\1' : '\0'};
                seed += Text(std::span(code.code).subspan(records, 12u * count)) + Text(code.argData);
                Put("arguments", "command-" + std::to_string(command), seed);
                ++argumentSeeds;
            }
            at = records + 12u * count;
        }
    }
    int n = 0;
    for (const std::string& e : expressions) {
        if (n >= 40) break;
        // Entry points in turn; every fourth read as an output reference.
        const char choice = static_cast<char>((n % 7) | (n % 4 == 3 ? 0x80 : 0));
        Put("expression", "expression-" + std::to_string(n++), std::string(1, choice) + e);
    }
}

// Snapshots of SYSTEM after each probe in order, the one of the review whose saved depth was forged, and a few
// with probes to run after the restore.
void SnapshotSeeds() {
    auto engine = fuzz::MakeEngineWithTitle();
    const std::vector<uint32_t> probes = fuzz::ProbePositions(*engine);
    ScriptThread* system = FindChild(*engine, &engine->threadRoot, "SYSTEM", 0)->As<ScriptThread>();
    std::set<std::string> taken;
    for (uint32_t at : probes) {
        fuzz::RunProbe(*engine, *system, at);
        fuzz::ForgetReports(*engine);
        taken.insert(WriteThreadSnapshot(*engine, *system));
    }
    int n = 0;
    for (const std::string& text : taken) {
        Put("snapshot", "taken-" + std::to_string(n), std::string(1, '\0') + text);
        if (n % 3 == 0) Put("snapshot", "taken-probes-" + std::to_string(n), std::string("\3\5\x0b\x0e") + text);
        ++n;
    }
    // An IF inside a LOOP inside an IF, as the review's worker took it; then its outer block's saved loop depth
    // changed from "a" to "m".
    system->control = ControlState{};
    system->control.blockDepth = 2;
    system->control.blockSavedLoopDepth = {0, 1};
    system->control.loopDepth = 1;
    system->control.loopSavedBlockDepth[0] = 1;
    std::string forged = WriteThreadSnapshot(*engine, *system);
    forged[10] = 'm';
    // Then BREAK 2 (the second BREAK of probes.ks) and a LOOP.
    const LoadedScript& script = engine->scripts.loaded[fuzz::kProbeScript];
    char breakTwo = 0, loop = 0;
    int breaks = 0;
    for (size_t i = 0; i < probes.size(); ++i) {
        const uint8_t command = script.code[probes[i]];
        if (command == 28 && ++breaks == 2) breakTwo = static_cast<char>(i);
        if (command == 37 && loop == 0) loop = static_cast<char>(i);
    }
    Put("snapshot", "forged-depth", std::string{'\2', breakTwo, loop} + forged);
}

// Save files as SAVE writes them: a whole integer array, one string element and a small picture; then the same
// file with one slot written again in place.
void SaveSeeds() {
    auto body = [](uint8_t kind, const std::string& payload) {
        std::vector<uint8_t> out;
        BuildSaveRecordBody(kind, Bytes(payload), kSaveBodyHeadSize + payload.size(), out);
        return out;
    };
    ByteWriter integers;
    const int32_t dims[] = {2, 3};
    size_t at = BeginSavedVariable(integers, kTypeInteger, dims);
    for (int64_t i = 0; i < 6; ++i) integers.I64(i * 1000 - 1);
    EndSavedVariable(integers, at);
    ByteWriter text;
    at = BeginSavedVariable(text, kTypeString, {});
    WriteSavedText(text, "saved text");
    EndSavedVariable(text, at);
    ByteWriter picture;
    std::array<uint8_t, kImageStateSize> state{};
    state[kImageStateWidth] = 2;
    state[kImageStateHeight] = 2;
    state[kImageStateDepth] = 32;
    const std::string pixels(16, '\x7f');
    WriteSavedImage(picture, state, Bytes(pixels));

    PendingSaveRecords pending;
    pending[0] = body(kSaveItemVariable, integers.Buffer());
    pending[6] = body(kSaveItemVariable, text.Buffer());
    pending[1023] = body(kSaveItemImage, picture.Buffer());
    std::vector<uint8_t> file;
    ComposeSaveFile(nullptr, pending, file);
    Put("save", "three-slots", Text(file));
    PendingSaveRecords again;
    again[6] = body(kSaveItemVariable, integers.Buffer());
    std::vector<uint8_t> rewritten;
    ComposeSaveFile(&file, again, rewritten);
    Put("save", "slot-rewritten", Text(rewritten));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds CORPUS_DIR SOURCE_DIR\n");
        return 2;
    }
    gCorpus = argv[1];
    const fs::path source = argv[2];
    CompiledFileSeeds("fuzz-title", fuzz::TitleFiles());
    std::string tour;
    const Files tourFiles = CompileFolder(source / "tests/titles/language_tour", tour);
    CompiledFileSeeds("language-tour", tourFiles);
    std::string twoFiles;
    CompileFolder(source / "tests/titles/goto_other_file", twoFiles);
    PackSeeds(tourFiles);
    CodeSeeds(fuzz::TitleFiles());
    CodeSeeds(tourFiles);
    SnapshotSeeds();
    SaveSeeds();
    Put("kscom", "language-tour", tour);
    Put("kscom", "two-files", twoFiles);
    for (const auto& [name, text] : fuzz::TitleSources()) Put("kscom", "fuzz-title-" + name, text);
    return 0;
}
