// The table of command handlers by command number.
#pragma once

#include <array>
#include <string>

#include "core/engine.h"

namespace kavrin {

// Puts every command's handler into its slot of the running table.
void RegisterCommandHandlers(std::array<CommandHandler, kCommandSlots>& table);

// The script-level name of a command from the loaded command table, or null.
const std::string* CommandName(const Engine& engine, int command);

}  // namespace kavrin
