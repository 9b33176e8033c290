// The sound thread and its queue on a headless engine: a full queue keeps what it holds, and the thread's turns
// follow the virtual clock.
#include <gtest/gtest.h>

#include "sound/sound_engine.h"
#include "support/test_engine.h"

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

}  // namespace
}  // namespace kavrin
