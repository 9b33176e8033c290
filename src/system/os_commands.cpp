/*
 * Script command handlers that each fetch their arguments first, return -1 when that fails, and
 * then set the engine's run or input switches from whichever arguments were given.
 */
#include "system/os_commands.h"

#include "core/engine.h"
#include "script/arguments.h"

namespace kavrin {

int HandleQuit(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    // Only the low byte counts, so an argument of 256 leaves restart off.
    if (ArgGiven(engine, 0)) engine.run.restartOnExit = (ArgInteger(engine, 0) & 0xFF) != 0;
    engine.run.quitRequested = true;
    return 0;
}

int HandleArgnop(Engine& engine) { return FetchArguments(engine); }

int HandleOptionSet(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    auto lowByte = [&](int id) { return static_cast<uint8_t>(ArgInteger(engine, id) & 0xFF); };
    if (ArgGiven(engine, 0)) engine.input.keyboardSampling = lowByte(0);
    if (ArgGiven(engine, 1)) engine.input.joystickSampling = lowByte(1);
    if (ArgGiven(engine, 2)) SetMouseSampling(engine, lowByte(2));
    return 0;
}

}  // namespace kavrin
