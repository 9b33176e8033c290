#include "system/modal_box.h"

#include "core/engine.h"

namespace kavrin {

ModalBoxScope::ModalBoxScope(Engine& engine) : engine_(engine) {
    // Boxes open on both threads (a script's on the frame thread, the close confirmation on the main thread)
    // and may overlap in any order: each holds the pause until its own end.
    engine.run.modalPause.fetch_add(1);
    CursorState& cursor = engine.input.cursor;
    // The desktop first takes the state the engine last asked for, so that the box's end restores the right one.
    // Taken in one step: the frame thread's sampling may carry out the same request meanwhile.
    if (const uint8_t request = cursor.pendingRequest.Exchange(0); request != 0)
        engine.platform->ShowCursor(request == kCursorShowRequest);
    engine.windows[0].hideArmed = 0;
    engine.platform->ShowCursor(true);
}

ModalBoxScope::~ModalBoxScope() {
    if (!engine_.input.cursor.visible) engine_.platform->ShowCursor(false);
    engine_.run.modalPause.fetch_sub(1);
}

}  // namespace kavrin
