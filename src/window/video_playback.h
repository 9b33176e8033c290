// A video played from a movie decoder: a thread of its own decodes into a small queue of frames and a store of
// sound, the sound streams into one buffer of the mixer, and the picture due at the playing position goes to a
// window's overlay. In a window the sound drives the position and the thread shows the pictures; on a virtual
// clock the frames call Advance, which waits for what that time needs, so a run shows the same picture at the
// same time every run.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "graphics/movie_decoder.h"
#include "platform/platform.h"

namespace kavrin {

// Decoder threads of a video played in real time: enough for a 1080p movie, few enough that the decoder's
// own hand-over between threads does not cost more than it brings (see the benchmark).
inline constexpr int kVideoDecoderThreads = 2;

// What a playing video needs of the machine.
class VideoOutput {
public:
    virtual ~VideoOutput() = default;
    // A clock that moves only when the frames move it (headless runs).
    virtual bool VirtualClock() const = 0;
    virtual uint32_t Milliseconds() = 0;
    // Null when there is no sound device.
    virtual platform::AudioDevice* Audio() = 0;
    virtual void Show(const platform::Overlay& overlay) = 0;
    virtual void Hide() = 0;
};

// The overlay of `slot` over window `window` of a platform.
std::unique_ptr<VideoOutput> WindowVideoOutput(platform::Platform& platform, int window, int slot);

class VideoPlayback {
public:
    // Starts decoding at once and waits for the first picture; it shows once an area is set.
    VideoPlayback(std::unique_ptr<VideoOutput> output, std::unique_ptr<MovieDecoder> decoder);
    // Stops the thread and takes the picture away.
    ~VideoPlayback();
    VideoPlayback(const VideoPlayback&) = delete;
    VideoPlayback& operator=(const VideoPlayback&) = delete;

    const MovieInfo& Info() const { return info_; }
    // Where the picture shows (top-down client coordinates); an empty area hides it.
    void SetArea(const platform::Rect& area);
    // Hundredths of a decibel for the sound.
    void SetVolume(int32_t hundredths);
    // Plays on from the current position; after the end, nothing more plays.
    void Play();
    // Holds at the current position, the picture staying.
    void Stop();
    bool Running() const;
    // Once a frame, on the frame's thread, when the frame's picture is due. On a virtual clock: decodes and shows
    // what the time needs. Once the video (pictures and sound) has played to its end it holds its last picture,
    // stopped.
    void Advance();
    // True once, in the first call after the end was reached.
    bool TakeEnd();
    bool Ended() const;
    platform::Rect Area() const;
    // The number of the frame shown; 0 before the first.
    int64_t FrameIndex() const;
    // Frames shown later than one frame's time after they were due, or passed over.
    uint64_t LateFrames() const;

private:
    struct Picture {
        int64_t index = 0;
        int64_t presentationMs = 0;
        std::shared_ptr<const std::vector<uint32_t>> pixels;
    };

    void DecodeLoop();
    // Everything below runs under mutex_.
    int64_t PositionMs() const;
    void TrackSound();
    // Writes decoded sound ahead of the play cursor; waits for the decoder with `wait`.
    void FillSound(std::unique_lock<std::mutex>& lock, bool wait);
    // Takes the frames due at `positionMs`; true when the picture changed.
    bool TakeDueFrames(int64_t positionMs);
    bool ReachedEnd(int64_t positionMs) const;
    platform::Overlay CurrentOverlay() const;
    size_t SoundQueued() const { return soundStore_.size() - soundRead_; }
    // A 1080p frame's buffer is 8 MB: the buffers of pictures nobody holds any more (the window's overlay
    // included) come back here for later frames. Shared, as the window may let go after the player is gone.
    struct BufferPool {
        std::mutex mutex;
        std::vector<std::vector<uint32_t>> spare;
    };
    std::shared_ptr<const std::vector<uint32_t>> Pooled(std::vector<uint32_t> pixels);
    std::vector<uint32_t> SpareBuffer();

    std::unique_ptr<VideoOutput> output_;
    std::unique_ptr<MovieDecoder> decoder_;
    MovieInfo info_;
    const bool virtualClock_;
    const int64_t frameMs_;  // one frame's time, for the end of the last and for late frames
    std::unique_ptr<platform::SoundBuffer> sound_;
    uint32_t soundBufferFrames_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable wake_;   // the decoding thread waits here for room or for its next turn
    std::condition_variable ready_;  // callers wait here for what the thread decodes
    bool quit_ = false;
    std::deque<Picture> frames_;  // decoded, not yet due
    bool framesEnded_ = false;
    std::vector<int16_t> soundStore_;  // decoded sound not yet written, stereo, from soundRead_ on
    size_t soundRead_ = 0;
    int64_t soundDecodedMs_ = 0;
    bool soundEnded_ = false;
    uint64_t writtenFrames_ = 0;   // sample frames written into the buffer
    uint64_t playedFrames_ = 0;    // sample frames the mixer has taken
    uint64_t soundEndFrame_ = 0;   // where the movie's own sound ends in the buffer, once known
    bool soundEndKnown_ = false;
    uint32_t lastCursor_ = 0;
    bool running_ = false;
    bool ended_ = false;
    bool endTaken_ = false;
    int64_t heldMs_ = 0;       // position when last stopped (clock without sound)
    uint32_t resumedAt_ = 0;   // the clock when last played
    Picture current_;
    const std::shared_ptr<BufferPool> pool_ = std::make_shared<BufferPool>();
    bool hasPicture_ = false;
    platform::Rect area_;
    uint64_t lateFrames_ = 0;

    std::thread thread_;
};

}  // namespace kavrin
