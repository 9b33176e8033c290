#include "system/modal_box.h"

#include "core/engine.h"

namespace kavrin {

ModalBoxScope::ModalBoxScope(Engine& engine) : engine_(engine), pausedBefore_(engine.run.modalPause) {
    CursorState& cursor = engine.input.cursor;
    // The desktop first takes the state the engine last asked for, so that the box's end restores the right one.
    if (cursor.pendingRequest != 0) {
        engine.platform->ShowCursor(cursor.pendingRequest == kCursorShowRequest);
        cursor.pendingRequest = 0;
    }
    engine.windows[0].hideArmed = 0;
    engine.platform->ShowCursor(true);
    engine.run.modalPause = true;
}

ModalBoxScope::~ModalBoxScope() {
    // A box opened while another was open (the close confirmation during a script's box) keeps the pause.
    engine_.run.modalPause = pausedBefore_;
    if (!engine_.input.cursor.visible) engine_.platform->ShowCursor(false);
}

}  // namespace kavrin
