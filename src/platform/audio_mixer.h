// The one mixer behind every audio backend: sums all playing buffers into 16-bit stereo at the output rate,
// each with its volume and pan as gains and its frequency by linear resampling, saturating at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio.h"

namespace kavrin::platform {

class MixerBuffer;

class AudioMixer {
public:
    explicit AudioMixer(uint32_t outputRate) : outputRate_(outputRate) {}
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    uint32_t OutputRate() const { return outputRate_; }
    std::unique_ptr<SoundBuffer> CreateBuffer(const PcmFormat& format, uint32_t bytes);
    // Fills `frames` stereo frames (left, right) and moves every playing buffer on by what it gave.
    void Mix(int16_t* out, size_t frames);
    // True while some buffer plays.
    bool AnyPlaying() const;

private:
    friend class MixerBuffer;
    const uint32_t outputRate_;
    mutable std::mutex mutex_;
    std::vector<MixerBuffer*> buffers_;  // under mutex_
    std::vector<int32_t> sums_;          // under mutex_
};

// Gain of a level in hundredths of a decibel, 65536 for 0; 0 at kSilentVolume and below.
int32_t GainOf(int32_t hundredths);

}  // namespace kavrin::platform
