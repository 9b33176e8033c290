#include "script/command_handlers.h"

#include "script/scheduler.h"
#include "script/variable_commands.h"
#include "system/os_commands.h"

namespace kavrin {

void RegisterCommandHandlers(std::array<CommandHandler, kCommandSlots>& table) {
    table[33] = &HandleNop;
    table[55] = &HandleNop;
    table[64] = &HandleNop;
    table[57] = &HandleSkipArguments;
    table[58] = &HandleSkipArguments;
    table[59] = &HandleSkipArguments;
    table[80] = &HandleWait;
    table[35] = &HandleLet;
    table[8] = &HandleQuit;
    table[10] = &HandleArgnop;
    table[47] = &HandleArgnop;
    table[63] = &HandleArgnop;
    table[76] = &HandleArgnop;
}

const std::string* CommandName(const Engine& engine, int command) {
    if (command < 0 || static_cast<size_t>(command) >= engine.scripts.commandNames.size()) return nullptr;
    return &engine.scripts.commandNames[command];
}

void MessageWaitStep(Engine&, ScriptThread& thread) {
    // Message text arrives with the message subsystem; until then nothing is ever left to show.
    thread.textBusy = false;
}

}  // namespace kavrin
