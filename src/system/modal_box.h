// What the engine does around a modal box of its own (a script's message box or input dialog, the close
// confirmation): the player must see the cursor to answer it, and the frames wait until it is answered.
#pragma once

namespace kavrin {

struct Engine;

class ModalBoxScope {
public:
    // Carries out a pending cursor request, ends the idle tracking of the cursor's auto-hide, shows the cursor
    // and pauses the frames (`modalPause`, which also tells that a modal box is open).
    explicit ModalBoxScope(Engine& engine);
    // Frames go on; a cursor the engine keeps hidden is hidden again.
    ~ModalBoxScope();
    ModalBoxScope(const ModalBoxScope&) = delete;
    ModalBoxScope& operator=(const ModalBoxScope&) = delete;

private:
    Engine& engine_;
    bool pausedBefore_;
};

}  // namespace kavrin
