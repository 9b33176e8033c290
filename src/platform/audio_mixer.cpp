/*
 * Mixes sound in software. AudioMixer keeps a mutex and a list of raw pointers to the MixerBuffers
 * it hands out. Each buffer removes itself from that list when destroyed, so the caller's
 * unique_ptr decides its lifetime. A buffer holds its PCM bytes, a play position in 32.32
 * fixed-point frames, and left and right gains worked out from volume and pan. Mix sums each
 * playing buffer's interpolated, gain-scaled samples into 32-bit stereo sums, then clamps them to
 * 16 bits. Every public call takes the same mutex, so writes, cursor reads and setting changes
 * never interleave with a mix.
 */
#include "platform/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kavrin::platform {

bool IsPlayableFormat(const PcmFormat& f) {
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    // Stereo 16-bit needs a blockAlign of 4, mono 8-bit a blockAlign of 1.
    if (f.blockAlign != f.channels * f.bitsPerSample / 8) return false;
    return f.sampleRate >= kMinFrequency && f.sampleRate <= kMaxFrequency;
}

// The result is 16.16 gain, 10 to the power of dB/20 with dB as hundredths/100, hence the division
// by 2000: -600 gives about 32845.
int32_t GainOf(int32_t hundredths) {
    if (hundredths <= kSilentVolume) return 0;
    if (hundredths >= 0) return 65536;
    return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, hundredths / 2000.0)));
}

// A buffer's state; the mixer's mutex guards all of it.
class MixerBuffer final : public SoundBuffer {
public:
    // Silence is 0x80 for unsigned 8-bit samples and 0 for 16-bit ones; CreateBuffer has already
    // checked that bytes divides evenly into frames.
    MixerBuffer(AudioMixer& mixer, const PcmFormat& format, uint32_t bytes)
        : mixer_(mixer), format_(format), data_(bytes, format.bitsPerSample == 8 ? 0x80 : 0),
          frames_(bytes / format.blockAlign), frequency_(format.sampleRate) {}
    // Removal happens under the mutex, so a running Mix never meets a destroyed buffer.
    ~MixerBuffer() override {
        std::lock_guard<std::mutex> lock(mixer_.mutex_);
        auto& list = mixer_.buffers_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }

    uint32_t Size() const override { return static_cast<uint32_t>(data_.size()); }
    PcmFormat Format() const override { return format_; }

    // Size 100, offset 90 and 20 bytes writes 10 bytes at 90..99 and 10 at 0..9.
    bool Write(uint32_t offset, std::span<const uint8_t> bytes) override {
        if (offset >= data_.size() || bytes.size() > data_.size()) return false;
        std::lock_guard<std::mutex> lock(mixer_.mutex_);
        const size_t first = std::min(bytes.size(), data_.size() - offset);
        std::memcpy(data_.data() + offset, bytes.data(), first);
        std::memcpy(data_.data(), bytes.data() + first, bytes.size() - first);
        return true;
    }

    // The position is not reset, so playing resumes where Stop left it.
    bool Play() override {
        std::lock_guard<std::mutex> lock(mixer_.mutex_);
        playing_ = true;
        return true;
    }
    void Stop() override {
        std::lock_guard<std::mutex> lock(mixer_.mutex_);
        playing_ = false;
    }
    bool Playing() const override {
        std::lock_guard<std::mutex> lock(mixer_.mutex_);
        return playing_;
    }

    bool Cursors(uint32_t& play, uint32_t& write) const override {
        std::lock_guard<std::mutex> lock(mixer_.mutex_);
        // The whole-frame part of the position times the frame size: at frame 10.5 of 16-bit
        // stereo, the cursor is byte 40.
        play = static_cast<uint32_t>(position_ >> 32) * format_.blockAlign;
        write = play;
        return true;
    }

    void SetVolume(int32_t hundredths) override {
        std::lock_guard<std::mutex> lock(mixer_.mutex_);
        volume_ = std::clamp(hundredths, kSilentVolume, 0);
        UpdateGains();
    }
    void SetPan(int32_t hundredths) override {
        std::lock_guard<std::mutex> lock(mixer_.mutex_);
        pan_ = std::clamp(hundredths, kSilentVolume, -kSilentVolume);
        UpdateGains();
    }
    void SetFrequency(uint32_t hertz) override {
        std::lock_guard<std::mutex> lock(mixer_.mutex_);
        frequency_ = hertz == 0 ? format_.sampleRate : std::clamp(hertz, kMinFrequency, kMaxFrequency);
    }

    // Under the mixer's mutex: adds this buffer's next `frames` output frames to `sums`.
    void MixInto(int32_t* sums, size_t frames, uint32_t outputRate) {
        if (!playing_ || frames_ == 0) return;
        // Source frames per output frame in 32.32: 22050 into 44100 gives 0x80000000, half a
        // frame.
        const uint64_t step = (static_cast<uint64_t>(frequency_) << 32) / outputRate;
        const uint64_t wrap = static_cast<uint64_t>(frames_) << 32;
        if (leftGain_ == 0 && rightGain_ == 0) {
            // Nothing to hear, but the cursor moves on as if it were.
            position_ = (position_ + step * frames) % wrap;
            return;
        }
        if (format_.bitsPerSample == 16) {
            if (format_.channels == 2) Run<16, 2>(sums, frames, step, wrap);
            else Run<16, 1>(sums, frames, step, wrap);
        } else {
            if (format_.channels == 2) Run<8, 2>(sums, frames, step, wrap);
            else Run<8, 1>(sums, frames, step, wrap);
        }
    }

private:
    friend class AudioMixer;
    // A positive pan lowers only the left side, by GainOf(-pan); a negative pan lowers only the
    // right.
    void UpdateGains() {
        const int32_t gain = GainOf(volume_);
        const int64_t left = pan_ > 0 ? GainOf(-pan_) : 65536;
        const int64_t right = pan_ < 0 ? GainOf(pan_) : 65536;
        leftGain_ = static_cast<int32_t>((gain * left) >> 16);
        rightGain_ = static_cast<int32_t>((gain * right) >> 16);
    }

    template <int Bits, int Channels>
    int32_t Sample(uint32_t frame, int channel) const {
        const uint8_t* p = data_.data() + static_cast<size_t>(frame) * format_.blockAlign;
        if constexpr (Bits == 16) {
            const uint8_t* s = p + (Channels == 2 ? channel * 2 : 0);
            return static_cast<int16_t>(static_cast<uint16_t>(s[0] | (s[1] << 8)));
        } else {
            // Unsigned 8-bit samples are centred and scaled to the 16-bit range: 0x80 gives 0 and
            // 0xFF gives 32512.
            return (static_cast<int32_t>(p[Channels == 2 ? channel : 0]) - 128) << 8;
        }
    }

    template <int Bits, int Channels>
    void Run(int32_t* sums, size_t frames, uint64_t step, uint64_t wrap) {
        const int64_t leftGain = leftGain_, rightGain = rightGain_;
        uint64_t position = position_;
        for (size_t i = 0; i < frames; ++i) {
            const uint32_t frame = static_cast<uint32_t>(position >> 32);
            // The last frame interpolates towards the first, matching the loop.
            const uint32_t next = frame + 1 == frames_ ? 0 : frame + 1;
            const int32_t fraction = static_cast<int32_t>((position >> 16) & 0xFFFF);
            const int32_t l0 = Sample<Bits, Channels>(frame, 0), l1 = Sample<Bits, Channels>(next, 0);
            // Linear interpolation on the top 16 fractional bits: l0 0, l1 1000 and fraction
            // 0x8000 give 500.
            const int64_t left = l0 + ((static_cast<int64_t>(l1 - l0) * fraction) >> 16);
            // Mono feeds the same sample to both sides, each scaled by its own gain.
            int64_t right = left;
            if constexpr (Channels == 2) {
                const int32_t r0 = Sample<Bits, Channels>(frame, 1), r1 = Sample<Bits, Channels>(next, 1);
                right = r0 + ((static_cast<int64_t>(r1 - r0) * fraction) >> 16);
            }
            sums[2 * i] += static_cast<int32_t>((left * leftGain) >> 16);
            sums[2 * i + 1] += static_cast<int32_t>((right * rightGain) >> 16);
            position += step;
            if (position >= wrap) position -= wrap;
        }
        position_ = position;
    }

    AudioMixer& mixer_;
    const PcmFormat format_;
    std::vector<uint8_t> data_;
    const uint32_t frames_;
    bool playing_ = false;
    uint64_t position_ = 0;  // sample frames, 32.32 fixed point
    uint32_t frequency_;
    int32_t volume_ = 0;
    int32_t pan_ = 0;
    int32_t leftGain_ = 65536;
    int32_t rightGain_ = 65536;
};

AudioMixer::~AudioMixer() = default;

std::unique_ptr<SoundBuffer> AudioMixer::CreateBuffer(const PcmFormat& format, uint32_t bytes) {
    // Zero bytes or a partial last frame are refused; the buffer is listed under the lock only
    // after it is built.
    if (!IsPlayableFormat(format) || bytes == 0 || bytes % format.blockAlign != 0) return nullptr;
    auto buffer = std::make_unique<MixerBuffer>(*this, format, bytes);
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_.push_back(buffer.get());
    return buffer;
}

void AudioMixer::Mix(int16_t* out, size_t frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Two sums per frame, zeroed on every call.
    sums_.assign(frames * 2, 0);
    for (MixerBuffer* buffer : buffers_) buffer->MixInto(sums_.data(), frames, outputRate_);
    // Sums beyond the 16-bit range clip instead of wrapping.
    for (size_t i = 0; i < frames * 2; ++i) out[i] = static_cast<int16_t>(std::clamp(sums_[i], -32768, 32767));
}

bool AudioMixer::AnyPlaying() const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const MixerBuffer* buffer : buffers_)
        if (buffer->playing_) return true;
    return false;
}

}  // namespace kavrin::platform
