// What the engine does around a modal box of its own (a script's message box or input dialog, the close
// confirmation): the player must see the cursor to answer it, and the frames wait until it is answered.
#pragma once

namespace kavrin {

struct Engine;

class ModalBoxScope {
public:
    // Carries out a pending cursor request, ends the idle tracking of the cursor's auto-hide, shows the cursor
    // and pauses the frames (`modalPause` counts the boxes open, so it also tells that one is open).
    explicit ModalBoxScope(Engine& engine);
    // A cursor the engine keeps hidden is hidden again; frames go on once no other box is open.
    ~ModalBoxScope();
    ModalBoxScope(const ModalBoxScope&) = delete;
    ModalBoxScope& operator=(const ModalBoxScope&) = delete;

private:
    Engine& engine_;
};

}  // namespace kavrin
