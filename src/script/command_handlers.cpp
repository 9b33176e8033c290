/*
 * Binds each command number to its handler function in the running table, and looks up a command's
 * script name from the loaded command table. Several numbers share one handler. Slots 20 to 23, 41
 * and 60 are not assigned here and keep whatever the table already held. Handlers name commands in
 * their error reports by these same numbers through CommandName, so moving a handler to another
 * slot changes the names in its errors.
 */
#include "script/command_handlers.h"

#include "graphics/filter_command.h"
#include "graphics/flash_commands.h"
#include "graphics/layer_command.h"
#include "graphics/layer_get_command.h"
#include "graphics/text_style_command.h"
#include "message/message.h"
#include "script/control_flow.h"
#include "script/scheduler.h"
#include "script/string_commands.h"
#include "script/thread_commands.h"
#include "script/variable_commands.h"
#include "system/command_options.h"
#include "system/desktop_commands.h"
#include "system/external_library.h"
#include "system/file_commands.h"
#include "system/os_commands.h"
#include "system/registry_read.h"
#include "system/save_commands.h"
#include "sound/sound_commands.h"
#include "window/window_commands.h"
#include "window/movie_commands.h"
#include "window/menu_commands.h"

namespace kavrin {

// Each of the 79 assignments writes a distinct slot, so their order has no effect.
void RegisterCommandHandlers(std::array<CommandHandler, kCommandSlots>& table) {
    table[0] = &HandleLayer;
    table[1] = &HandleFilter;
    table[2] = &HandleLayerDel;
    table[9] = &HandleCmdOption;
    table[13] = &HandleFlashOpen;
    table[14] = &HandleFlashClose;
    table[15] = &HandleFlashGet;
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
    table[31] = &HandleOptionSet;
    table[47] = &HandleArgnop;
    table[63] = &HandleArgnop;
    table[76] = &HandleArgnop;
    // The control-flow handlers report errors under 7, 25, 26, 28, 30, 37, 38, 39 and 54, so these
    // slots give the names seen in those reports.
    table[24] = &HandleGoto;
    table[25] = &HandleGosub;
    table[54] = &HandleReturn;
    table[26] = &HandleIf;
    table[7] = &HandleElse;
    table[27] = &HandleSkipToEnd;
    table[28] = &HandleBreak;
    table[29] = &HandleContinue;
    table[30] = &HandleEnd;
    table[37] = &HandleLoop;
    table[38] = &HandleLoopBreak;
    table[39] = &HandleLoopContinue;
    table[40] = &HandleLoopEnd;
    table[34] = &HandleLabelExist;
    table[70] = &HandleThreadStart;
    table[71] = &HandleThreadEnd;
    table[72] = &HandleThreadInfo;
    table[32] = &HandleInt;
    table[16] = &HandleFlt;
    table[68] = &HandleStr;
    table[77] = &HandleString;
    table[78] = &HandleVarInfo;
    table[42] = &HandleMath;
    table[3] = &HandleLayerGet;
    table[11] = &HandleFile;
    table[12] = &HandleFileInfo;
    table[17] = &HandleTextStyle;
    table[18] = &HandleTextStyleGet;
    table[56] = &HandleMessageWait;
    table[73] = &HandleMessageSet;
    table[74] = &HandleMessageInfo;
    table[79] = &HandleMessageValue;
    table[84] = &HandleMessage;
    table[61] = &HandleSave;
    table[36] = &HandleLoad;
    table[62] = &HandleSaveClear;
    table[65] = &HandleSound;
    table[66] = &HandleSoundDelete;
    table[67] = &HandleSoundInfo;
    table[69] = &HandleBackground;
    table[48] = &HandleCursor;
    table[81] = &HandleWindow;
    table[82] = &HandleWindowShow;
    table[83] = &HandleWindowInfo;
    table[4] = &HandleClipSet;
    table[5] = &HandleClipGet;
    table[6] = &HandleDialog;
    table[19] = &HandleFrameRate;
    table[49] = &HandleMovie;
    table[50] = &HandleMovieStop;
    table[51] = &HandleMovieState;
    table[52] = &HandleDllCall;
    table[53] = &HandleRegRead;
    table[43] = &HandleMenu;
    table[44] = &HandlePopupMenu;
    table[45] = &HandleMenuDelete;
    table[46] = &HandleMenuInfo;
    table[75] = &HandleTrayIcon;
}

// Null for a negative number or one past the loaded names; otherwise a pointer into
// engine.scripts.commandNames, valid until that vector changes.
const std::string* CommandName(const Engine& engine, int command) {
    // The cast to size_t comes after the negative test, so it cannot wrap.
    if (command < 0 || static_cast<size_t>(command) >= engine.scripts.commandNames.size()) return nullptr;
    return &engine.scripts.commandNames[command];
}

}  // namespace kavrin
