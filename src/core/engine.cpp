/*
 * Numbers the four windows; teardown stops the sound thread, makes the frame thread quit, joins
 * it, then frees retired nodes.
 */
#include "core/engine.h"

#include "sound/sound_engine.h"

namespace kavrin {

Engine::Engine() {
    for (int i = 0; i < 4; ++i) windows[i].number = i;
}

Engine::~Engine() {
    StopSoundThread(*this);
    if (frameThread.joinable()) {
        run.quitRequested = true;
        frameThread.join();
    }
    ReleaseRetiredNodes(*this);
}

}  // namespace kavrin
