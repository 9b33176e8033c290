// Blend rows and composition: each mode's four unmasked rows over a 1280 x 720 frame against memcpy of
// the same bytes and against the reference row, and the composition of a typical scene per frame.
// The ratio tables at the end are computed from the timings of this same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "graphics/blend.h"
#include "graphics/blend_tables.h"
#include "graphics/compose.h"
#include "graphics/layer.h"

namespace kavrin {
namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr size_t kRowBytes = kWidth * 4;
const char* const kVariantNames[] = {"V1", "V2", "V3", "V4", "V5", "V6"};

// Picture-like content: smooth gradients with a little noise, alpha with transparent, soft-edged and opaque
// runs, as drawn pictures have, and a mask that rises smoothly, as transition rules do. The reference rows read their mode tables at (s, d), so their speed depends on
// the pixels; every row therefore starts each iteration from the same destination (restored outside the
// timing), so that no row sees what an earlier row left there.
struct Frame {
    std::vector<uint8_t> src, dst, pristine, mask;
    Frame() : src(kRowBytes * kHeight), dst(kRowBytes * kHeight), mask(kRowBytes * kHeight) {
        std::mt19937 rng(7);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* s = &src[y * kRowBytes + x * 4];
                uint8_t* d = &dst[y * kRowBytes + x * 4];
                for (int c = 0; c < 3; ++c) {
                    s[c] = static_cast<uint8_t>(x * (c + 1) / 5 + y * (3 - c) / 3 + rng() % 8);
                    d[c] = static_cast<uint8_t>(x * (4 - c) / 6 + y * (c + 2) / 4 + rng() % 8);
                }
                const int t = (x + y / 2) % 400;
                s[3] = static_cast<uint8_t>(t < 100 ? 0 : t < 164 ? (t - 100) * 4 : 255);
                d[3] = 255;
                mask[y * kRowBytes + x * 4] = static_cast<uint8_t>(x + y);
            }
        pristine = dst;
    }
    // Row by row: one large copy may bypass the caches (non-temporal stores) and leave the destination in
    // memory, where the rows would then read it from.
    void Restore() {
        for (size_t offset = 0; offset < dst.size(); offset += kRowBytes)
            std::memcpy(&dst[offset], &pristine[offset], kRowBytes);
    }
};

Frame& SharedFrame() {
    static Frame frame;
    return frame;
}

void BM_Memcpy(benchmark::State& state) {
    Frame& f = SharedFrame();
    for (auto _ : state) {
        state.PauseTiming();
        f.Restore();
        state.ResumeTiming();
        for (int y = 0; y < kHeight; ++y) std::memcpy(&f.dst[y * kRowBytes], &f.src[y * kRowBytes], kRowBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRowBytes * kHeight);
}

// variant 0..3: V1 (opacity 256), V2 (200), V3 (alpha, 256), V4 (alpha, 200); 4, 5: masked normal V5, V6.
void BM_Row(benchmark::State& state, const char* set, int mode, int variant) {
    const BlendRowSet& rows = *BlendRowSetByName(set);
    Frame& f = SharedFrame();
    const int op = (variant == 1 || variant == 3) ? 200 : 256;
    const int index = BlendRowIndex(mode, op);
    MaskTable maskTable;
    BuildMaskTable(128, 64, 256, maskTable);
    for (auto _ : state) {
        state.PauseTiming();
        f.Restore();
        state.ResumeTiming();
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* d = &f.dst[y * kRowBytes];
            const uint8_t* s = &f.src[y * kRowBytes];
            switch (variant) {
            case 0: case 1: rows.plain[index](d, s, kRowBytes, op); break;
            case 2: case 3: rows.alpha[index](d, s, kRowBytes, op); break;
            case 4: rows.masked[index](d, s, &f.mask[y * kRowBytes], kRowBytes, maskTable); break;
            case 5: rows.maskedAlpha[index](d, s, &f.mask[y * kRowBytes], kRowBytes, maskTable); break;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRowBytes * kHeight);
}

// A typical scene: background, three characters with alpha, a message window at opacity 200, its text.
struct Scene {
    Engine engine;
    EngineNode* screen = nullptr;

    EngineNode* Add(const char* name, int64_t key, int64_t x, int64_t y, int w, int h, bool alpha, uint32_t seed) {
        auto* node = new EngineNode();
        node->SetName(name);
        InsertChild(screen, node, key);
        Layer* layer = CreateLayerRecord(engine, node);
        ResizeLayerBuffer(engine, *layer, w, h);
        std::mt19937 rng(seed);
        for (int i = 0; i < w * h; ++i) {
            uint32_t p = rng();
            if (alpha) {
                // Mostly transparent or opaque with soft edges, as drawn characters and text are.
                const uint32_t r = rng() % 10;
                const uint32_t a = r < 4 ? 0 : r < 8 ? 255 : rng() & 255;
                p = (p & 0xFFFFFFu) | (a << 24);
            }
            layer->pixels[static_cast<size_t>(i)] = p | (alpha ? 0 : 0xFF000000u);
        }
        layer->x = x;
        layer->y = y;
        layer->hasAlpha = alpha;
        return node;
    }

    Scene() {
        engine.windows[0].width = kWidth;
        engine.windows[0].height = kHeight;
        CreateScreenLayer(engine);
        screen = engine.windows[0].rootLayer;
        Add("back", 0, 0, 0, kWidth, kHeight, false, 1);
        Add("chara1", 10, 40, 120, 400, 600, true, 2);
        Add("chara2", 11, 440, 100, 400, 620, true, 3);
        Add("chara3", 12, 840, 120, 400, 600, true, 4);
        LayerOf(Add("window", 20, 40, 500, 1200, 200, false, 5))->opacity = 200;
        Add("text", 21, 80, 520, 1120, 160, true, 6);
    }
};

void BM_ComposeScene(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        MarkWholeDirty(scene.screen);
        ComposeLayer(scene.engine, 0, scene.screen, 0);
        ResetDirtyLists(scene.screen);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same after 5 ms of idling, as between frames: caches and clocks have cooled, as in a running title.
void BM_ComposeSceneAfterPause(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.ResumeTiming();
        MarkWholeDirty(scene.screen);
        ComposeLayer(scene.engine, 0, scene.screen, 0);
        ResetDirtyLists(scene.screen);
        benchmark::ClobberMemory();
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports)
            if (run.run_type == Run::RT_Iteration) {
                std::string name = run.benchmark_name();
                name = name.substr(0, name.find("/min_time"));
                // With repetitions the fastest counts: on a shared machine the slower ones measure the others.
                auto it = times.find(name);
                const double t = run.GetAdjustedCPUTime();
                if (it == times.end() || t < it->second) times[name] = t;
            }
        ConsoleReporter::ReportRuns(reports);
    }
    std::map<std::string, double> times;
};

std::string RowName(const char* set, int mode, int variant) {
    return std::string("Row/") + set + "/mode" + std::to_string(mode) + "/" + kVariantNames[variant];
}

}  // namespace
}  // namespace kavrin

int main(int argc, char** argv) {
    using namespace kavrin;
    benchmark::RegisterBenchmark("Memcpy", BM_Memcpy)->MinTime(0.05);
    std::vector<const char*> sets = {"reference"};
    if (BlendRowSetByName("sse2")) sets.push_back("sse2");
    if (BlendRowSetByName("avx2")) sets.push_back("avx2");
    if (BlendRowSetByName("avx512")) sets.push_back("avx512");
    for (const char* set : sets)
        for (int mode = 0; mode < kBlendModeCount; ++mode)
            for (int variant = 0; variant < (mode == 0 ? 6 : 4); ++variant)
                benchmark::RegisterBenchmark(RowName(set, mode, variant).c_str(), BM_Row, set, mode, variant)
                    ->MinTime(0.05);
    benchmark::RegisterBenchmark("ComposeScene", BM_ComposeScene)->Unit(benchmark::kMillisecond)->MinTime(0.2);
    benchmark::RegisterBenchmark("ComposeSceneAfterPause", BM_ComposeSceneAfterPause)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.1);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& t = reporter.times;
    auto memcpyTime = t.find("Memcpy");
    if (memcpyTime == t.end()) return 0;
    std::printf("\nRow time over a 1280 x 720 frame as a multiple of memcpy (x memcpy), and speed-up over the reference row\n");
    std::printf("%-6s %-3s", "mode", "row");
    for (const char* set : sets) std::printf(" %12s", set);
    for (size_t i = 1; i < sets.size(); ++i) std::printf(" %10s", (std::string(sets[i]) + "/ref").c_str());
    std::printf("\n");
    for (int mode = 0; mode < kBlendModeCount; ++mode)
        for (int variant = 0; variant < (mode == 0 ? 6 : 4); ++variant) {
            auto ref = t.find(RowName("reference", mode, variant));
            if (ref == t.end()) continue;
            std::printf("%-6d %-3s", mode, kVariantNames[variant]);
            for (const char* set : sets) {
                auto it = t.find(RowName(set, mode, variant));
                std::printf(" %12.2f", it == t.end() ? 0.0 : it->second / memcpyTime->second);
            }
            for (size_t i = 1; i < sets.size(); ++i) {
                auto it = t.find(RowName(sets[i], mode, variant));
                std::printf(" %9.1fx", it == t.end() ? 0.0 : ref->second / it->second);
            }
            std::printf("\n");
        }
    if (auto scene = t.find("ComposeScene"); scene != t.end())
        std::printf("\nTypical scene composed whole: %.3f ms per frame (%.1f x memcpy of one frame), rows: %s\n",
                    scene->second, scene->second * 1e6 / memcpyTime->second, ActiveBlendRowSetName());
    if (auto scene = t.find("ComposeSceneAfterPause"); scene != t.end())
        std::printf("The same after 5 ms of idling (as between frames): %.3f ms per frame\n", scene->second);
    return 0;
}
