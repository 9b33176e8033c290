// The audio service: secondary sound buffers that loop over a block of PCM bytes, mixed into one output.
// The sound engine streams into them half by half and reads their cursors to know what was played.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kavrin::platform {

// Plain PCM as a buffer holds it: 8-bit unsigned or 16-bit signed little-endian samples, 1 or 2 channels.
struct PcmFormat {
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint16_t blockAlign = 0;  // bytes of one sample frame
};

// A buffer's rates are kept within what a sound card's mixer takes.
inline constexpr uint32_t kMinFrequency = 100;
inline constexpr uint32_t kMaxFrequency = 200000;

// Whether a buffer of this format can be made: 1 or 2 channels of 8 or 16 bits, a consistent block size, a
// rate within kMinFrequency..kMaxFrequency.
bool IsPlayableFormat(const PcmFormat& format);

// Silence as a volume, in hundredths of a decibel; anything at or below it is not heard at all.
inline constexpr int32_t kSilentVolume = -10000;

// One secondary buffer. Every call may come from any thread; the mixer reads the buffer meanwhile.
class SoundBuffer {
public:
    virtual ~SoundBuffer() = default;
    virtual uint32_t Size() const = 0;
    virtual PcmFormat Format() const = 0;
    // Copies `bytes` in at `offset`, wrapping round to the buffer's start when the region passes its end (the
    // two regions of a lock); false when the region does not fit the buffer.
    virtual bool Write(uint32_t offset, std::span<const uint8_t> bytes) = 0;
    // Plays round and round from the play cursor until stopped.
    virtual bool Play() = 0;
    virtual void Stop() = 0;
    virtual bool Playing() const = 0;
    // The play cursor: the byte the mixer takes next; everything before it (round the loop) is played. The
    // write cursor is where writing is safe from; the mixer copies nothing ahead, so both are the same.
    virtual bool Cursors(uint32_t& play, uint32_t& write) const = 0;
    // Hundredths of a decibel, kSilentVolume..0.
    virtual void SetVolume(int32_t hundredths) = 0;
    // Hundredths of a decibel taken off one side: negative takes off the right, positive the left.
    virtual void SetPan(int32_t hundredths) = 0;
    // Samples per second taken from the buffer; 0 restores the format's own rate.
    virtual void SetFrequency(uint32_t hertz) = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // A silent, stopped buffer of `bytes` (a whole number of sample frames); null when the format cannot be
    // played or the size is wrong.
    virtual std::unique_ptr<SoundBuffer> CreateBuffer(const PcmFormat& format, uint32_t bytes) = 0;
};

// Compressed WAV data turned into plain PCM once, before it is streamed: MS and IMA ADPCM, A-law, µ-law, float
// and wide PCM become 16-bit samples. `image` is the whole RIFF file.
struct DecodedWave {
    PcmFormat format;
    std::vector<uint8_t> pcm;
};
enum class WaveDecodeResult {
    Ok,
    Unsupported,  // an encoding nobody here decodes
    Damaged,      // the encoded data cannot be converted
    NoMemory,
};
WaveDecodeResult DecodeCompressedWave(std::span<const uint8_t> image, DecodedWave& out);
// Frees what the decoding library keeps for the calling thread (the text of its last error): a thread that
// may have decoded calls it before it ends, or that memory is lost with the thread.
void ReleaseDecoderThreadState();

}  // namespace kavrin::platform
