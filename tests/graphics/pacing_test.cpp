// Frame pacing: periods, lateness, skipping and the per-second counts.
#include "graphics/pacing.h"

#include <gtest/gtest.h>

#include "core/engine.h"
#include "support/test_engine.h"

namespace kavrin::test {
namespace {

// With 60 frames a second the 1000/60 ms period is not a whole number of milliseconds, so the nine
// sleeps must mix 16 and 17 ms; the exact order pins down how the pacer carries the fractional
// part from frame to frame.
TEST(FramePacing, SixtyFramesASecondAlternateSixteenAndSeventeen) {
    auto engine = MakeHeadlessEngine();
    engine->graphics.pacer.referenceTime = engine->platform->Milliseconds();
    std::vector<uint32_t> periods;
    for (int i = 0; i < 9; ++i) {
        const uint32_t before = engine->platform->Milliseconds();
        // A frame on time is never skipped; the test engine's clock moves only by the pacer's own
        // sleep, so the difference after the call is the period.
        EXPECT_FALSE(PaceFrame(*engine));
        periods.push_back(engine->platform->Milliseconds() - before);
    }
    EXPECT_EQ(periods, (std::vector<uint32_t>{16, 17, 16, 17, 17, 16, 17, 17, 16}));
}

// Each row gives the time since the reference, whether skipping is on, and the expected result and
// reference. A lateness of 47 ms past one 16 ms period is drawn, while 48 to 249 ms is skipped
// only with frame skipping on. From 250 ms on, nothing is skipped and the reference restarts at
// now (offset 0).
TEST(FramePacing, LatenessSkipsOnlyBetweenThreePeriodsAndTheLimit) {
    struct Case {
        uint32_t behind;  // milliseconds since the reference time
        bool frameSkip;
        bool skipped;
        uint32_t reference;  // new reference time relative to now
    };
    const Case cases[] = {
        {16 + 47, true, false, 47}, {16 + 48, true, true, 48}, {16 + 48, false, false, 48},
        {16 + 249, true, true, 249}, {16 + 250, true, false, 0}, {16 + 5000, true, false, 0},
    };
    for (const Case& c : cases) {
        auto engine = MakeHeadlessEngine();
        engine->run.frameSkip = c.frameSkip;
        const uint32_t now = engine->platform->Milliseconds();
        engine->graphics.pacer.referenceTime = now - c.behind;
        EXPECT_EQ(PaceFrame(*engine), c.skipped) << c.behind;
        // The reference and the frame start must both move to the same value, or the next frame
        // would be paced from a stale start.
        EXPECT_EQ(engine->graphics.pacer.referenceTime, now + c.reference) << c.behind;
        EXPECT_EQ(engine->graphics.pacer.frameStartTime, now + c.reference) << c.behind;
        EXPECT_EQ(engine->platform->Milliseconds(), now) << "a late frame does not sleep";
    }
}

TEST(FramePacing, CountsTicksAndFramesPerSecond) {
    auto engine = MakeHeadlessEngine();
    FramePacer& p = engine->graphics.pacer;
    RestartFrameStatistics(*engine);
    p.referenceTime = engine->platform->Milliseconds();
    int presented = 0;
    // Two seconds at 60 frames: the first full second holds 60 ticks.
    while (engine->platform->Milliseconds() < 12000) {
        // Only frames the pacer does not skip are counted as presented, so the per-second frame
        // count stays at or below the tick count.
        if (!PaceFrame(*engine)) {
            CountPresentedFrame(*engine);
            ++presented;
        }
    }
    EXPECT_EQ(p.ticksLastSecond, 60);
    EXPECT_EQ(p.framesLastSecond, 60);
    // Changing the rate also clears the counts of the running second, and its second argument sets
    // frame skipping.
    SetFrameRate(*engine, 30, false);
    EXPECT_EQ(engine->run.framesPerSecond, 30);
    EXPECT_FALSE(engine->run.frameSkip);
    EXPECT_EQ(p.ticksThisSecond, 0);
    EXPECT_EQ(p.framesThisSecond, 0);
    EXPECT_GT(presented, 100);
}

TEST(FramePacing, RatesBelowOneAreOneFrameASecond) {
    for (int rate : {0, -7}) {
        auto engine = MakeHeadlessEngine();
        engine->run.framesPerSecond = rate;
        engine->graphics.pacer.referenceTime = engine->platform->Milliseconds();
        const uint32_t before = engine->platform->Milliseconds();
        EXPECT_FALSE(PaceFrame(*engine));
        // Any rate below one is treated as one, so the frame sleeps a full 1000 ms.
        EXPECT_EQ(engine->platform->Milliseconds() - before, 1000u);
    }
}

TEST(FramePacing, PeriodsOfZeroNeverSkip) {
    // Above 1000 frames a second periods of 0 ms come up, above 65536000 only they: such frames are all drawn,
    // however late the clock says they are.
    for (int32_t rate : {70000, 100000000}) {
        auto engine = MakeHeadlessEngine();
        SetFrameRate(*engine, rate, true);
        for (int i = 0; i < 20; ++i) {
            // Sleeping 100 ms makes each frame late, yet with a zero period it must still be
            // drawn.
            engine->platform->Sleep(100);
            EXPECT_FALSE(PaceFrame(*engine)) << rate << " frame " << i;
        }
    }
}

TEST(FramePacing, ANewRateCountsFromNow) {
    auto engine = MakeHeadlessEngine();
    // The reference is 5000 ms behind and the accumulator is nonzero, so without a reset the next
    // frame would count as late.
    engine->graphics.pacer.referenceTime = engine->platform->Milliseconds() - 5000;
    engine->graphics.pacer.accumulator = 0x8000;
    SetFramesPerSecond(*engine, 10);
    const uint32_t before = engine->platform->Milliseconds();
    EXPECT_FALSE(PaceFrame(*engine));
    EXPECT_EQ(engine->platform->Milliseconds() - before, 100u) << "the first frame waits a whole period";
}

}  // namespace
}  // namespace kavrin::test
