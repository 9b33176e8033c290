// The mixer under a busy title's load: 16 playing 44.1 kHz stereo streams, each with its own volume, pan and a
// rate other than its natural one, mixed in device-sized pieces. "realtime" is how many seconds of sound one
// second of one core mixes; 1 / realtime is the share of a core that playing takes (the aim: under 2 %).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/audio_mixer.h"

namespace {

using kavrin::platform::AudioMixer;
using kavrin::platform::PcmFormat;

constexpr uint32_t kRate = 44100;
constexpr size_t kPiece = 1024;  // what SDL's device asks for at a time

void MixStreams(benchmark::State& state) {
    const int streams = static_cast<int>(state.range(0));
    AudioMixer mixer(kRate);
    const PcmFormat format{2, kRate, 16, 4};
    std::vector<std::unique_ptr<kavrin::platform::SoundBuffer>> buffers;
    std::vector<uint8_t> bytes(2 * kRate * 4);
    for (size_t i = 0; i < bytes.size() / 2; ++i) {
        const auto v = static_cast<int16_t>(8000 * std::sin(static_cast<double>(i) * 0.05));
        bytes[2 * i] = static_cast<uint8_t>(v);
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    for (int s = 0; s < streams; ++s) {
        auto buffer = mixer.CreateBuffer(format, static_cast<uint32_t>(bytes.size()));
        buffer->Write(0, bytes);
        buffer->SetVolume(-100 * s);
        buffer->SetPan(s % 2 ? -300 * s : 300 * s);
        buffer->SetFrequency(kRate + 1000 + 700 * static_cast<uint32_t>(s));
        buffer->Play();
        buffers.push_back(std::move(buffer));
    }
    std::vector<int16_t> out(kPiece * 2);
    for (auto _ : state) {
        // One second of sound.
        for (size_t done = 0; done < kRate; done += kPiece) mixer.Mix(out.data(), std::min(kPiece, kRate - done));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(MixStreams)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
