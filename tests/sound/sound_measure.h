// Sound tests' tools: generated tones, recordings read back, and measures of level and pitch over a stretch.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kavrin::test {

// Interleaved 16-bit samples.
struct Pcm {
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::vector<int16_t> samples;
    size_t Frames() const { return channels ? samples.size() / channels : 0; }
};

// A 16-bit PCM WAV file of sine tones played one after another: (frequency, milliseconds) pairs, at half of full
// scale, the same on every channel.
std::string ToneWave(const std::vector<std::pair<double, int>>& tones, uint32_t rate = 44100, uint16_t channels = 2);
// The bytes of a 16-bit PCM WAV file.
std::string WaveBytes(const Pcm& pcm);
// Reads a 16-bit PCM WAV file; empty on any other.
Pcm ReadWave(const std::string& path);

// Root mean square of one channel over [fromMs, fromMs + lengthMs) of a recording.
double Level(const Pcm& pcm, int channel, double fromMs, double lengthMs);
// Pitch of one channel over a stretch, from its upward zero crossings; 0 for silence.
double Pitch(const Pcm& pcm, int channel, double fromMs, double lengthMs);
// The first frame with a sample other than 0 at or after `fromFrame`; Frames() when there is none.
size_t FirstSound(const Pcm& pcm, size_t fromFrame = 0);
// The last frame with a sample other than 0 in channel 0; 0 when there is none.
size_t LastSound(const Pcm& pcm);

// The level of a tone of ToneWave at full volume.
inline constexpr double kToneLevel = 16384 / 1.41421356;

// A title run headless with --record-audio.
struct SoundRun {
    int status = -1;
    std::string err;
    Pcm recording;
    std::map<int, int64_t> ints;  // integer script variables by number
    // Milliseconds into the recording of a virtual timer value (sys.timer[0]).
    static double At(int64_t timer) { return static_cast<double>(timer - 10000); }
};

// Compiles `source` (main.ks) with `files` beside it and plays it: `frames` frames, extra kavrin words after.
SoundRun PlaySoundTitle(const std::string& name, const std::string& source,
                        const std::map<std::string, std::string>& files, int frames,
                        const std::vector<std::string>& extra = {});

}  // namespace kavrin::test
