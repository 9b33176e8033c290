#include "system/os_commands.h"

#include "core/engine.h"
#include "script/arguments.h"

namespace kavrin {

int HandleQuit(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    if (ArgGiven(engine, 0)) engine.run.restartOnExit = (ArgInteger(engine, 0) & 0xFF) != 0;
    engine.run.quitRequested = true;
    return 0;
}

int HandleArgnop(Engine& engine) { return FetchArguments(engine); }

}  // namespace kavrin
