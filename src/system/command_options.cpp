/*
 * Copies each given argument k + 2 into option byte k, keeping only its low byte; a failed
 * argument fetch answers −1.
 */
#include "system/command_options.h"

#include "core/engine.h"
#include "script/arguments.h"

namespace kavrin {

int HandleCmdOption(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    for (int k = 0; k < kCommandSlots; ++k)
        if (ArgGiven(engine, k + 2)) engine.commandOptions[k] = static_cast<uint8_t>(ArgInteger(engine, k + 2));
    return 0;
}

}  // namespace kavrin
