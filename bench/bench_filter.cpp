// FILTER's kernels over a 1280 x 720 picture against memcpy of the same bytes: every colour operation,
// blur, mosaic, scatter, flips, fills, each scaling method, rotation, and the cross-fade and stamp rows that
// transitions run every frame. The table at the end gives each as a multiple of memcpy and in milliseconds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "graphics/blend_primitives.h"
#include "graphics/blend_tables.h"
#include "graphics/filter_kernels.h"
#include "graphics/filter_transform.h"

namespace kavrin {
namespace {

constexpr int kWidth = 1280, kHeight = 720;
// Bytes in one 1280 x 720 picture at 4 bytes a pixel: 3,686,400, the amount every kernel's memcpy
// baseline copies.
constexpr size_t kBytes = size_t{kWidth} * kHeight * 4;

// Picture-like content: smooth gradients with a little noise, alpha with soft-edged runs.
struct Frames {
    // a and b are the two inputs, with b opaque everywhere; out is the destination and is 16 bytes
    // longer than one picture.
    std::vector<uint8_t> a, b, out;
    Frames() : a(kBytes), b(kBytes), out(kBytes + 16) {
        std::mt19937 rng(7);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = &a[(static_cast<size_t>(y) * kWidth + x) * 4];
                uint8_t* q = &b[(static_cast<size_t>(y) * kWidth + x) * 4];
                for (int c = 0; c < 3; ++c) {
                    p[c] = static_cast<uint8_t>(x * (c + 1) / 5 + y * (3 - c) / 3 + rng() % 8);
                    q[c] = static_cast<uint8_t>(x * (4 - c) / 6 + y * (c + 2) / 4 + rng() % 8);
                }
                // Alpha repeats every 400 steps along x + y / 2: 0 for t below 100, then a ramp of
                // (t - 100) * 4 up to 252, then opaque. For example, t = 150 gives 200.
                const int t = (x + y / 2) % 400;
                p[3] = static_cast<uint8_t>(t < 100 ? 0 : t < 164 ? (t - 100) * 4 : 255);
                q[3] = 255;
            }
    }
    // The trailing kWidth * 4 is the row stride in bytes, so a view covers the picture as packed
    // rows.
    PixelRect A() { return PixelRect{a.data(), kWidth, kHeight, kWidth * 4}; }
    PixelRect Out() { return PixelRect{out.data(), kWidth, kHeight, kWidth * 4}; }
    // Unlike PixelRect, SourcePicture carries no stride, so the scaling and rotation kernels see a
    // as tightly packed rows.
    SourcePicture Source() const { return SourcePicture{a.data(), kWidth, kHeight}; }
};

Frames& Shared() {
    static Frames frames;
    return frames;
}

void Run(benchmark::State& state, const std::function<void(Frames&)>& kernel) {
    Frames& f = Shared();
    // Called once before the timed loop, so whatever it prepares is not counted in any kernel's
    // time.
    GetBlendTables();
    for (auto _ : state) {
        // Every iteration reads the same unchanged inputs, so all iterations do identical work.
        kernel(f);
        benchmark::ClobberMemory();
    }
}

// Span of the whole picture from its origin; the box-average and two-sample kernels shrink this to
// a half or a third.
const SourceSpan kWhole{0, 0, kWidth, kHeight};

struct Kernel {
    const char* name;
    std::function<void(Frames&)> run;
};

std::vector<Kernel> Kernels() {
    return {
        {"Memcpy", [](Frames& f) { std::memcpy(f.out.data(), f.a.data(), kBytes); }},
        {"Brightness", [](Frames& f) { ApplyChannelTables(f.A(), f.Out(), BrightnessTables(180)); }},
        {"Tone", [](Frames& f) { ApplyChannelTables(f.A(), f.Out(), ToneTables(0xC08040)); }},
        {"Negative", [](Frames& f) { ApplyChannelTables(f.A(), f.Out(), NegativeTables()); }},
        {"Sepia", [](Frames& f) { Sepia(f.A(), f.Out()); }},
        {"SaturationDown", [](Frames& f) { Saturation(f.A(), f.Out(), 40); }},
        {"SaturationUp", [](Frames& f) { Saturation(f.A(), f.Out(), 220); }},
        {"Threshold", [](Frames& f) {
             // Threshold works in place on Out, so a fresh copy of a goes in first; the copy is
             // part of the measured time.
             std::memcpy(f.out.data(), f.a.data(), kBytes);
             Threshold(f.Out(), 100);
         }},
        {"Blur1", [](Frames& f) { Blur(f.A(), f.Out(), 1); }},
        {"Blur16", [](Frames& f) { Blur(f.A(), f.Out(), 16); }},
        {"Mosaic16", [](Frames& f) { Mosaic(f.A(), f.Out(), 16); }},
        {"Scatter4", [](Frames& f) {
             // Like Threshold, Scatter changes Out in place; it starts each time from a copy of a,
             // with a new RuntimeRandom on every iteration.
             std::memcpy(f.out.data(), f.a.data(), kBytes);
             RuntimeRandom random;
             Scatter(f.Out(), 4, random);
         }},
        {"FlipVertical", [](Frames& f) { FlipVertical(f.A(), f.Out()); }},
        {"FlipHorizontal", [](Frames& f) { FlipHorizontal(f.A(), f.Out()); }},
        {"Fill", [](Frames& f) { FillWords(f.Out(), 0xFF204080); }},
        {"FillAlpha", [](Frames& f) { FillAlpha(f.Out(), 128); }},
        {"ScaleNearest", [](Frames& f) { ScaleNearest(f.Source(), SourceSpan{0, 0, 1000, 600}, kWidth, kHeight, f.out.data()); }},
        {"ScaleBilinear", [](Frames& f) { ScaleBilinear(f.Source(), SourceSpan{0, 0, 1000, 600}, kWidth, kHeight, f.out.data()); }},
        {"ScaleBilinearPlain",
         [](Frames& f) { ScaleBilinearReference(f.Source(), SourceSpan{0, 0, 1000, 600}, kWidth, kHeight, f.out.data()); }},
        {"ScaleBicubic", [](Frames& f) { ScaleBicubic(f.Source(), SourceSpan{0, 0, 1000, 600}, kWidth, kHeight, f.out.data()); }},
        {"ScaleBoxAverageHalf", [](Frames& f) { ScaleBoxAverage(f.Source(), kWhole, kWidth / 2, kHeight / 2, f.out.data()); }},
        {"ScaleBoxAverageThird", [](Frames& f) { ScaleBoxAverage(f.Source(), kWhole, kWidth / 3, kHeight / 3, f.out.data()); }},
        {"ScaleTwoSampleHalf", [](Frames& f) { ScaleTwoSample(f.Source(), kWhole, kWidth / 2, kHeight / 2, f.out.data()); }},
        {"Rotate30", [](Frames& f) { Rotate(f.Source(), 30, f.out.data()); }},
        {"Rotate90", [](Frames& f) { Rotate(f.Source(), 90, f.out.data()); }},
        {"CrossFade", [](Frames& f) {
             // Each row is handled as one call at byte offset y * kWidth * 4 into all three
             // buffers, with rows kWidth * 4 bytes long.
             for (int y = 0; y < kHeight; ++y) {
                 const size_t at = static_cast<size_t>(y) * kWidth * 4;
                 TwoSourceBlendRow(f.out.data() + at, f.a.data() + at, f.b.data() + at, kWidth * 4, 100);
             }
         }},
        {"Stamp", [](Frames& f) {
             // The opaque b goes into out before the rows are drawn over it. Every iteration
             // therefore draws a's soft-edged alpha over the same destination.
             std::memcpy(f.out.data(), f.b.data(), kBytes);
             for (int y = 0; y < kHeight; ++y) {
                 const size_t at = static_cast<size_t>(y) * kWidth * 4;
                 AlphaOverRow(f.out.data() + at, f.a.data() + at, kWidth * 4);
             }
         }},
    };
}

class TimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports)
            if (run.run_type == Run::RT_Iteration) {
                // Benchmarks registered with MinTime get a "/min_time" suffix on their name.
                // Cutting it off lets lookups use the plain kernel name.
                const std::string name = run.benchmark_name().substr(0, run.benchmark_name().find("/min_time"));
                const double t = run.GetAdjustedCPUTime();
                auto it = times.find(name);
                // When there are repetitions, only the fastest is kept.
                if (it == times.end() || t < it->second) times[name] = t;
            }
        ConsoleReporter::ReportRuns(reports);
    }
    std::map<std::string, double> times;  // nanoseconds, the fastest repetition
};

}  // namespace
}  // namespace kavrin

int main(int argc, char** argv) {
    using namespace kavrin;
    // kernels outlives RunSpecifiedBenchmarks, so the references that each registered lambda
    // captures stay valid while the benchmarks run.
    const std::vector<Kernel> kernels = Kernels();
    for (const Kernel& k : kernels)
        benchmark::RegisterBenchmark(k.name, [&k](benchmark::State& state) { Run(state, k.run); })->MinTime(0.1);
    benchmark::Initialize(&argc, argv);
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto base = reporter.times.find("Memcpy");
    // Without a Memcpy time (for example, when a filter flag excludes it) there is no base for the
    // table, so nothing is printed.
    if (base == reporter.times.end()) return 0;
    std::printf("\nFILTER kernels over 1280 x 720 (the operations that copy write a second picture; the scaling\n"
                "methods resample 1000 x 600 to the full frame, or halve or third it):\n%-22s %10s %10s\n", "kernel",
                "x memcpy", "ms");
    for (const Kernel& k : kernels) {
        auto it = reporter.times.find(k.name);
        if (it != reporter.times.end())
            std::printf("%-22s %10.2f %10.3f\n", k.name, it->second / base->second, it->second / 1e6);
    }
    return 0;
}
