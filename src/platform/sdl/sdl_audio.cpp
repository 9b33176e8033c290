// SDL's side of the audio service: its audio device pulls the shared mixer's output, and its WAV loader
// decodes the compressed encodings of WAV files.
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio_mixer.h"

namespace kavrin::platform {

namespace {

// Owns one SDL audio device and the mixer that feeds it. Open starts the device, SDL's audio
// thread calls Fill for each period, and Fill asks the mixer for that many frames.
class SdlAudio final : public AudioDevice {
public:
    SdlAudio() = default;
    ~SdlAudio() override { Close(); }

    // Can run more than once, since each handle is cleared after it is released. mixer_ is kept,
    // so the buffers it handed out and later CreateBuffer calls keep working, only with no device
    // pulling their sound.
    void Close() {
        if (device_) SDL_CloseAudioDevice(device_);
        if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_ = 0;
        started_ = false;
    }

    // The mixer is built at the rate SDL granted before the device is unpaused, so the first Fill
    // already finds it. A failure after SDL_InitSubSystem leaves started_ set, and the
    // destructor's Close quits the subsystem again.
    bool Open() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        started_ = true;
        SDL_AudioSpec want{};
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SdlAudio::Fill;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts our 16-bit stereo for the device itself.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!device_) return false;
        mixer_ = std::make_unique<AudioMixer>(static_cast<uint32_t>(have.freq));
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    // mixer_ exists for every device OpenSdlAudio hands out, because it returns null when Open
    // fails.
    std::unique_ptr<SoundBuffer> CreateBuffer(const PcmFormat& format, uint32_t bytes) override {
        return mixer_->CreateBuffer(format, bytes);
    }

private:
    // SDL's audio thread.
    static void Fill(void* self, Uint8* stream, int length) {
        auto* audio = static_cast<SdlAudio*>(self);
        if (!audio->mixer_) {
            std::memset(stream, 0, static_cast<size_t>(length));
            return;
        }
        // length is in bytes and a frame is two 16-bit samples, so 4 bytes make one frame: a
        // 4096-byte request asks the mixer for 1024 frames.
        audio->mixer_->Mix(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / 4);
    }

    bool started_ = false;
    SDL_AudioDeviceID device_ = 0;
    std::unique_ptr<AudioMixer> mixer_;
};

int16_t Saturate(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

}  // namespace

std::unique_ptr<AudioDevice> OpenSdlAudio() {
    auto audio = std::make_unique<SdlAudio>();
    // A failed Open destroys the half-open device here, and its destructor runs Close.
    if (!audio->Open()) return nullptr;
    return audio;
}

void CloseSdlAudio(AudioDevice& device) { static_cast<SdlAudio&>(device).Close(); }

WaveDecodeResult DecodeCompressedWave(std::span<const uint8_t> image, DecodedWave& out) {
    // SDL takes the size as an int, so an image over INT32_MAX bytes is read only up to that
    // length.
    SDL_RWops* stream = SDL_RWFromConstMem(image.data(), static_cast<int>(std::min<size_t>(image.size(), INT32_MAX)));
    if (!stream) return WaveDecodeResult::NoMemory;
    SDL_AudioSpec wave{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    // With freesrc set, SDL closes the stream whether loading succeeds or not. On failure the
    // outcome is read from the words of SDL's error text; missing or unrecognised text counts as
    // damaged.
    if (!SDL_LoadWAV_RW(stream, 1, &wave, &samples, &length)) {
        const char* why = SDL_GetError();
        if (why && std::strstr(why, "memory")) return WaveDecodeResult::NoMemory;
        if (why && (std::strstr(why, "Unknown WAVE") || std::strstr(why, "not supported") ||
                    std::strstr(why, "Unsupported")))
            return WaveDecodeResult::Unsupported;
        return WaveDecodeResult::Damaged;
    }
    const size_t bytesPerSample = SDL_AUDIO_BITSIZE(wave.format) / 8;
    // count is the number of single-channel samples: a 4000-byte stereo S16 buffer gives 2000
    // samples, which is 1000 frames.
    const size_t count = bytesPerSample ? length / bytesPerSample : 0;
    out.format.channels = wave.channels;
    out.format.sampleRate = static_cast<uint32_t>(wave.freq);
    WaveDecodeResult result = WaveDecodeResult::Ok;
    try {
        // Unsigned 8-bit data stays 8-bit and is copied byte for byte; every other format becomes
        // signed 16-bit little-endian.
        if (wave.format == AUDIO_U8) {
            out.format.bitsPerSample = 8;
            out.pcm.assign(samples, samples + count);
        } else {
            out.format.bitsPerSample = 16;
            out.pcm.resize(count * 2);
            for (size_t i = 0; i < count; ++i) {
                const Uint8* s = samples + i * bytesPerSample;
                int16_t v = 0;
                switch (wave.format) {
                case AUDIO_S16LSB: v = static_cast<int16_t>(s[0] | (s[1] << 8)); break;
                // Keeps the upper 16 bits of the 32-bit sample: bytes 00 00 34 12 give 0x1234.
                case AUDIO_S32LSB: v = static_cast<int16_t>((s[2] | (s[3] << 8))); break;
                case AUDIO_F32LSB: {
                    float f;
                    std::memcpy(&f, s, 4);
                    // Full scale is 32768: 0.5 gives 16384, 1.0 saturates to 32767, and NaN or
                    // infinity gives silence.
                    v = std::isfinite(f) ? Saturate(f * 32768.0) : 0;
                    break;
                }
                // Any other format writes silence for each sample and reports Unsupported, while
                // the format fields are still filled in.
                default: result = WaveDecodeResult::Unsupported; break;
                }
                // Low byte first: -2 (0xFFFE) is stored as FE FF.
                out.pcm[2 * i] = static_cast<uint8_t>(v);
                out.pcm[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
            }
        }
    } catch (const std::bad_alloc&) {
        // An allocation failure ends decoding, but the SDL buffer below is still freed.
        result = WaveDecodeResult::NoMemory;
    }
    SDL_FreeWAV(samples);
    // Frame size in bytes: stereo 16-bit gives 2 * 16 / 8 = 4.
    out.format.blockAlign = static_cast<uint16_t>(out.format.channels * out.format.bitsPerSample / 8);
    return result;
}

// Frees SDL's per-thread data of the calling thread, such as the error text that SDL_GetError read
// during decoding.
void ReleaseDecoderThreadState() { SDL_TLSCleanup(); }

}  // namespace kavrin::platform
