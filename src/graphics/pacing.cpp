#include "graphics/pacing.h"

#include "core/engine.h"

namespace kavrin {

namespace {

// A lateness this large is taken as a pause (a debugger, a dragged window), not as slowness.
constexpr uint32_t kLatenessLimit = 250;

void RollSecond(FramePacer& pacer, uint32_t second) {
    pacer.ticksLastSecond = pacer.ticksThisSecond;
    pacer.framesLastSecond = pacer.framesThisSecond;
    pacer.framesThisSecond = 0;
    pacer.ticksThisSecond = 0;
    pacer.recordedSecond = second;
}

}  // namespace

bool PaceFrame(Engine& engine) {
    FramePacer& pacer = engine.graphics.pacer;
    // Rates below 1 would divide by zero or run time backwards: they pace at one frame a second.
    const int32_t rate = engine.run.framesPerSecond < 1 ? 1 : engine.run.framesPerSecond;
    const uint32_t sum = pacer.accumulator + 65536000u / static_cast<uint32_t>(rate);
    const uint32_t period = sum >> 16;
    pacer.accumulator = sum & 0xFFFFu;

    bool skip = false;
    const uint32_t now = engine.platform->Milliseconds();
    const uint32_t elapsed = now - pacer.referenceTime;
    if (elapsed < period) {
        pacer.frameStartTime = now;
        engine.platform->Sleep(period - elapsed);
        pacer.referenceTime += period;
        pacer.frameStartTime = engine.platform->Milliseconds();
    } else {
        uint32_t late = elapsed - period;
        if (late >= kLatenessLimit) late = 0;
        // A period of 0 (rates above 1000) is always "late": such frames are drawn, as fast as they come.
        skip = period > 0 && late >= 3 * period && engine.run.frameSkip;
        pacer.referenceTime = now + late;
        pacer.frameStartTime = now + late;
    }

    const uint32_t second = pacer.frameStartTime / 1000;
    if (second != pacer.recordedSecond) RollSecond(pacer, second);
    ++pacer.ticksThisSecond;
    return skip;
}

void CountPresentedFrame(Engine& engine) { ++engine.graphics.pacer.framesThisSecond; }

void RestartFrameStatistics(Engine& engine) {
    RollSecond(engine.graphics.pacer, engine.platform->Milliseconds() / 1000);
}

void SetFramesPerSecond(Engine& engine, int32_t framesPerSecond) {
    engine.run.framesPerSecond = framesPerSecond;
    FramePacer& pacer = engine.graphics.pacer;
    pacer.referenceTime = engine.platform->Milliseconds();
    pacer.accumulator = 0;
    RestartFrameStatistics(engine);
}

void SetFrameRate(Engine& engine, int32_t framesPerSecond, bool frameSkip) {
    SetFramesPerSecond(engine, framesPerSecond);
    engine.run.frameSkip = frameSkip;
}

}  // namespace kavrin
