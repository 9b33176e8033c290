// The headless audio device: the shared mixer driven by the virtual clock, its output optionally kept in a
// WAV file (--record-audio), so a run's sound can be measured sample by sample.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/audio_mixer.h"

namespace kavrin::platform {

class HeadlessAudio final : public AudioDevice {
public:
    static constexpr uint32_t kOutputRate = 44100;

    HeadlessAudio() = default;
    ~HeadlessAudio() override { Finish(); }
    HeadlessAudio(const HeadlessAudio&) = delete;
    HeadlessAudio& operator=(const HeadlessAudio&) = delete;

    // Starts keeping the output in a 16-bit stereo WAV file; false when it cannot be written.
    bool Record(const std::string& path);
    std::unique_ptr<SoundBuffer> CreateBuffer(const PcmFormat& format, uint32_t bytes) override {
        return mixer_.CreateBuffer(format, bytes);
    }
    // Plays everything up to `elapsedMilliseconds` of the virtual clock (frames counted from its start).
    void MixUntil(uint64_t elapsedMilliseconds);
    // Completes the file's header; later output is not kept.
    void Finish();

private:
    AudioMixer mixer_{kOutputRate};
    uint64_t framesDone_ = 0;
    std::FILE* file_ = nullptr;
    uint64_t dataBytes_ = 0;
    std::vector<int16_t> scratch_;
};

}  // namespace kavrin::platform
