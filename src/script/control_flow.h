// Control-flow commands: jumps, calls with parameters and return values, condition blocks and counted
// loops, kept on the three control stacks of each thread.
#pragma once

#include <cstdint>

#include "core/error.h"

namespace kavrin {

namespace formats {
struct LabelEntry;
}
struct ControlState;
struct Engine;
struct ScriptThread;

// Whether a thread can hold these block and loop depths, which index its control stacks; when not, reports
// 101600 naming IF or LOOP at `level`.
bool DepthsFit(Engine& engine, int blockDepth, int loopDepth, ErrorLevel level);
// Gives a thread the depths that hold at a label, added to those saved by the call the thread is in; depths
// that do not fit are refused (DepthsFit) and the thread keeps its own. Every thread that takes a label's
// depths (a jump, the start-up thread, a started thread) takes them here. True when taken.
bool TakeLabelDepths(Engine& engine, ControlState& control, const formats::LabelEntry& label, ErrorLevel level);

// Continues a thread at a code position of a script file, loading the file when it is not loaded yet.
// 0, or −1 after a report.
int JumpToScript(Engine& engine, ScriptThread& thread, uint16_t scriptNumber, uint32_t position);

int HandleGoto(Engine& engine);          // 24
int HandleGosub(Engine& engine);         // 25
int HandleReturn(Engine& engine);        // 54
int HandleIf(Engine& engine);            // 26
int HandleElse(Engine& engine);          // 7
int HandleSkipToEnd(Engine& engine);     // 27
int HandleBreak(Engine& engine);         // 28
int HandleContinue(Engine& engine);      // 29
int HandleEnd(Engine& engine);           // 30
int HandleLoop(Engine& engine);          // 37
int HandleLoopBreak(Engine& engine);     // 38
int HandleLoopContinue(Engine& engine);  // 39
int HandleLoopEnd(Engine& engine);       // 40
int HandleLabelExist(Engine& engine);    // 34

}  // namespace kavrin
