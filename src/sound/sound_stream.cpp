/*
 * Does the per-channel audio work that the sound thread calls. It loads a WAV or Ogg image,
 * creates a device buffer of two one-second halves, positions within the sound, and fills one half
 * while the other plays. RefillChannel watches the write cursor and has FillHalf refill the half
 * just left. FillHalf copies WAV bytes or decodes Ogg from the in-memory image, inserts lead-in
 * silence, loops to loopPoint and carries overflow into the next fill. TrackChannel counts played
 * bytes from the play cursor to find passes over the end, and suspending and resuming rebuild the
 * buffers from that count.
 */
#include "sound/sound_stream.h"

#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/engine.h"
#include "resource/file_access.h"
#include "sound/ogg_file.h"
#include "sound/wave_file.h"

namespace kavrin {

namespace {

constexpr int64_t kKeepAliveKey = 999999999;
// Error numbers for the steps of CreateStreamBuffers, in order: carry buffer already present,
// carry allocation, fill buffer already present, fill allocation, device buffer.
constexpr int32_t kWavBufferErrors[5] = {10500, 10510, 10520, 10530, 10560};
constexpr int32_t kOggBufferErrors[5] = {1060, 1070, 1080, 1090, 1120};

// 256 is full volume. For example, 4000*log10(128/256) truncates to -1204 hundredths; results are
// clamped between silence and 0, so levels over 256 give no boost.
int32_t Decibels(int32_t level) {
    if (level <= 0) return platform::kSilentVolume;
    const int32_t hundredths = static_cast<int32_t>(std::trunc(4000.0 * std::log10(level / 256.0)));
    return std::clamp(hundredths, platform::kSilentVolume, 0);
}

// 8-bit PCM is unsigned, so its silence is 0x80; wider samples are signed, with silence at 0.
uint8_t SilenceByte(const SoundChannel& c) { return c.waveFormat.bitsPerSample == 8 ? 0x80 : 0; }

std::span<const uint8_t> Image(const SoundChannel& c) { return c.fileImage; }

int OpenWave(platform::AudioDevice* device, SoundChannel& c) {
    WaveLayout layout;
    if (int error = OpenWaveImage(c.fileImage, layout)) return -error;
    c.waveFormat = layout.format;
    c.pcmOffset = layout.dataOffset;
    c.pcmLength = static_cast<int64_t>(layout.dataLength);
    c.duration = layout.duration;
    c.end = static_cast<int32_t>(std::min<int64_t>(c.duration, INT32_MAX));
    c.bytesPerSecond = static_cast<int64_t>(layout.format.blockAlign) * layout.format.sampleRate;
    return CreateStreamBuffers(device, c, kWavBufferErrors);
}

int OpenOgg(platform::AudioDevice* device, SoundChannel& c) {
    OggLayout layout;
    if (int error = InspectOggImage(Image(c), layout)) return -error;
    c.waveFormat = layout.format;
    c.duration = layout.duration;
    c.end = static_cast<int32_t>(std::min<int64_t>(c.duration, INT32_MAX));
    c.bytesPerSecond = static_cast<int64_t>(layout.format.blockAlign) * layout.format.sampleRate;
    return CreateStreamBuffers(device, c, kOggBufferErrors);
}

// The time a position in milliseconds stands for, and what comes before it.
struct Placement {
    int64_t sourcePosition = 0;
    int64_t leadIn = 0;     // silent bytes first
    int64_t playedFrom = 0;  // milliseconds into the sound, at least 0
};

// Times at or past the end move to 10 ms before it. A negative time becomes lead-in silence: at
// 176400 bytes per second, t = -100 gives 17640 lead-in bytes, playedFrom 0 and sourcePosition
// -17640, which the silence brings back to 0.
Placement Place(const SoundChannel& c, int64_t t) {
    Placement p;
    if (t >= c.duration) t = c.duration - 10;
    if (t < 0) p.leadIn = -t * c.bytesPerSecond / 1000;
    p.sourcePosition = t * c.bytesPerSecond / 1000;
    p.playedFrom = std::max<int64_t>(t, 0);
    return p;
}

void AddLeadIn(SoundChannel& c, int64_t bytes) {
    if (bytes <= 0) return;
    c.pendingSilence += bytes;
    // Rounded down to whole frames, so that sample alignment survives; with blockAlign 4, 17642
    // bytes become 17640.
    c.pendingSilence -= c.pendingSilence % std::max<int64_t>(c.waveFormat.blockAlign, 1);
}

// The WAV data position of a time, in whole frames and never past the last frame.
int64_t WaveDataPosition(const SoundChannel& c, int64_t milliseconds) {
    const int64_t align = std::max<int64_t>(c.waveFormat.blockAlign, 1);
    int64_t position = milliseconds * c.bytesPerSecond / 1000;
    position -= position % align;
    // Clamped to the last whole frame of the data; pcmOffset is added only when FillHalf copies
    // bytes.
    return std::clamp<int64_t>(position, 0, std::max<int64_t>(c.pcmLength - align, 0));
}

}  // namespace

// A channel that is not audible is sent silence whatever its level.
int32_t VolumeHundredths(int32_t volume, bool audible) { return audible ? Decibels(volume) : platform::kSilentVolume; }

// Range 0 to 512 with 256 as the centre: pan 128 returns -1204 and pan 384 returns +1204, while
// out-of-range pans give 0.
int32_t PanHundredths(int32_t pan) {
    if (pan < 0 || pan > 512) return 0;
    const int32_t side = pan <= 256 ? pan : 512 - pan;
    const int32_t b = Decibels(side);
    return pan <= 256 ? b : -b;
}

// Each 256 steps away from 256 add or take half the rate: at 44100, 512 gives 66150 and 0 gives
// 22050. Out-of-range values count as 256.
uint32_t PlaybackRate(int32_t frequency, uint32_t rate) {
    if (frequency < 0 || frequency > 512) frequency = 256;
    const int64_t r = rate;
    return static_cast<uint32_t>(r + (static_cast<int64_t>(frequency - 256) * (r / 2)) / 256);
}

int LoadChannel(Engine& engine, SoundChannel& c) {
    // A channel that already holds an image gives -1010.
    if (!c.fileImage.empty()) return -1010;
    // The keep-alive node gets the silent clip and never reads a file.
    if (c.owner && c.owner->orderKey == kKeepAliveKey) {
        c.fileImage = SilentClip();
    } else {
        FileInfo info;
        int read = 0;
        // turnLock is set only during a sound-thread turn; other callers read the file without
        // unlocking.
        if (std::unique_lock<std::mutex>* held = engine.sound.turnLock) {
            // A failed read reports, and nothing that reports may hold the lock. The command that asked for
            // this load waits for it, so nothing changes the channel or the tree meanwhile.
            held->unlock();
            read = ReadWholeFile(engine, info, c.fileName, true);
            held->lock();
        } else {
            read = ReadWholeFile(engine, info, c.fileName, true);
        }
        if (read != 0) return -1020;
        c.fileImage = std::move(info.fileData);
    }
    return OpenChannelImage(engine.sound.device, c);
}

int OpenChannelImage(platform::AudioDevice* device, SoundChannel& c) {
    // Both openers read the image from its start.
    c.readPosition = 0;
    return c.format == kSoundOgg ? OpenOgg(device, c) : OpenWave(device, c);
}

int CreateStreamBuffers(platform::AudioDevice* device, SoundChannel& c, const int32_t (&errors)[5]) {
    if (!c.carryBuffer.empty()) return -errors[0];
    try {
        c.carryBuffer.assign(kChunkBytes, 0);
    } catch (const std::bad_alloc&) {
        return -errors[1];
    }
    if (!c.fillBuffer.empty()) return -errors[2];
    try {
        // One half plus a chunk, because the last read of a fill may run up to kChunkBytes past
        // the half; the excess goes to the carry buffer.
        c.fillBuffer.assign(static_cast<size_t>(c.bytesPerSecond) + kChunkBytes, 0);
    } catch (const std::bad_alloc&) {
        return -errors[3];
    }
    // Two one-second halves. A missing device, or a size that is not positive or does not fit 32
    // bits, gives the last error number.
    const int64_t size = 2 * c.bytesPerSecond;
    if (!device || size <= 0 || size > UINT32_MAX) return -errors[4];
    c.buffer = device->CreateBuffer(c.waveFormat, static_cast<uint32_t>(size));
    if (!c.buffer) return -errors[4];
    ApplyFrequency(c);
    return 0;
}

int PositionChannel(SoundChannel& c, int64_t milliseconds) {
    const Placement p = Place(c, milliseconds);
    AddLeadIn(c, p.leadIn);
    c.sourcePosition = p.sourcePosition;
    // WAV positions are byte offsets into the data. Ogg positions are the decoder's sample number
    // after a seek, which each FillHalf seeks to again with a fresh decoder.
    if (c.format != kSoundOgg) {
        c.dataPosition = WaveDataPosition(c, p.playedFrom);
        return 0;
    }
    OggStream stream;
    if (!stream.Open(Image(c))) return -2010;
    if (!stream.SeekTime(static_cast<double>(p.playedFrom) / 1000.0)) return -2020;
    c.dataPosition = stream.TellSample();
    return 0;
}

int FillHalf(SoundChannel& c) {
    // A half is one second of bytes, and the fill buffer must hold it plus a chunk.
    const int64_t half = c.bytesPerSecond;
    if (!c.buffer || half <= 0 || c.fillBuffer.size() < static_cast<size_t>(half) + kChunkBytes) return -3030;
    const bool ogg = c.format == kSoundOgg;
    OggStream stream;
    if (ogg) {
        if (!stream.Open(Image(c))) return -3010;
        if (!stream.SeekSample(c.dataPosition)) return -3020;
    }
    const int64_t align = std::max<int64_t>(c.waveFormat.blockAlign, 1);
    uint8_t* fill = c.fillBuffer.data();
    // Bytes carried over from the last fill come first.
    std::memcpy(fill, c.carryBuffer.data(), c.carryCount);
    int64_t n = c.carryCount;
    // Set once the sound gave nothing right after a loop: an empty stretch loops without end otherwise.
    bool emptyLoop = false;
    while (n < half) {
        if (c.pendingSilence > 0) {
            const int64_t k = std::min(c.pendingSilence, half - n);
            std::memset(fill + n, SilenceByte(c), static_cast<size_t>(k));
            c.pendingSilence -= k;
            c.sourcePosition += k;
            n += k;
            continue;
        }
        // limit is the end in source bytes. The chunk before it is cut short in whole frames so
        // the read stops at the end exactly, and it is 0 once past the end.
        const int64_t limit = static_cast<int64_t>(c.end) * c.bytesPerSecond / 1000;
        int64_t chunk = kChunkBytes;
        if (c.sourcePosition + static_cast<int64_t>(kChunkBytes) >= limit) {
            chunk = limit - c.sourcePosition;
            chunk = chunk > 0 ? chunk - chunk % align : 0;
        }
        int64_t got = 0;
        if (!ogg) {
            // WAV reads also stop at the end of the data chunk.
            got = std::clamp<int64_t>(std::min(chunk, c.pcmLength - c.dataPosition), 0, chunk);
            if (got > 0)
                std::memcpy(fill + n, c.fileImage.data() + c.pcmOffset + c.dataPosition, static_cast<size_t>(got));
            c.dataPosition += got;
        } else if (chunk >= 32) {
            const long result = stream.Read(fill + n, static_cast<int>(chunk));
            if (result < 0) {
                c.fillBuffer.clear();
                return result == OV_HOLE ? -90001 : result == OV_EBADLINK ? -90002 : static_cast<int>(result);
            }
            got = result;
        }
        if (got == 0) {
            // On the last play, or when nothing came right after a loop, the rest of the half is
            // silence.
            if (c.remainingPlays == 1 || emptyLoop) {
                std::memset(fill + n, SilenceByte(c), static_cast<size_t>(half - n));
                n = half;
                break;
            }
            // A count of 0 stays 0 and loops without end; 3 goes to 2 and then 1, and the pass at
            // 1 ends in silence.
            c.remainingPlays = std::max(c.remainingPlays - 1, 0);
            const Placement p = Place(c, c.loopPoint);
            AddLeadIn(c, p.leadIn);
            c.sourcePosition = p.sourcePosition;
            if (!ogg) {
                c.dataPosition = WaveDataPosition(c, p.playedFrom);
            } else if (!stream.SeekTime(static_cast<double>(p.playedFrom) / 1000.0)) {
                return -4030;
            }
            emptyLoop = true;
            continue;
        }
        emptyLoop = false;
        n += got;
        c.sourcePosition += got;
    }
    if (ogg) c.dataPosition = stream.TellSample();
    // n can exceed the half by up to one chunk, and that excess is kept for the next fill.
    c.carryCount = static_cast<uint32_t>(n - half);
    if (c.carryCount > 0) std::memcpy(c.carryBuffer.data(), fill + half, c.carryCount);
    // Writes exactly one half at lockOffset, which is 0 or the half size.
    if (!c.buffer->Write(c.lockOffset, std::span<const uint8_t>(fill, static_cast<size_t>(half)))) return -3040;
    return 0;
}

void MuteChannel(SoundChannel& c) {
    if (c.buffer) c.buffer->SetVolume(platform::kSilentVolume);
}

void ReleaseChannel(SoundChannel& c) {
    if (c.buffer) c.buffer->Stop();
    c.buffer.reset();
    c.fillBuffer = {};
    c.carryBuffer = {};
    c.carryCount = 0;
    c.fileImage = {};
    // Nothing is left to resume: a sound played again while the window is inactive is suspended afresh.
    c.suspended = 0;
}

void ApplyVolume(SoundChannel& c, int32_t volume) {
    if (c.buffer) c.buffer->SetVolume(VolumeHundredths(volume, c.audible != 0));
}

void ApplyPan(SoundChannel& c) {
    if (c.buffer) c.buffer->SetPan(PanHundredths(c.pan));
}

void ApplyFrequency(SoundChannel& c) {
    if (c.buffer) c.buffer->SetFrequency(PlaybackRate(c.frequency, c.waveFormat.sampleRate));
}

int RefillChannel(SoundChannel& c) {
    if (!c.buffer) return -330;
    uint32_t play = 0, write = 0;
    if (!c.buffer->Cursors(play, write)) return -340;
    const uint32_t half = static_cast<uint32_t>(c.bytesPerSecond);
    // While the write cursor is in the first half, the second half is free and is refilled, and
    // the flag switches; for example, with half 176400, write 1000 fills at offset 176400.
    if (c.halfFlag == 1 && write < half) {
        c.lockOffset = half;
        if (int r = FillHalf(c)) return r;
        c.halfFlag = 2;
    } else if (c.halfFlag == 2 && write > half) {
        c.lockOffset = 0;
        if (int r = FillHalf(c)) return r;
        c.halfFlag = 1;
    }
    return 0;
}

int TrackChannel(SoundChannel& c) {
    if (!c.buffer) return -310;
    uint32_t play = 0, write = 0;
    if (!c.buffer->Cursors(play, write)) return -320;
    // A play cursor that wrapped adds the buffer size: with lastPlayCursor 300000, play 10000 and
    // size 352800, the advance is 62800.
    int64_t advance = static_cast<int64_t>(play) - c.lastPlayCursor;
    if (play < c.lastPlayCursor) advance += c.buffer->Size();
    c.lastPlayCursor = play;
    c.playedBytes += advance;
    if (c.bytesPerSecond <= 0 || c.playedBytes * 1000 / c.bytesPerSecond < c.end) return 0;
    // The sound passed its end once more.
    ++c.passCounter;
    // A playLimit of 0 is never equal to a count that is at least 1, so such a channel keeps
    // looping here.
    if (c.passCounter == c.playLimit) {
        c.playedBytes = 0;
        ReleaseChannel(c);
        c.state = kChannelEmpty;
    } else {
        // Played time restarts at the loop point, where FillHalf continued reading.
        c.playedBytes = static_cast<int64_t>(c.loopPoint) * c.bytesPerSecond / 1000;
    }
    return 0;
}

void FadeChannel(SoundChannel& c, uint32_t now) {
    if (c.suspended) {
        // Time spent suspended does not count: the fade starts that much later.
        c.fadeStartTime += now - c.suspendTime;
        c.suspendTime = now;
        return;
    }
    // The 32-bit cast keeps the elapsed time right across a wrap of the millisecond clock.
    const int64_t elapsed = static_cast<int32_t>(now - c.fadeStartTime);
    int64_t volume = elapsed * c.fadeRate / 1024 + c.fadeStartVolume;
    bool reached = c.fadeTime == 0;  // no fade time: the target at once
    // The rate's sign decides which way the target counts as reached.
    if ((c.fadeRate < 0 && volume <= c.targetVolume) || (c.fadeRate >= 0 && volume >= c.targetVolume)) reached = true;
    if (reached) {
        volume = c.targetVolume;
        c.fadeReachedTime = now;
    }
    c.currentVolume = static_cast<int32_t>(volume);
    ApplyVolume(c, c.currentVolume);
    if (!reached) return;
    if (c.state == kChannelFading) {
        c.state = kChannelPlaying;
    } else if (c.state == kChannelStopping) {
        ReleaseChannel(c);
        c.state = kChannelEmpty;
        // The level to come back to when the sound is played again.
        c.targetVolume = c.previousTarget;
    }
}

int SuspendChannel(SoundChannel& c, uint32_t now) {
    if (!c.buffer) return -1;
    uint32_t play = 0, write = 0;
    if (!c.buffer->Cursors(play, write)) return -1;
    // Counts the bytes played since the last track, so that ResumeChannel can restart at that
    // time; the file image stays while the buffers are freed.
    int64_t advance = static_cast<int64_t>(play) - c.lastPlayCursor;
    if (play < c.lastPlayCursor) advance += c.buffer->Size();
    c.playedBytes += advance;
    c.buffer->Stop();
    c.buffer.reset();
    c.fillBuffer = {};
    c.carryBuffer = {};
    c.carryCount = 0;
    c.suspended = 1;
    c.suspendTime = now;
    return 0;
}

int ResumeChannel(Engine& engine, SoundChannel& c) {
    if (c.bytesPerSecond <= 0) return -1;
    // For example, 529200 played bytes at 176400 per second resume at 3000 ms.
    c.start = static_cast<int32_t>(c.playedBytes * 1000 / c.bytesPerSecond);
    c.halfFlag = 1;
    c.lastPlayCursor = 0;
    c.carryCount = 0;
    c.pendingSilence = 0;
    if (int r = CreateStreamBuffers(engine.sound.device, c, c.format == kSoundOgg ? kOggBufferErrors : kWavBufferErrors))
        return r;
    if (int r = PositionChannel(c, c.start)) return r;
    c.playedBytes = c.sourcePosition;
    c.lockOffset = 0;
    if (int r = FillHalf(c)) return r;
    // Resumes straight at the target level, without a fade.
    ApplyVolume(c, c.targetVolume);
    ApplyPan(c);
    ApplyFrequency(c);
    if (!c.buffer->Play()) return -120;
    c.suspended = 0;
    return 0;
}

}  // namespace kavrin
