/*
 * Runs the sound side of the engine on its own thread. Commands on other threads post requests
 * into a ring queue under the engine lock. Each turn, the sound thread holds that lock and walks
 * every channel of the sound tree: it follows the window's focus, executes queued requests,
 * advances fades, tracks play positions and refills stream buffers. Channels move between the
 * states empty, loaded, fading, playing and stopping, which the handlers here and the stream code
 * share. A negative result ends the thread, which reports the error, asks the run to quit and then
 * releases every channel.
 */
#include "sound/sound_engine.h"

#include <cstdio>
#include <vector>

#include "core/allocation.h"
#include "core/engine.h"
#include "core/error.h"
#include "sound/sound_stream.h"

namespace kavrin {

namespace {

// Handler results: 0 lets the queue move on, and 1 keeps the request at the head so that it runs
// again on the next turn.
constexpr int kDone = 0;
constexpr int kNotYet = 1;
// The volume, in the device's hundredths, given to an audible channel that is abandoned while the
// run ends.
constexpr int32_t kQuitVolume = -8428;
// The order key and name of the keep-alive node; LoadChannel recognises the node by this key.
constexpr int64_t kKeepAliveKey = 999999999;
constexpr const char* kKeepAliveName = "KAVRIN_SYSTEM_MUTE_999999999";

uint32_t Now(Engine& engine) { return engine.platform->Milliseconds(); }

// Every channel of the sound tree, in tree order.
void CollectChannels(EngineNode* group, std::vector<SoundChannel*>& out) {
    // Depth first: a node's own channel comes before those of its children, and nodes without a
    // SoundChannel payload are still searched below.
    for (EngineNode* node = group->firstChild; node; node = node->nextSibling) {
        if (auto* channel = dynamic_cast<SoundChannel*>(node->payload.get())) out.push_back(channel);
        if (node->firstChild) CollectChannels(node, out);
    }
}

// Relies on fading, playing and stopping being consecutive in the state numbering; empty and
// loaded channels are not active.
bool Active(const SoundChannel& c) { return c.state >= kChannelFading && c.state <= kChannelStopping; }

// Starting play from the start position (states 0 and 1).
int BeginPlay(Engine& engine, SoundChannel& c, bool load) {
    // With halfFlag 1, the first RefillChannel refills the second half once the write cursor is
    // back in the first.
    c.halfFlag = 1;
    if (load) {
        // Only a fresh load resets the start; a loaded channel keeps the start set by a start
        // request.
        c.start = 0;
        c.playedBytes = 0;
    }
    c.lastPlayCursor = 0;
    c.carryCount = 0;
    c.fadeStartTime = Now(engine);
    c.fadeReachedTime = 0;
    c.pendingSilence = 0;
    // A new play counts its passes afresh, or a play limit reached once would never be reached again.
    c.passCounter = 0;
    if (load) {
        if (int r = LoadChannel(engine, c)) return r;
    }
    // Positioning may queue lead-in silence; playedBytes then counts from the source position, so
    // TrackChannel measures time from the start.
    if (int r = PositionChannel(c, c.start)) return r;
    c.playedBytes = c.sourcePosition;
    c.lockOffset = 0;
    // FillHalf writes the first half at offset 0 before playback begins, so a buffer must exist
    // both before and after it.
    if (!c.buffer) return -1;
    if (int r = FillHalf(c)) return r;
    if (!c.buffer) return -1;
    // Playback starts silent; FadeChannel raises the volume from 0 toward the target.
    c.buffer->SetVolume(platform::kSilentVolume);
    ApplyPan(c);
    ApplyFrequency(c);
    // The error is -110 for a fresh load and -120 for a loaded channel.
    if (!c.buffer->Play()) return load ? -110 : -120;
    c.fadeStartVolume = 0;
    // fadeRate is volume per millisecond times 1024. For example, target 256 over 1000 ms gives
    // 262, so after 500 ms FadeChannel computes 500*262/1024 = 127. With no fade time, the whole
    // change is the rate, and the target is reached at once.
    c.fadeRate = c.fadeTime == 0 ? int64_t{c.targetVolume} * 1024 : int64_t{c.targetVolume} * 1024 / c.fadeTime;
    c.state = kChannelFading;
    return kDone;
}

int DoLoadFile(Engine& engine, SoundChannel& c, int32_t, const std::string& text) {
    // A channel that is not empty, or still holds an image, is silenced and released first;
    // returning 1 reruns this load on the next turn against the now empty channel.
    if (c.state != kChannelEmpty || !c.fileImage.empty()) {
        MuteChannel(c);
        ReleaseChannel(c);
        c.state = kChannelEmpty;
        return kNotYet;
    }
    c.fileName = text;
    // The defaults: pan 256 is the centre and frequency 256 the unchanged rate, and remainingPlays
    // 0 makes FillHalf loop without end.
    c.halfFlag = 1;
    c.remainingPlays = 0;
    c.pan = 256;
    c.frequency = 256;
    c.start = 0;
    c.loopPoint = 0;
    c.end = 0;
    c.playedBytes = 0;
    c.passCounter = 0;
    if (int r = LoadChannel(engine, c)) return r;
    c.state = kChannelLoaded;
    return kDone;
}

// The fade time is stored for every state; FadeChannel reads it for its reached test.
int DoPlay(Engine& engine, SoundChannel& c, int32_t fade, const std::string&) {
    c.fadeTime = fade;
    switch (c.state) {
    case kChannelEmpty:
        // An empty channel without a file name (never loaded, or unloaded) plays nothing.
        if (c.fileName.empty()) return kDone;
        return BeginPlay(engine, c, true);
    case kChannelLoaded: return BeginPlay(engine, c, false);
    case kChannelFading:
    case kChannelPlaying: {
        // The rate comes from the change from previousTarget (while fading in) or from the current
        // volume, but it is applied starting at the current volume.
        const int64_t from = c.state == kChannelFading ? c.previousTarget : c.currentVolume;
        c.fadeStartTime = Now(engine);
        c.fadeReachedTime = 0;
        c.fadeStartVolume = c.currentVolume;
        const int64_t change = (c.targetVolume - from) * 1024;
        c.fadeRate = fade == 0 ? change : change / fade;
        c.state = kChannelFading;
        return kDone;
    }
    default:
        // Fading out: let go of it now, and start afresh on the next turn.
        MuteChannel(c);
        ReleaseChannel(c);
        c.state = kChannelEmpty;
        // Restores the level that DoStop saved, so the retried play fades in to that level rather
        // than to 0.
        c.targetVolume = c.previousTarget;
        return kNotYet;
    }
}

int DoStop(Engine& engine, SoundChannel& c, int32_t fade, const std::string&) {
    // Empty and loaded channels have nothing to stop.
    if (!Active(c)) return kDone;
    const int64_t from = c.state == kChannelFading ? c.previousTarget : c.currentVolume;
    c.fadeTime = fade;
    c.fadeStartVolume = c.currentVolume;
    c.fadeStartTime = Now(engine);
    c.fadeReachedTime = 0;
    // The level to come back to when it is played again (a fade-out already under way keeps the one it has).
    if (c.state != kChannelStopping) c.previousTarget = c.targetVolume;
    c.targetVolume = 0;
    // For example, stopping from 200 over 400 ms gives a rate of -512, so after 400 ms FadeChannel
    // computes -200 + 200 = 0 and releases the channel.
    c.fadeRate = fade == 0 ? -from * 1024 : -from * 1024 / fade;
    c.state = kChannelStopping;
    return kDone;
}

int DoSetVolume(Engine&, SoundChannel& c, int32_t v, const std::string&) {
    // All three levels are set at once, so a later fade or stop starts from v; the volume applies
    // at once, without a fade.
    c.currentVolume = c.targetVolume = c.previousTarget = v;
    ApplyVolume(c, v);
    return kDone;
}

int DoFadeVolume(Engine&, SoundChannel& c, int32_t v, const std::string&) {
    // Only the target and saved level change here; no rate is computed, and FadeChannel runs only
    // while a channel is fading or stopping.
    c.previousTarget = c.targetVolume;
    c.targetVolume = v;
    return kDone;
}

int DoSetPlayCount(Engine&, SoundChannel& c, int32_t v, const std::string&) {
    c.remainingPlays = v;
    return kDone;
}

int DoSetEnd(Engine&, SoundChannel& c, int32_t v, const std::string&) {
    // The end is clamped to the sound's duration in milliseconds.
    c.end = static_cast<int32_t>(std::min<int64_t>(v, c.duration));
    return kDone;
}

int DoSetStart(Engine&, SoundChannel& c, int32_t v, const std::string&) {
    c.start = v;
    return kDone;
}

int DoSetLoopPoint(Engine&, SoundChannel& c, int32_t v, const std::string&) {
    c.loopPoint = v;
    return kDone;
}

int DoSetPan(Engine&, SoundChannel& c, int32_t v, const std::string&) {
    c.pan = v;
    ApplyPan(c);
    return kDone;
}

int DoSetFrequency(Engine&, SoundChannel& c, int32_t v, const std::string&) {
    c.frequency = v;
    ApplyFrequency(c);
    return kDone;
}

int DoUnload(Engine&, SoundChannel& c, int32_t, const std::string&) {
    c.fileName.clear();
    MuteChannel(c);
    ReleaseChannel(c);
    c.state = kChannelEmpty;
    return kDone;
}

using RequestHandler = int (*)(Engine&, SoundChannel&, int32_t, const std::string&);

// By request kind; kinds 4 to 11 need a channel that is not empty.
constexpr RequestHandler kRequestHandlers[14] = {
    nullptr,        &DoLoadFile,  &DoPlay,      &DoStop,           &DoSetVolume,  &DoFadeVolume, &DoSetPlayCount,
    &DoSetEnd,      &DoSetStart,  &DoSetLoopPoint, &DoSetPan,      &DoSetFrequency, nullptr,      &DoUnload,
};

int RunRequests(Engine& engine) {
    SoundRequestQueue& q = engine.sound.queue;
    // Drains the queue in order, under the lock held by the turn.
    while (q.readIndex != q.writeIndex) {
        const uint32_t i = q.readIndex;
        EngineNode* node = q.node[i];
        const uint8_t kind = q.kind[i];
        // A node cleared by ForgetSoundRequests is null; its request is skipped but still marked
        // done, so waiters return.
        auto* channel = node ? dynamic_cast<SoundChannel*>(node->payload.get()) : nullptr;
        int result = kDone;
        if (channel && kind < 14 && kRequestHandlers[kind]) {
            // The set-volume through set-frequency kinds are skipped on an empty channel, yet are
            // marked done.
            const bool needsSound = kind >= kRequestSetVolume && kind <= kRequestSetFrequency;
            if (!needsSound || channel->state != kChannelEmpty)
                result = kRequestHandlers[kind](engine, *channel, q.value[i], q.text[i]);
        }
        // readIndex is not advanced, so this request and all after it wait for the next turn.
        if (result == kNotYet) break;
        if (result < 0) return result;
        // The release store pairs with the acquire load in AwaitSoundRequest.
        q.done[i].store(1, std::memory_order_release);
        q.readIndex = (i + 1) % kQueueSlots;
    }
    return 0;
}

// While the run ends, playing channels are turned down and let go instead of worked on.
void Abandon(SoundChannel& c) {
    // Audible channels get kQuitVolume and the others silence; the buffer itself stays until the
    // thread's final release.
    if (c.buffer) c.buffer->SetVolume(c.audible ? kQuitVolume : platform::kSilentVolume);
    c.state = kChannelEmpty;
}

// 0, or the error number of a sound that could not be resumed.
int FollowWindow(Engine& engine, const std::vector<SoundChannel*>& channels, uint32_t now) {
    // Only window 0's focus counts, and only when the run is not set to keep running while
    // inactive.
    const bool inactive = !engine.run.runWhenInactive && !engine.windows[0].active;
    if (inactive) {
        for (SoundChannel* c : channels)
            if (Active(*c) && !c->suspended && SuspendChannel(*c, now) != 0) break;
        // The flag is set even when nothing was suspended, so regaining focus always runs the
        // resume pass once.
        engine.sound.backgroundSuspended = true;
    } else if (engine.sound.backgroundSuspended) {
        engine.sound.backgroundSuspended = false;
        // A failed resume returns its error, which stops the thread.
        for (SoundChannel* c : channels)
            if (Active(*c) && c->suspended)
                if (int r = ResumeChannel(engine, *c)) return r;
    }
    return 0;
}

void SoundThreadMain(Engine* engine) {
    Engine& e = *engine;
    int failure = 0;
    for (;;) {
        // Waits for the next turn started by BeginTurns.
        e.platform->AwaitTurn();
        bool quit = false;
        {
            std::unique_lock<std::mutex> lock(e.engineLock);
            // The held lock is published so that LoadChannel can drop it around file reads.
            e.sound.turnLock = &lock;
            failure = RunSoundTurn(e);
            e.sound.turnLock = nullptr;
            quit = e.run.quitRequested;
        }
        if (failure) break;
        if (quit) break;
    }
    // Turn errors come back negative; 1045 has its own text and no error icon.
    if (failure) {
        const int32_t number = -failure;
        const bool chained = number == 1045;
        const std::string text = SoundFailureText(number);
        std::fprintf(stderr, "kavrin: sound stopped: error %d\n", number);
        std::fflush(stderr);
        e.sound.failure = number;
        e.platform->ShowMessageBox(e.platform->WindowExists(0) ? 0 : -1, text, "DEBUG Message",
                                   platform::MessageBoxButtons::Ok,
                                   chained ? platform::MessageBoxIcon::None : platform::MessageBoxIcon::Error);
        e.run.quitRequested = true;
    }
    {
        // Frees every channel's buffers, then sets state 1. That ends the waits in
        // StopSoundThread, AwaitSoundRequest and AwaitEmptyChannel, and makes a full
        // PostSoundRequest drop its request.
        std::lock_guard<std::mutex> lock(e.engineLock);
        std::vector<SoundChannel*> channels;
        CollectChannels(&e.soundRoot, channels);
        for (SoundChannel* c : channels) ReleaseChannel(*c);
        e.run.soundThreadState = 1;
    }
    platform::ReleaseDecoderThreadState();
    e.platform->EndTurns();
}

}  // namespace

// 1045 has a fixed text; any other number is put into a general text.
std::string SoundFailureText(int32_t number) {
    if (number == 1045) return "複数曲連結OGGには対応していません。";
    return "エラー番号：" + std::to_string(number) +
           "\n\nサウンド関係で内部エラーが発生しました。処理を停止します。\n\nこのエラーが発生した場合、宜しければエラー番号と一緒に\n"
           "システム制作者までご報告いただけますと非常に助かります。";
}

int RunSoundTurn(Engine& engine) {
    const uint32_t now = Now(engine);
    std::vector<SoundChannel*> channels;
    CollectChannels(&engine.soundRoot, channels);
    // While quitting, active channels are abandoned instead of following the window.
    if (engine.run.quitRequested) {
        for (SoundChannel* c : channels)
            if (Active(*c)) Abandon(*c);
    } else if (int r = FollowWindow(engine, channels, now)) {
        return r;
    }
    if (int r = RunRequests(engine)) return r;
    // Requests may have made or let go of channels' buffers, never of channels.
    for (SoundChannel* c : channels)
        if (c->state == kChannelFading || c->state == kChannelStopping) FadeChannel(*c, now);
    // TrackChannel may release a channel that reached its play limit; the refill pass then skips
    // it through the Active test.
    for (SoundChannel* c : channels) {
        if (!Active(*c) || c->suspended) continue;
        if (engine.run.quitRequested) {
            Abandon(*c);
            continue;
        }
        if (int r = TrackChannel(*c)) return r;
    }
    for (SoundChannel* c : channels) {
        if (!Active(*c) || c->suspended) continue;
        if (engine.run.quitRequested) {
            Abandon(*c);
            continue;
        }
        if (int r = RefillChannel(*c)) return r;
    }
    return 0;
}

void StartSoundDevice(Engine& engine) {
    if (!engine.config.soundEnabled) return;
    engine.sound.device = engine.platform->Audio();
    // Without a device, sound stays off for the run, so StartSoundThread makes no keep-alive
    // channel.
    if (!engine.sound.device) engine.config.soundEnabled = false;
}

EngineNode* CreateSoundNode(Engine& engine, EngineNode* parent, std::string_view name, int64_t orderKey) {
    std::unique_ptr<EngineNode> node;
    // The node is built outside the lock and linked into the tree only under it; TryAllocate
    // reports whether building succeeded.
    const bool made = TryAllocate(engine, [&] {
        node = std::make_unique<EngineNode>();
        node->kind = 0;
        node->SetName(name);
        auto channel = std::make_unique<SoundChannel>();
        channel->owner = node.get();
        node->payload = std::move(channel);
    });
    if (!made) return nullptr;
    std::lock_guard<std::mutex> lock(engine.engineLock);
    InsertChild(parent, node.get(), orderKey);
    // The tree owns the node once InsertChild has linked it.
    return node.release();
}

void StartSoundThread(Engine& engine) {
    {
        std::lock_guard<std::mutex> lock(engine.engineLock);
        // State 0 must be set before the thread starts, or every wait would return at once.
        engine.run.soundThreadState = 0;
    }
    engine.platform->BeginTurns(kSoundTurnMilliseconds);
    // The thread starts even with sound off, so posted requests are still drained and marked done.
    engine.sound.thread = std::thread(SoundThreadMain, &engine);
    if (!engine.config.soundEnabled) return;
    // A silent clip loops for the whole run, so the device never falls idle between sounds.
    EngineNode* node = CreateSoundNode(engine, &engine.soundRoot, kKeepAliveName, kKeepAliveKey);
    if (!node) {
        ReportError(engine, 100010, ErrorLevel::Ends);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(engine.engineLock);
        auto* channel = node->As<SoundChannel>();
        // LoadChannel gives this node the silent clip by its key instead of reading a file by this
        // name.
        channel->fileName = " ";
        channel->format = kSoundWav;
    }
    PostSoundRequest(engine, node, kRequestSetVolume, 2);
    PostSoundRequest(engine, node, kRequestLoadFile, 0, " ");
    PostSoundRequest(engine, node, kRequestPlay, 0);
}

void StopSoundThread(Engine& engine) {
    if (!engine.sound.thread.joinable()) return;
    // Makes each later turn abandon active channels and the thread loop end after its turn.
    engine.run.quitRequested = true;
    engine.platform->EndTurns();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(engine.engineLock);
            // Polls for the thread's final state, holding the lock only to read it.
            if (engine.run.soundThreadState != 0) break;
        }
        engine.platform->IdleWait(1);
    }
    engine.sound.thread.join();
}

int PostSoundRequest(Engine& engine, EngineNode* node, uint8_t kind, int32_t value, std::string_view text) {
    bool reported = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(engine.engineLock);
            SoundRequestQueue& q = engine.sound.queue;
            // One slot always stays unused, so that a full queue (next equals readIndex) differs
            // from an empty one (equal indices).
            const uint32_t next = (q.writeIndex + 1) % kQueueSlots;
            if (next != q.readIndex) {
                const uint32_t slot = q.writeIndex;
                q.node[slot] = node;
                q.kind[slot] = kind;
                // Texts are cut to 255 bytes.
                q.text[slot].assign(text.substr(0, 255));
                q.value[slot] = value;
                // done is cleared before writeIndex moves past the slot, all under the lock that
                // the sound thread holds while reading.
                q.done[slot].store(0, std::memory_order_relaxed);
                q.writeIndex = next;
                return static_cast<int>(slot);
            }
            // With the sound thread gone, nothing drains the queue, so the request is dropped.
            if (engine.run.soundThreadState != 0) return -1;
        }
        // Full: the request waits for room rather than overwrite the ones before it.
        if (!reported) {
            // Reported once per call, however long the wait lasts.
            ReportErrorAt(engine, 110200, ErrorLevel::GoesOn);
            reported = true;
        }
        engine.platform->Sleep(1);
    }
}

// The waits never take the engine lock: the sound thread may need this thread (a report's dialog is shown by
// the main thread) before its turn lets go of the lock.
void AwaitSoundRequest(Engine& engine, int slot) {
    // A dropped post (-1) has nothing to wait for.
    if (slot < 0) return;
    while (!engine.sound.queue.done[slot].load(std::memory_order_acquire) && engine.run.soundThreadState == 0)
        engine.platform->Sleep(1);
}

void AwaitEmptyChannel(Engine& engine, const SoundChannel& channel) {
    while (channel.state != kChannelEmpty && engine.run.soundThreadState == 0) engine.platform->Sleep(1);
}

void ForgetSoundRequests(Engine& engine, const EngineNode* node) {
    SoundRequestQueue& q = engine.sound.queue;
    // Entries are cleared, not removed, so the queue's order and indices stay as they are.
    for (uint32_t i = q.readIndex; i != q.writeIndex; i = (i + 1) % kQueueSlots)
        if (q.node[i] == node) q.node[i] = nullptr;
}

}  // namespace kavrin
