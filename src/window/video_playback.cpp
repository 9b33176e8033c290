/*
 * Plays a decoded movie into a platform overlay, with its sound through a ring audio buffer. A
 * decode thread started by the constructor fills a queue of pictures and a store of 16-bit stereo
 * samples under one mutex; it signals ready_ when it adds data and waits on wake_ when both are
 * full. With sound and a real clock, the play cursor gives the position; otherwise the output's
 * millisecond clock does. In a window, the decode thread writes sound ahead and shows due pictures
 * itself. On a virtual (headless) clock, Advance does both once per frame. Picture buffers are
 * recycled through a small pool.
 */
#include "window/video_playback.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kavrin {

namespace {

constexpr uint32_t kSoundRate = 44100;  // the mixer's own rate: nothing is resampled twice
constexpr size_t kQueuedFrames = 4;     // decoded ahead of the picture shown
// Decoded sound kept ahead, and how far ahead of the play cursor it is written. The frames write it on a
// virtual clock, so it must outlast the longest frame; in a window the thread writes it every few milliseconds.
constexpr uint32_t kSoundStoreMs = 2000;
// Frames written ahead of the play cursor: 1500 ms is 66150 frames on a virtual clock, and 250 ms
// is 11025 frames in a window.
constexpr uint32_t kVirtualLeadMs = 1500;
constexpr uint32_t kWindowLeadMs = 250;
// The ring holds 4000 ms, which is 176400 frames of 4 bytes (705600 bytes), longer than either
// lead.
constexpr uint32_t kSoundBufferMs = 4000;
// How long the decode thread waits in a running window between checks of the clock when it has
// nothing to decode.
constexpr auto kWindowTurn = std::chrono::milliseconds(4);

// Binds a VideoOutput to one overlay slot of one window; a headless platform gives the virtual
// clock.
class PlatformVideoOutput final : public VideoOutput {
public:
    PlatformVideoOutput(platform::Platform& platform, int window, int slot)
        : platform_(platform), window_(window), slot_(slot) {}
    bool VirtualClock() const override { return platform_.IsHeadless(); }
    uint32_t Milliseconds() override { return platform_.Milliseconds(); }
    platform::AudioDevice* Audio() override { return platform_.Audio(); }
    void Show(const platform::Overlay& overlay) override { platform_.SetOverlay(window_, slot_, overlay); }
    void Hide() override { platform_.RemoveOverlay(window_, slot_); }

private:
    platform::Platform& platform_;
    const int window_;
    const int slot_;
};

// The frame time in ms, rounded: 25 fps gives 40 and 29.97 gives 33. Rates of 0.5 or less, or
// above 1000, fall back to 40.
int64_t FrameMs(const MovieInfo& info) {
    if (info.framesPerSecond <= 0.5 || info.framesPerSecond > 1000) return 40;
    return std::max<int64_t>(1, static_cast<int64_t>(1000.0 / info.framesPerSecond + 0.5));
}

}  // namespace

std::unique_ptr<VideoOutput> WindowVideoOutput(platform::Platform& platform, int window, int slot) {
    return std::make_unique<PlatformVideoOutput>(platform, window, slot);
}

VideoPlayback::VideoPlayback(std::unique_ptr<VideoOutput> output, std::unique_ptr<MovieDecoder> decoder)
    : output_(std::move(output)), decoder_(std::move(decoder)), info_(decoder_->Info()),
      virtualClock_(output_->VirtualClock()), frameMs_(FrameMs(info_)) {
    // Sound needs both an audio stream and a device; otherwise sound_ stays null.
    if (info_.hasAudio) {
        if (platform::AudioDevice* device = output_->Audio()) {
            soundBufferFrames_ = kSoundRate * kSoundBufferMs / 1000;
            // The buffer size in bytes is frames times 4, one 16-bit sample for each of two
            // channels.
            sound_ = device->CreateBuffer({2, kSoundRate, 16, 4}, soundBufferFrames_ * 4);
        }
    }
    // Without a device the movie plays silent, its pictures on the clock.
    soundEnded_ = !sound_;
    // The constructor blocks until the first picture is decoded or the pictures prove to have
    // ended, so a new player already has a picture to show. A movie with no frames starts with
    // none.
    thread_ = std::thread(&VideoPlayback::DecodeLoop, this);
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return !frames_.empty() || framesEnded_; });
    if (!frames_.empty()) {
        current_ = std::move(frames_.front());
        frames_.pop_front();
        hasPicture_ = true;
        wake_.notify_all();
    }
}

VideoPlayback::~VideoPlayback() {
    {
        // quit_ is set under the lock so the loop sees it. The thread is joined before the sound
        // stops and the overlay hides, because the thread uses both.
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (sound_) sound_->Stop();
    output_->Hide();
}

void VideoPlayback::DecodeLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    // This counts samples, not frames: 2000 ms of stereo is 176400 values.
    const size_t storeLimit = static_cast<size_t>(kSoundRate) * kSoundStoreMs / 1000 * 2;
    while (!quit_) {
        if (!virtualClock_ && running_) {
            // In a window this thread keeps the sound written ahead and shows each picture when it is due.
            FillSound(lock, false);
            if (TakeDueFrames(PositionMs())) {
                const platform::Overlay overlay = CurrentOverlay();
                lock.unlock();
                output_->Show(overlay);
                lock.lock();
                continue;
            }
        }
        // At most kQueuedFrames pictures are queued ahead of the current one, and the store holds
        // at most storeLimit samples.
        const bool needFrame = !framesEnded_ && frames_.size() < kQueuedFrames;
        const bool needSound = !soundEnded_ && SoundQueued() < storeLimit;
        if (!needFrame && !needSound) {
            // A running player in a window wakes every 4 ms to show due pictures; otherwise the
            // thread sleeps until it is woken.
            if (!virtualClock_ && running_) {
                wake_.wait_for(lock, kWindowTurn);
            } else {
                wake_.wait(lock);
            }
            continue;
        }
        // The stream that is further behind goes first, so that neither waits long for the other.
        const int64_t pictureMs = frames_.empty() ? current_.presentationMs : frames_.back().presentationMs;
        const bool doSound = needSound && (!needFrame || soundDecodedMs_ <= pictureMs);
        // The lock is released while the decoder works, so the calls from the game thread are not
        // held up.
        lock.unlock();
        MovieError error = MovieError::None;
        if (doSound) {
            MovieSound piece;
            const bool more = decoder_->NextSound(kSoundRate, piece, error);
            lock.lock();
            if (!more) {
                soundEnded_ = true;
            } else {
                // Consumed samples are dropped from the front only once they are more than half
                // the store, which keeps the cost of the erase low.
                if (soundRead_ > 0 && soundRead_ * 2 > soundStore_.size()) {
                    soundStore_.erase(soundStore_.begin(), soundStore_.begin() + static_cast<ptrdiff_t>(soundRead_));
                    soundRead_ = 0;
                }
                // Sound from a second stream may start late: the gap is silence. Overlaps are played as given.
                soundStore_.insert(soundStore_.end(), piece.samples.begin(), piece.samples.end() - (piece.samples.size() & 1));
                // An odd last sample is dropped so frames stay whole. The end time is start plus
                // length: 4410 samples from 1000 ms end at 1050 ms.
                soundDecodedMs_ = piece.startMs + static_cast<int64_t>(piece.samples.size() / 2) * 1000 / kSoundRate;
            }
        } else {
            MovieFrame frame;
            // A spare buffer from the pool, possibly empty, is handed to the decoder to fill.
            frame.pixels = SpareBuffer();
            const bool more = decoder_->NextFrame(frame, error);
            const size_t pixels = static_cast<size_t>(info_.width) * static_cast<size_t>(info_.height);
            lock.lock();
            // A frame of the wrong size ends the pictures, just like the end of the stream.
            if (!more || frame.pixels.size() != pixels) {
                framesEnded_ = true;
            } else {
                Picture picture;
                picture.index = frame.index;
                picture.presentationMs = frame.presentationMs;
                picture.pixels = Pooled(std::move(frame.pixels));
                frames_.push_back(std::move(picture));
            }
        }
        ready_.notify_all();
    }
}

// With sound in a window, the position comes from the frames played: 88200 frames is 2000 ms.
// Otherwise it is the held time plus the clock since the last Play, taken modulo 32 bits so a
// wrapping counter still gives the elapsed time.
int64_t VideoPlayback::PositionMs() const {
    if (sound_ && !virtualClock_) return static_cast<int64_t>(playedFrames_ * 1000 / kSoundRate);
    if (!running_) return heldMs_;
    return heldMs_ + static_cast<uint32_t>(output_->Milliseconds() - resumedAt_);
}

void VideoPlayback::TrackSound() {
    if (!sound_) return;
    uint32_t play = 0, write = 0;
    if (!sound_->Cursors(play, write)) return;
    const uint32_t size = soundBufferFrames_ * 4;
    // The cursor's advance is taken modulo the ring: going from byte 705000 to byte 400 is 1000
    // bytes, which is 250 frames. A call must therefore come before a whole ring of 4000 ms has
    // played.
    playedFrames_ += ((play + size - lastCursor_) % size) / 4;
    lastCursor_ = play;
}

void VideoPlayback::FillSound(std::unique_lock<std::mutex>& lock, bool wait) {
    if (!sound_) return;
    TrackSound();
    const uint64_t lead = static_cast<uint64_t>(kSoundRate) * (virtualClock_ ? kVirtualLeadMs : kWindowLeadMs) / 1000;
    const uint64_t target = playedFrames_ + lead;
    std::vector<uint8_t> bytes;
    // Writing goes on until played frames plus the lead are written. Each write lands at
    // writtenFrames_ modulo the ring.
    while (writtenFrames_ < target && !quit_) {
        const uint64_t wanted = target - writtenFrames_;
        const size_t queued = SoundQueued() / 2;
        size_t frames = 0;
        if (queued > 0) {
            frames = static_cast<size_t>(std::min<uint64_t>(queued, wanted));
            bytes.resize(frames * 4);
            std::memcpy(bytes.data(), soundStore_.data() + soundRead_, frames * 4);
            // soundRead_ counts samples, two per frame. Waking the decoder tells it the store has
            // room.
            soundRead_ += frames * 2;
            wake_.notify_all();
        } else if (soundEnded_) {
            // After the movie's sound the buffer plays silence while the pictures go on.
            if (!soundEndKnown_) {
                // The first silent frame is remembered so ReachedEnd waits until the movie's own
                // sound has been heard.
                soundEndKnown_ = true;
                soundEndFrame_ = writtenFrames_;
            }
            frames = static_cast<size_t>(wanted);
            bytes.assign(frames * 4, 0);
        } else if (wait) {
            // Play and a virtual-clock Advance wait here until the decoder adds sound. The
            // window's decode thread passes false and tries again on its next turn.
            wake_.notify_all();
            ready_.wait(lock);
            continue;
        } else {
            return;
        }
        sound_->Write(static_cast<uint32_t>((writtenFrames_ % soundBufferFrames_) * 4), bytes);
        writtenFrames_ += frames;
    }
}

bool VideoPlayback::TakeDueFrames(int64_t positionMs) {
    bool changed = false;
    while (!frames_.empty() && frames_.front().presentationMs <= positionMs) {
        // A frame passed over for the next one, or shown a frame's time late, was late.
        const bool passedOver = frames_.size() > 1 && frames_[1].presentationMs <= positionMs;
        // Example with 40 ms frames at position 130: frames at 80 and 120 are both due. 80 is late
        // because 120 passed it; 120 is only 10 ms late, so it counts as on time.
        if (passedOver || positionMs - frames_.front().presentationMs > frameMs_) ++lateFrames_;
        current_ = std::move(frames_.front());
        frames_.pop_front();
        hasPicture_ = true;
        changed = true;
    }
    // The decoder is woken because the queue has room again.
    if (changed) wake_.notify_all();
    return changed;
}

std::shared_ptr<const std::vector<uint32_t>> VideoPlayback::Pooled(std::vector<uint32_t> pixels) {
    // The deleter hands the buffer's storage back to the pool through the pool_ it captured,
    // keeping at most three, and then frees the vector object.
    return std::shared_ptr<const std::vector<uint32_t>>(
        new std::vector<uint32_t>(std::move(pixels)), [pool = pool_](const std::vector<uint32_t>* buffer) {
            constexpr size_t kKept = 3;
            {
                std::lock_guard<std::mutex> lock(pool->mutex);
                if (pool->spare.size() < kKept) pool->spare.push_back(std::move(*const_cast<std::vector<uint32_t>*>(buffer)));
            }
            delete buffer;
        });
}

std::vector<uint32_t> VideoPlayback::SpareBuffer() {
    std::lock_guard<std::mutex> lock(pool_->mutex);
    if (pool_->spare.empty()) return {};
    std::vector<uint32_t> buffer = std::move(pool_->spare.back());
    pool_->spare.pop_back();
    return buffer;
}

bool VideoPlayback::ReachedEnd(int64_t positionMs) const {
    // The end comes only when no picture is left and the last one has had its frame time. With
    // sound, the movie's sound must also have played up to its first silent frame.
    if (!framesEnded_ || !frames_.empty()) return false;
    if (positionMs < current_.presentationMs + frameMs_) return false;
    if (!sound_) return true;
    return soundEnded_ && soundEndKnown_ && playedFrames_ >= soundEndFrame_;
}

platform::Overlay VideoPlayback::CurrentOverlay() const {
    platform::Overlay overlay;
    overlay.area = area_;
    overlay.width = info_.width;
    overlay.height = info_.height;
    overlay.pixels = current_.pixels;
    return overlay;
}

void VideoPlayback::SetArea(const platform::Rect& area) {
    platform::Overlay overlay;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        area_ = area;
        overlay = CurrentOverlay();
    }
    // The overlay is built under the lock but shown outside it; an empty area hides the overlay
    // instead.
    if (area.Empty()) {
        output_->Hide();
    } else {
        output_->Show(overlay);
    }
}

void VideoPlayback::SetVolume(int32_t hundredths) {
    if (sound_) sound_->SetVolume(hundredths);
}

void VideoPlayback::Play() {
    std::unique_lock<std::mutex> lock(mutex_);
    // An ended player never plays again; PlaySimpleWindow replaces it instead.
    if (running_ || ended_) return;
    // The sound is written ahead before it starts, so the first turn of the mixer finds it.
    FillSound(lock, true);
    if (sound_) sound_->Play();
    // resumedAt_ is where the clock-based position starts counting again.
    resumedAt_ = output_->Milliseconds();
    running_ = true;
    wake_.notify_all();
}

void VideoPlayback::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;
    if (sound_) {
        sound_->Stop();
        // The cursor is read once more after stopping, so the held position includes everything
        // played.
        TrackSound();
    }
    heldMs_ = PositionMs();
    running_ = false;
}

bool VideoPlayback::Running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

void VideoPlayback::Advance() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_) return;
    bool changed = false;
    // On a virtual clock each call is one step: sound is written ahead and the due pictures are
    // taken here, waiting for the decoder if needed.
    if (virtualClock_) {
        FillSound(lock, true);
        const int64_t position = PositionMs();
        // The picture due now is known once a later frame is decoded, or the frames have ended.
        for (;;) {
            changed = TakeDueFrames(position) || changed;
            if (!frames_.empty() || framesEnded_) break;
            wake_.notify_all();
            ready_.wait(lock);
        }
    } else {
        // In a window only the play cursor is read here; the decode thread shows the pictures.
        TrackSound();
    }
    const bool ended = ReachedEnd(PositionMs());
    // An end stops the player for good. TakeEnd then reports it once.
    if (ended) {
        if (sound_) sound_->Stop();
        heldMs_ = PositionMs();
        running_ = false;
        ended_ = true;
    }
    const platform::Overlay overlay = CurrentOverlay();
    lock.unlock();
    // Only a changed picture is shown, and never into an empty area.
    if (changed && !overlay.area.Empty()) output_->Show(overlay);
}

bool VideoPlayback::TakeEnd() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ended_ || endTaken_) return false;
    endTaken_ = true;
    return true;
}

bool VideoPlayback::Ended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

platform::Rect VideoPlayback::Area() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return area_;
}

int64_t VideoPlayback::FrameIndex() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The frame index is 0 before any picture exists.
    return hasPicture_ ? current_.index : 0;
}

uint64_t VideoPlayback::LateFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lateFrames_;
}

}  // namespace kavrin
