/*
 * Sends the mixer's output to a 16-bit stereo WAV file, or only keeps the mixer's clock moving
 * when no file is open. Record writes a header with a zero data size, and MixUntil mixes in pieces
 * of at most 4096 frames up to the given time and appends them. Finish rewrites the header with
 * the real size and closes the file. Record does not reset framesDone_, so a recording continues
 * the running clock.
 */
#include "platform/headless/headless_audio.h"

#include <algorithm>
#include <cstring>

namespace kavrin::platform {

namespace {

void PutU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutU16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

// A 44-byte header of a 16-bit stereo PCM file with `dataBytes` of samples.
void WaveHeader(uint8_t* h, uint32_t rate, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    PutU32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutU32(h + 16, 16);
    PutU16(h + 20, 1);
    PutU16(h + 22, 2);
    PutU32(h + 24, rate);
    PutU32(h + 28, rate * 4);
    PutU16(h + 32, 4);
    PutU16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutU32(h + 40, dataBytes);
}

}  // namespace

bool HeadlessAudio::Record(const std::string& path) {
    Finish();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    uint8_t header[44];
    WaveHeader(header, kOutputRate, 0);
    dataBytes_ = 0;
    return std::fwrite(header, 1, sizeof header, file_) == sizeof header;
}

void HeadlessAudio::MixUntil(uint64_t elapsedMilliseconds) {
    // The frames owed by this time: at 1000 frames a second, 2500 ms gives 2500. A call with an
    // earlier or equal time does nothing.
    const uint64_t target = elapsedMilliseconds * kOutputRate / 1000;
    if (target <= framesDone_) return;
    if (!file_ && !mixer_.AnyPlaying()) {
        // Nobody listens and nothing moves.
        framesDone_ = target;
        return;
    }
    constexpr size_t kPiece = 4096;
    scratch_.resize(kPiece * 2);
    while (framesDone_ < target) {
        const size_t frames = static_cast<size_t>(std::min<uint64_t>(kPiece, target - framesDone_));
        mixer_.Mix(scratch_.data(), frames);
        if (file_) {
            // The file is little-endian like the machines this runs on.
            std::fwrite(scratch_.data(), 4, frames, file_);
            dataBytes_ += frames * 4;
        }
        framesDone_ += frames;
    }
}

void HeadlessAudio::Finish() {
    if (!file_) return;
    uint8_t header[44];
    // The data size is capped so that 36 plus the size still fits the 32-bit RIFF size field.
    WaveHeader(header, kOutputRate, static_cast<uint32_t>(std::min<uint64_t>(dataBytes_, 0xFFFFFFFFu - 36)));
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, file_);
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace kavrin::platform
