// The video window's cost: a 10 s 1920 × 1080 H.264 movie at 30 frames a second with its sound, made by ffmpeg,
// played in real time through the player (its decoding thread, the frame queue, the sound written into a mixer
// buffer that a device thread drains at the output rate, and each picture drawn into a window-sized canvas as a
// backend does), while a frame loop asks for its turn at 60 frames a second.
//   cpu_share   process CPU time over wall time while it plays (the aim: under 0.5 of one core)
//   late        frames shown more than a frame's time after they were due, or passed over (the aim: 0)
// Each runs with the video window's decoder threads and with as many as the machine offers (0).
//   vs_decode   playing's CPU time over the CPU time of decoding the same frames as fast as they come (the
//               baseline of the same run): what the player adds to the decoder's own work
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/audio_mixer.h"
#include "window/video_playback.h"

namespace {

using namespace kavrin;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920, kHeight = 1080;

const std::string& MoviePath() {
    static const std::string path = [] {
        const std::string dir = (std::filesystem::temp_directory_path() / "kavrin_bench_video").string();
        std::filesystem::create_directories(dir);
        const std::string file = dir + "/movie_1080p.mp4";
        if (!std::filesystem::exists(file)) {
            const std::string command =
                "ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i "
                "sine=frequency=440:sample_rate=48000 -t 10 -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p "
                "-c:a aac -ac 2 " + file + ".part.mp4 && mv " + file + ".part.mp4 " + file;
            if (std::system(command.c_str()) != 0) return std::string();
        }
        return file;
    }();
    return path;
}

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The mixer as a device drains it: 1024 frames at a time at the output rate.
class DrainedDevice final : public platform::AudioDevice {
public:
    DrainedDevice() : thread_([this] { Drain(); }) {}
    ~DrainedDevice() override {
        stop_ = true;
        thread_.join();
    }
    std::unique_ptr<platform::SoundBuffer> CreateBuffer(const platform::PcmFormat& format, uint32_t bytes) override {
        return mixer_.CreateBuffer(format, bytes);
    }

private:
    void Drain() {
        std::vector<int16_t> out(2048);
        auto next = Clock::now();
        while (!stop_) {
            mixer_.Mix(out.data(), 1024);
            next += std::chrono::microseconds(1024 * 1000000 / 44100);
            std::this_thread::sleep_until(next);
        }
    }
    platform::AudioMixer mixer_{44100};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A window on the wall clock: each picture is drawn into a canvas of the movie's size.
class WallClockWindow final : public VideoOutput {
public:
    explicit WallClockWindow(platform::AudioDevice* device) : device_(device), canvas_(kWidth * kHeight) {}
    bool VirtualClock() const override { return false; }
    uint32_t Milliseconds() override {
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    }
    platform::AudioDevice* Audio() override { return device_; }
    void Show(const platform::Overlay& overlay) override {
        platform::DrawOverlay(canvas_, kWidth, kHeight, overlay);
        benchmark::DoNotOptimize(canvas_.data());
    }
    void Hide() override {}

private:
    platform::AudioDevice* device_;
    std::vector<uint32_t> canvas_;
};

std::map<int64_t, double> decodeCpu;  // by decoder threads

void DecodeOnly(benchmark::State& state) {
    if (MoviePath().empty()) return state.SkipWithError("ffmpeg could not make the movie");
    for (auto _ : state) {
        MovieError error = MovieError::None;
        MovieOptions options;
        options.threads = static_cast<int>(state.range(0));
        auto decoder = MovieDecoder::OpenFile(MoviePath(), error, options);
        if (!decoder) return state.SkipWithError("the movie does not open");
        const double cpu = CpuSeconds();
        MovieFrame frame;
        int64_t frames = 0;
        while (decoder->NextFrame(frame, error)) ++frames;
        decodeCpu[state.range(0)] = CpuSeconds() - cpu;
        state.counters["frames"] = static_cast<double>(frames);
        state.counters["cpu_s"] = decodeCpu[state.range(0)];
    }
}
BENCHMARK(DecodeOnly)->Arg(kVideoDecoderThreads)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void RealTimePlayback(benchmark::State& state) {
    if (MoviePath().empty()) return state.SkipWithError("ffmpeg could not make the movie");
    for (auto _ : state) {
        MovieError error = MovieError::None;
        MovieOptions options;
        options.threads = static_cast<int>(state.range(0));
        auto decoder = MovieDecoder::OpenFile(MoviePath(), error, options);
        if (!decoder) return state.SkipWithError("the movie does not open");
        DrainedDevice device;
        const auto start = Clock::now();
        const double cpu = CpuSeconds();
        VideoPlayback playback(std::make_unique<WallClockWindow>(&device), std::move(decoder));
        playback.SetArea({0, 0, kWidth, kHeight});
        playback.Play();
        // The engine's frames: one turn every 1/60 s until the end.
        auto next = Clock::now();
        while (!playback.TakeEnd() && Clock::now() - start < std::chrono::seconds(30)) {
            playback.Advance();
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double used = CpuSeconds() - cpu;
        state.counters["cpu_share"] = used / wall;
        state.counters["late"] = static_cast<double>(playback.LateFrames());
        state.counters["wall_s"] = wall;
        if (decodeCpu[state.range(0)] > 0) state.counters["vs_decode"] = used / decodeCpu[state.range(0)];
    }
}
BENCHMARK(RealTimePlayback)->Arg(kVideoDecoderThreads)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
