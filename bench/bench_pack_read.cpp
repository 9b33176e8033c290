// Whole-file reads from a pack of many small files against the same reads from loose files on disk,
// and the per-read cost of a pack of 20000 entries against one of 100 (the lookup must not grow with the index).
// Indexing a pack whose entries all claim one stored hash against one whose hashes are their names'.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/engine.h"
#include "formats/pack_format.h"
#include "resource/file_access.h"
#include "resource/pack_index.h"

namespace {

namespace fs = std::filesystem;
using kavrin::Engine;

constexpr int kLargeCount = 20000;

std::string FileName(int i) { return "data\\f" + std::to_string(i) + (i % 3 == 0 ? ".png" : ".txt"); }

// Small files of 100 to 1100 bytes; the ".txt" ones compress, the ".png" ones are stored.
std::vector<uint8_t> FileBytes(int i) {
    std::mt19937 random(static_cast<uint32_t>(i));
    std::vector<uint8_t> bytes(100 + random() % 1000);
    for (auto& b : bytes) b = static_cast<uint8_t>('a' + random() % 8);
    return bytes;
}

struct Title {
    fs::path dir;
    std::unique_ptr<Engine> engine;
    std::vector<std::string> names;
};

fs::path Root() {
    static const fs::path root = fs::temp_directory_path() / ("kavrin-bench-pack-" + std::to_string(getpid()));
    return root;
}

std::unique_ptr<Title> MakeTitle(const std::string& name, int count, bool packed) {
    auto title = std::make_unique<Title>();
    title->dir = Root() / name;
    fs::remove_all(title->dir);
    fs::create_directories(title->dir / "data");
    std::vector<kavrin::PackInput> inputs;
    for (int i = 0; i < count; ++i) {
        title->names.push_back(FileName(i));
        if (packed) {
            inputs.push_back({FileName(i), FileBytes(i)});
        } else {
            auto bytes = FileBytes(i);
            std::ofstream out(title->dir / "data" / FileName(i).substr(5), std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    if (packed) {
        std::string pack = kavrin::WritePack(inputs);
        std::ofstream out(title->dir / "data.kpf", std::ios::binary);
        out.write(pack.data(), static_cast<std::streamsize>(pack.size()));
    }
    title->engine = std::make_unique<Engine>();
    title->engine->paths.exeDir = title->dir.string() + "/";
    if (packed && kavrin::IndexPacks(*title->engine) != 0) return nullptr;
    return title;
}

Title* GetTitle(int count, bool packed) {
    static std::unique_ptr<Title> disk, pack100, pack20000;
    std::unique_ptr<Title>& slot = !packed ? disk : count == 100 ? pack100 : pack20000;
    if (!slot) slot = MakeTitle(std::string(packed ? "pack" : "disk") + std::to_string(count), count, packed);
    return slot.get();
}

// CPU nanoseconds per read measured by the benchmarks, for the ratios.
double g_diskPerRead = 0;
double g_pack100PerRead = 0;

double ReadAll(benchmark::State& state, Title* title) {
    size_t next = 0;
    uint64_t bytes = 0;
    // Process CPU time (user and system): the machine is shared, and waiting for a core is no cost of ours.
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        kavrin::FileInfo info;
        if (kavrin::ReadWholeFile(*title->engine, info, title->names[next], false) != 0) {
            state.SkipWithError("read failed");
            return 0;
        }
        bytes += info.fileSize;
        benchmark::DoNotOptimize(info.fileData.data());
        next = next + 1 == title->names.size() ? 0 : next + 1;
    }
    const double elapsed = 1e9 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    return state.iterations() ? elapsed / static_cast<double>(state.iterations()) : 0;
}

// Baseline: the same number of loose files, read from disk.
void BM_DiskRead(benchmark::State& state) {
    Title* title = GetTitle(kLargeCount, false);
    if (!title) return state.SkipWithError("cannot build the title");
    g_diskPerRead = ReadAll(state, title);
}
BENCHMARK(BM_DiskRead)->Name("disk_read/20000");

void BM_PackRead(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Title* title = GetTitle(count, true);
    if (!title) return state.SkipWithError("cannot build the pack");
    double perRead = ReadAll(state, title);
    if (count == 100) g_pack100PerRead = perRead;
    if (g_diskPerRead > 0) state.counters["vs_disk"] = perRead / g_diskPerRead;
    if (g_pack100PerRead > 0) state.counters["vs_pack100"] = perRead / g_pack100PerRead;
}
BENCHMARK(BM_PackRead)->Name("pack_read")->Arg(100)->Arg(kLargeCount);

// The lookup alone: hash, then the stored name read from the pack.
void BM_PackLookup(benchmark::State& state) {
    Title* title = GetTitle(static_cast<int>(state.range(0)), true);
    if (!title) return state.SkipWithError("cannot build the pack");
    size_t next = 0;
    for (auto _ : state) {
        kavrin::FileInfo info;
        benchmark::DoNotOptimize(kavrin::LocateFile(*title->engine, info, title->names[next]));
        next = next + 1 == title->names.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PackLookup)->Name("pack_lookup")->Arg(100)->Arg(kLargeCount);

// A pack of 20000 empty entries held in memory; with `oneHash` every entry claims the hash of the first name.
std::vector<uint8_t> IndexedPack(bool oneHash) {
    kavrin::PackWriter writer;
    for (int i = 0; i < kLargeCount; ++i) writer.Add(FileName(i), {}, false);
    std::string pack;
    writer.Finish(pack);
    if (oneHash) {
        kavrin::PackReader reader;
        reader.Open(std::vector<uint8_t>(pack.begin(), pack.end()));
        const uint32_t hash = reader.Entries()[0].nameHash;
        for (const kavrin::PackEntry& entry : reader.Entries())
            for (int i = 0; i < 4; ++i) pack[entry.nameOffset - 4 + i] = static_cast<char>(hash >> (8 * i));
    }
    return std::vector<uint8_t>(pack.begin(), pack.end());
}

double g_indexRealHashes = 0;

// Start-up's indexing of the packs; the one-hash pack must take about as long as the real one.
void BM_IndexPacks(benchmark::State& state) {
    const bool oneHash = state.range(0) != 0;
    Engine engine;
    engine.files.memoryPacks = {{"data.kpf", IndexedPack(oneHash)}};
    const std::clock_t start = std::clock();
    for (auto _ : state)
        if (kavrin::IndexPacks(engine) != 0) return state.SkipWithError("indexing failed");
    const double perIndex = 1e9 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC /
                            static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    if (!oneHash) g_indexRealHashes = perIndex;
    if (g_indexRealHashes > 0) state.counters["vs_real_hashes"] = perIndex / g_indexRealHashes;
    state.SetItemsProcessed(state.iterations() * kLargeCount);
}
BENCHMARK(BM_IndexPacks)->Name("index_packs/20000")->ArgName("one_hash")->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    fs::remove_all(Root(), error);
    return 0;
}
