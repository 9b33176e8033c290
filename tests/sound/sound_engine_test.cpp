// The sound thread and its queue on a headless engine: a full queue keeps what it holds, the thread's turns
// follow the virtual clock, and sounds suspended with the window come back.
#include <gtest/gtest.h>

#include "sound/sound_engine.h"
#include "sound_measure.h"
#include "support/test_engine.h"
#include "support/test_title.h"

namespace kavrin {
namespace {

std::unique_ptr<Engine> SoundEngine() {
    auto engine = test::MakeHeadlessEngine();
    engine->config.soundEnabled = true;
    StartSoundDevice(*engine);
    StartSoundThread(*engine);
    return engine;
}

TEST(SoundQueue, AFullQueueReportsOnceAndLosesNothing) {
    auto engine = SoundEngine();
    ASSERT_TRUE(engine->sound.device);
    EngineNode* node = CreateSoundNode(*engine, &engine->soundRoot, "se", 1);
    // The clock stands still, so nothing runs: the keep-alive channel's three requests and ours fill the ring.
    std::vector<int> slots;
    for (int i = 0; i < 252; ++i) slots.push_back(PostSoundRequest(*engine, node, kRequestSetStart, i));
    EXPECT_EQ(engine->errors.reportCount, 0);
    {
        std::lock_guard<std::mutex> lock(engine->engineLock);
        EXPECT_EQ((engine->sound.queue.writeIndex + 1) % kQueueSlots, engine->sound.queue.readIndex);
        EXPECT_EQ(engine->sound.queue.done[slots.front()].load(), 0u);
    }
    // One more waits for room: the sound thread's next turn empties the ring first.
    const int last = PostSoundRequest(*engine, node, kRequestSetStart, 252);
    ASSERT_GE(last, 0);
    EXPECT_EQ(engine->errors.reportCount, 1);
    EXPECT_EQ(engine->errors.lastNumber, 110200);
    EXPECT_FALSE(engine->run.quitRequested);
    {
        std::lock_guard<std::mutex> lock(engine->engineLock);
        for (int slot : slots) EXPECT_EQ(engine->sound.queue.done[slot].load(), 1u) << slot;
        EXPECT_EQ(engine->sound.queue.value[last], 252);
    }
    AwaitSoundRequest(*engine, last);
    EXPECT_EQ(engine->platform->Milliseconds(), 10000u + kSoundTurnMilliseconds * 2);
}

TEST(SoundQueue, TurnsComeWithTheVirtualClock) {
    auto engine = SoundEngine();
    // The keep-alive clip plays from the first turn on.
    EXPECT_EQ(engine->run.soundThreadState.load(), 0);
    engine->platform->Sleep(19);
    const auto* keepAlive = engine->soundRoot.firstChild->As<SoundChannel>();
    {
        std::lock_guard<std::mutex> lock(engine->engineLock);
        EXPECT_EQ(keepAlive->state, kChannelEmpty);
    }
    engine->platform->Sleep(1);
    {
        std::lock_guard<std::mutex> lock(engine->engineLock);
        EXPECT_EQ(keepAlive->state, kChannelPlaying);
        EXPECT_EQ(keepAlive->currentVolume, 256);  // the SET_VOLUME before the load found it empty
        EXPECT_EQ(keepAlive->duration, 10);
    }
    StopSoundThread(*engine);
    EXPECT_EQ(engine->run.soundThreadState.load(), 1);
    EXPECT_FALSE(keepAlive->buffer);
}

// A sound "se" playing tone.wav (3 s) from the engine's memory, with runWhenInactive clear.
EngineNode* PlayingInBackgroundMode(Engine& engine) {
    test::SetMemoryFile(engine, "tone.wav", test::ToneWave({{1000, 3000}}));
    EngineNode* node = CreateSoundNode(engine, &engine.soundRoot, "se", 1);
    {
        std::lock_guard<std::mutex> lock(engine.engineLock);
        node->As<SoundChannel>()->format = kSoundWav;
        engine.run.runWhenInactive = false;
    }
    AwaitSoundRequest(engine, PostSoundRequest(engine, node, kRequestLoadFile, 0, "tone.wav"));
    AwaitSoundRequest(engine, PostSoundRequest(engine, node, kRequestPlay, 0));
    return node;
}

TEST(SoundSuspension, ASoundReloadedOrRestartedWhileTheWindowIsInactiveComesBack) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint8_t, int32_t>> requests;
    } cases[] = {
        {"unloaded, loaded and played", {{kRequestUnload, 0}, {kRequestLoadFile, 0}, {kRequestPlay, 0}}},
        {"loaded and played", {{kRequestLoadFile, 0}, {kRequestPlay, 0}}},
        {"played while it fades out", {{kRequestStop, 1000}, {kRequestPlay, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto engine = SoundEngine();
        EngineNode* node = PlayingInBackgroundMode(*engine);
        const auto* channel = node->As<SoundChannel>();
        // The window loses the focus while the requests wait for the next turn.
        for (const auto& [kind, value] : c.requests)
            PostSoundRequest(*engine, node, kind, value, kind == kRequestLoadFile ? "tone.wav" : "");
        engine->windows[0].active = 0;
        engine->platform->Sleep(200);
        {
            std::lock_guard<std::mutex> lock(engine->engineLock);
            EXPECT_TRUE(channel->state == kChannelFading || channel->state == kChannelPlaying) << +channel->state;
            EXPECT_EQ(channel->suspended, 1);
            EXPECT_FALSE(channel->buffer);
        }
        engine->windows[0].active = 1;
        engine->platform->Sleep(100);
        {
            std::lock_guard<std::mutex> lock(engine->engineLock);
            EXPECT_EQ(channel->suspended, 0);
            ASSERT_TRUE(channel->buffer);
            EXPECT_TRUE(channel->buffer->Playing());
            EXPECT_GT(channel->playedBytes, 0);
        }
        EXPECT_EQ(engine->sound.failure, 0);
        StopSoundThread(*engine);
    }
}

// Makes no buffers, as a device that has gone away.
struct RefusingDevice final : platform::AudioDevice {
    std::unique_ptr<platform::SoundBuffer> CreateBuffer(const platform::PcmFormat&, uint32_t) override {
        return nullptr;
    }
};

TEST(SoundSuspension, AResumeThatFailsStopsTheSoundEngineWithItsNumber) {
    auto engine = SoundEngine();
    PlayingInBackgroundMode(*engine);
    engine->windows[0].active = 0;
    engine->platform->Sleep(60);
    RefusingDevice refusing;
    platform::AudioDevice* device = engine->sound.device;
    {
        std::lock_guard<std::mutex> lock(engine->engineLock);
        engine->sound.device = &refusing;
    }
    engine->windows[0].active = 1;
    engine->platform->Sleep(60);
    StopSoundThread(*engine);
    engine->sound.device = device;
    EXPECT_EQ(engine->sound.failure, 10560);
    EXPECT_TRUE(engine->run.quitRequested);
}

}  // namespace
}  // namespace kavrin
