// SoundChannel: one named sound of the sound tree, with everything its streaming needs; and the queue of
// requests through which commands reach the sound thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/cross_thread.h"
#include "platform/audio.h"
#include "script/node.h"

namespace kavrin {

enum SoundFormat : uint8_t { kSoundNone = 0, kSoundOgg = 1, kSoundWav = 2 };

enum SoundChannelState : uint8_t {
    kChannelEmpty = 0,
    kChannelLoaded = 1,    // stopped
    kChannelFading = 2,    // playing, volume on its way to the target
    kChannelPlaying = 3,   // playing steady
    kChannelStopping = 4,  // fading out, released at the end
};

inline constexpr uint32_t kChunkBytes = 4096;  // decoding step; also the carry buffer's size

// Written by the sound thread only, except the play limit and the audible flag that SOUND sets; read by the
// commands under the engine lock. The state alone is also read without it, by a command that waits for a
// channel to empty.
struct SoundChannel final : NodePayload {
    EngineNode* owner = nullptr;
    std::string fileName;
    uint8_t format = kSoundNone;
    uint8_t audible = 1;
    CrossThread<uint8_t> state{kChannelEmpty};
    uint8_t suspended = 0;
    int32_t playLimit = 0;       // plays the tracker allows; 0 endless
    int32_t passCounter = 0;     // ends of sound the tracker has seen
    int32_t remainingPlays = 0;  // the decoder's count; 0 endless, 1 the last play
    int64_t playedBytes = 0;     // play cursor in source bytes from the sound's start (negative in a lead-in)
    int64_t duration = 0;        // milliseconds
    int32_t start = 0, loopPoint = 0, end = 0;  // milliseconds
    int32_t pan = 256;
    int32_t frequency = 0;
    int32_t currentVolume = 256, fadeStartVolume = 0, targetVolume = 256, previousTarget = 256;
    int32_t fadeTime = 0;
    int64_t fadeRate = 0;  // volume units × 1024 per millisecond
    uint32_t fadeStartTime = 0;
    uint32_t fadeReachedTime = 0;
    uint32_t suspendTime = 0;

    std::vector<uint8_t> fileImage;  // the whole file, or the PCM a compressed WAV was converted to
    size_t readPosition = 0;         // vorbisfile's position in the image
    size_t pcmOffset = 0;            // WAV: the first PCM byte in the image
    int64_t pcmLength = 0;           // WAV: PCM bytes

    std::vector<uint8_t> fillBuffer;   // half + one chunk
    std::vector<uint8_t> carryBuffer;  // one chunk
    uint32_t carryCount = 0;
    uint8_t halfFlag = 1;  // the half filled last: 1 first, 2 second
    uint32_t lockOffset = 0;
    uint32_t lastPlayCursor = 0;
    int64_t sourcePosition = 0;  // bytes from the sound's start of the next byte decoded (negative in a lead-in)
    int64_t dataPosition = 0;    // WAV: byte offset into the PCM; Ogg: PCM sample position
    int64_t pendingSilence = 0;  // silent bytes still to come before the sound
    int64_t bytesPerSecond = 0;  // also the size of a half
    std::unique_ptr<platform::SoundBuffer> buffer;
    platform::PcmFormat waveFormat;
};

inline constexpr size_t kQueueSlots = 256;

// A ring of requests; empty when both indices are equal, so it holds at most 255 outstanding. A poster that
// waits for its request reads the done flag without the engine lock.
struct SoundRequestQueue {
    std::array<EngineNode*, kQueueSlots> node{};
    std::array<uint8_t, kQueueSlots> kind{};
    std::array<std::string, kQueueSlots> text{};
    std::array<int32_t, kQueueSlots> value{};
    // Set (release) by the sound thread once the request ran, so that the poster sees all it did.
    std::array<std::atomic<uint32_t>, kQueueSlots> done{};
    uint32_t writeIndex = 0;
    uint32_t readIndex = 0;
};

enum SoundRequestKind : uint8_t {
    kRequestLoadFile = 1,
    kRequestPlay = 2,
    kRequestStop = 3,
    kRequestSetVolume = 4,
    kRequestFadeVolume = 5,
    kRequestSetPlayCount = 6,
    kRequestSetEnd = 7,
    kRequestSetStart = 8,
    kRequestSetLoopPoint = 9,
    kRequestSetPan = 10,
    kRequestSetFrequency = 11,
    kRequestUnload = 13,
};

// The engine's sound side. The queue and every channel are guarded by the engine lock.
struct SoundState {
    SoundRequestQueue queue;
    platform::AudioDevice* device = nullptr;  // null while sound is off
    std::thread thread;
    // Base of relative sound names (system variable 65); nothing sets it, so sounds hang directly
    // below the sound root.
    std::string soundPath;
    // The sound thread's view of the window: channels are suspended while it is inactive and runWhenInactive
    // is clear.
    bool backgroundSuspended = false;
    // The number that stopped the sound thread; the run then ends with status 1.
    int32_t failure = 0;
    // The sound thread's hold on the engine lock during a turn (null otherwise), so that a file read can let
    // go of it: a read that fails reports, and the report's dialog may wait for a thread that waits for the lock.
    std::unique_lock<std::mutex>* turnLock = nullptr;
};

}  // namespace kavrin
