// SAVE (command 61) makes slots pending and writes them into a save file, LOAD (command 36) reads one slot back
// into a variable, an element or an image layer, SAVECLEAR (command 62) drops the pending slots.
#pragma once

namespace kavrin {

struct Engine;

int HandleSave(Engine& engine);
int HandleLoad(Engine& engine);
int HandleSaveClear(Engine& engine);

}  // namespace kavrin
