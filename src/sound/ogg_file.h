// Ogg Vorbis files held in memory, decoded through vorbisfile. Nothing of vorbisfile lives between calls:
// every use opens the stream over the image, does its work and closes it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/audio.h"

namespace kavrin {

struct OggLayout {
    platform::PcmFormat format;  // 16-bit samples of the stream's channels and rate
    int64_t duration = 0;        // milliseconds
};

// Checks an image: 0, or 1030 (not an Ogg Vorbis stream), 1040 (not seekable), 1045 (chained streams), 1050
// (no stream information).
int InspectOggImage(std::span<const uint8_t> image, OggLayout& out);

// One open stream over an image.
class OggStream {
public:
    OggStream();
    ~OggStream();
    OggStream(const OggStream&) = delete;
    OggStream& operator=(const OggStream&) = delete;

    bool Open(std::span<const uint8_t> image);
    bool SeekTime(double seconds);
    bool SeekSample(int64_t sample);
    int64_t TellSample();
    // Up to `bytes` of 16-bit little-endian signed samples: the count, 0 at the end, or vorbisfile's negative
    // error code.
    long Read(uint8_t* into, int bytes);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kavrin
