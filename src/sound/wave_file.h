// WAV files held in memory: the RIFF walk to the format and the samples, plain PCM used in place, any other
// encoding converted to PCM once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/audio.h"

namespace kavrin {

struct WaveLayout {
    platform::PcmFormat format;
    uint16_t formatTag = 0;
    size_t dataOffset = 0;    // first PCM byte in the image
    uint64_t dataLength = 0;  // whole sample frames only
    int64_t duration = 0;     // milliseconds
};

// Opens a WAV image: 0, or the sound error number (10030..10090 for the RIFF walk, 10200..10350 for the
// conversion, 10560 for a format no buffer can play). A compressed image is replaced by its PCM, which
// then starts at offset 0. Every size from the file is checked against the bytes that are there.
int OpenWaveImage(std::vector<uint8_t>& image, WaveLayout& out);

// The 1930-byte silent clip of the keep-alive channel: 10 ms of 16-bit stereo 44.1 kHz zeros.
const std::vector<uint8_t>& SilentClip();

}  // namespace kavrin
