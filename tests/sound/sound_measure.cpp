/*
 * Builds and reads 16-bit PCM WAV data and measures recordings for the sound tests. ToneWave
 * renders sine tones into a Pcm that WaveBytes serialises, and ReadWave walks RIFF chunks back
 * into a Pcm. Level, Pitch, FirstSound and LastSound index interleaved samples as frame * channels
 * + channel, turning milliseconds into frames through FrameOf. PlaySoundTitle packs a script with
 * kscom, runs kavrin headless with audio recording and a variable dump, then reads both outputs
 * back into a SoundRun.
 */
#include "sound_measure.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/test_engine.h"

namespace kavrin::test {

namespace {

// Writes low byte first, as RIFF fields are little-endian; 16 becomes the bytes 10 00 00 00.
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

void Put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v);
    s += static_cast<char>(v >> 8);
}

// Truncates toward zero, and any time at or before 0 maps to frame 0; 50 ms at 44100 Hz is frame
// 2205.
size_t FrameOf(const Pcm& pcm, double ms) {
    return ms <= 0 ? 0 : static_cast<size_t>(ms * pcm.rate / 1000.0);
}

}  // namespace

std::string WaveBytes(const Pcm& pcm) {
    std::string s = "RIFF";
    const uint32_t data = static_cast<uint32_t>(pcm.samples.size() * 2);
    // The RIFF size counts what follows its own 8-byte header: 4 bytes of "WAVE", the 24-byte fmt
    // chunk and the 8-byte data header make the 36.
    Put32(s, 36 + data);
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, 1);
    Put16(s, pcm.channels);
    Put32(s, pcm.rate);
    // Byte rate, two bytes per sample; 44100 Hz stereo gives 176400.
    Put32(s, pcm.rate * pcm.channels * 2);
    Put16(s, static_cast<uint16_t>(pcm.channels * 2));
    Put16(s, 16);
    s += "data";
    Put32(s, data);
    for (int16_t v : pcm.samples) Put16(s, static_cast<uint16_t>(v));
    return s;
}

std::string ToneWave(const std::vector<std::pair<double, int>>& tones, uint32_t rate, uint16_t channels) {
    Pcm pcm;
    pcm.rate = rate;
    pcm.channels = channels;
    // The phase carries across tones, so one tone runs into the next without a jump in the wave.
    double phase = 0;
    for (const auto& [frequency, ms] : tones) {
        const size_t frames = static_cast<size_t>(ms) * rate / 1000;
        for (size_t i = 0; i < frames; ++i) {
            // 16384 is half of the 16-bit full scale; a sine at that peak has a root mean square
            // of 16384 / sqrt(2), the value kToneLevel holds.
            const auto v = static_cast<int16_t>(std::lround(16384 * std::sin(phase)));
            for (int c = 0; c < channels; ++c) pcm.samples.push_back(v);
            phase += 2 * M_PI * frequency / rate;
        }
    }
    return WaveBytes(pcm);
}

Pcm ReadWave(const std::string& path) {
    const std::string b = ReadFile(path);
    Pcm pcm;
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0) return pcm;
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
        return v;
    };
    // Chunks start after the 12-byte RIFF header, each with a 4-byte id and a 4-byte size.
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            // Offsets inside the fmt chunk: channels at 10 (the mask keeps its 16 bits), rate at
            // 12.
            pcm.channels = static_cast<uint16_t>(u32(at + 10) & 0xFFFF);
            pcm.rate = u32(at + 12);
        } else if (id == "data") {
            // Clamps to the bytes actually present, so a truncated file still yields the samples
            // it has.
            const size_t n = std::min<size_t>(size, b.size() - at - 8) / 2;
            pcm.samples.resize(n);
            if (n > 0) std::memcpy(pcm.samples.data(), b.data() + at + 8, n * 2);
            break;
        }
        // Chunks with an odd size carry one pad byte.
        at += 8 + size + (size & 1);
    }
    return pcm;
}

double Level(const Pcm& pcm, int channel, double fromMs, double lengthMs) {
    const size_t from = FrameOf(pcm, fromMs), to = std::min(FrameOf(pcm, fromMs + lengthMs), pcm.Frames());
    if (to <= from) return 0;
    double sum = 0;
    for (size_t f = from; f < to; ++f) {
        const double v = pcm.samples[f * pcm.channels + channel];
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

double Pitch(const Pcm& pcm, int channel, double fromMs, double lengthMs) {
    const size_t from = FrameOf(pcm, fromMs), to = std::min(FrameOf(pcm, fromMs + lengthMs), pcm.Frames());
    size_t first = 0, last = 0, crossings = 0;
    for (size_t f = from + 1; f < to; ++f) {
        if (pcm.samples[(f - 1) * pcm.channels + channel] < 0 && pcm.samples[f * pcm.channels + channel] >= 0) {
            if (crossings == 0) first = f;
            last = f;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    // The first and last upward crossings bound crossings - 1 whole periods; a 1000 Hz tone at
    // 44100 Hz over 1000 ms gives about 1000 crossings 44.1 frames apart, so 999 * 44100 / 44055.9
    // is about 1000.
    return static_cast<double>(crossings - 1) * pcm.rate / static_cast<double>(last - first);
}

size_t FirstSound(const Pcm& pcm, size_t fromFrame) {
    for (size_t f = fromFrame; f < pcm.Frames(); ++f)
        for (int c = 0; c < pcm.channels; ++c)
            if (pcm.samples[f * pcm.channels + c] != 0) return f;
    return pcm.Frames();
}

size_t LastSound(const Pcm& pcm) {
    // Looks at channel 0 only; a result of 0 means either silence or sound only in frame 0.
    for (size_t f = pcm.Frames(); f-- > 0;)
        if (pcm.samples[f * pcm.channels] != 0) return f;
    return 0;
}

SoundRun PlaySoundTitle(const std::string& name, const std::string& source,
                        const std::map<std::string, std::string>& files, int frames,
                        const std::vector<std::string>& extra) {
    SoundRun run;
    const std::string dir = MakeTempDir("sound_" + name);
    WriteFile(dir + "/src/main.ks", source);
    const ProgramResult compiled = RunProgram("kscom", {"--pack", dir + "/title/data.kpf", dir + "/src"});
    // On a failed compile, status stays -1 and the recording stays empty.
    if (compiled.status != 0) {
        run.err = compiled.err;
        return run;
    }
    for (const auto& [file, bytes] : files) WriteFile(dir + "/title/" + file, bytes);
    std::vector<std::string> args = {"--headless", "--frames", std::to_string(frames), "--record-audio",
                                     dir + "/out.wav", "--dump-vars", dir + "/vars.json"};
    for (const std::string& word : extra) {
        // "@input TEXT" writes an input file.
        if (word.rfind("@input ", 0) == 0) {
            WriteFile(dir + "/input.txt", word.substr(7));
            args.push_back("--input");
            args.push_back(dir + "/input.txt");
        } else {
            args.push_back(word);
        }
    }
    args.push_back(dir + "/title");
    const ProgramResult played = RunProgram("kavrin", args, 120);
    run.status = played.status;
    run.err = played.err;
    run.recording = ReadWave(dir + "/out.wav");
    const std::string vars = ReadFile(dir + "/vars.json");
    // Only scalar int entries match; arrays and other types are left out of ints.
    const std::regex entry(R"re("(\d+)": \{"type": "int", "dims": \[\], "values": \[(-?\d+)\]\})re");
    for (std::sregex_iterator it(vars.begin(), vars.end(), entry), end; it != end; ++it)
        run.ints[std::stoi((*it)[1])] = std::stoll((*it)[2]);
    return run;
}

}  // namespace kavrin::test
