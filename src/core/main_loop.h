// The engine's process: single instance, start-up, the main loop, frames, the end and the restart.
#pragma once

#include <cstdint>

namespace kavrin {

struct Engine;

// The process entry: everything runs inside. Returns the exit status.
int EngineMain(Engine& engine, int argc, const char* const* argv);

// 0 on success, −1 after a reported failure, 1 when the scripts could not be loaded (the end is requested).
int InitialiseEngine(Engine& engine);
void RunMainLoop(Engine& engine);
// Runs one frame; true when the engine must end.
bool FrameTick(Engine& engine);
void RequestEnd(Engine& engine);
void ShutdownEngine(Engine& engine);

// While a command holds the frame in a headless run, one waiting turn stands for one frame of scripted input.
void AdvanceHeldFrame(Engine& engine);

// The exit status for the way the run ended: 1 when an error of level 1 ended it, else 0.
int ExitStatus(const Engine& engine);

}  // namespace kavrin
