/*
 * Maps each system variable number to a reader that computes its current value from engine state,
 * with separate tables for integer, real and text readers. BuildReaders fills the three tables,
 * and SystemReaders keeps them in a function-local static built on first use. The three public
 * functions check the number's range and its reader before calling it. Each reader receives the
 * number as well as the element, so one function can serve a run of numbers and tell them apart,
 * as the mouse, key-code and call-value readers do. A number reads only through a table that holds
 * a reader for it; the others give 0, 0.0 or empty text.
 */
#include "script/system_variable_reads.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/engine.h"
#include "graphics/layer_path.h"
#include "message/message.h"
#include "script/key_variables.h"
#include "script/variables.h"

namespace kavrin {

namespace {

using IntegerReader = int64_t (*)(Engine&, int32_t number, int64_t element);
using RealReader = double (*)(Engine&, int32_t number, int64_t element);
using StringReader = std::string (*)(Engine&, int32_t number, int64_t element);

// Any field outside 0–7 reads 0.
int64_t TimeField(const platform::LocalTime& t, int64_t field) {
    switch (field) {
    case 0: return t.year;
    case 1: return t.month;
    case 2: return t.day;
    case 3: return t.dayOfWeek;
    case 4: return t.hour;
    case 5: return t.minute;
    case 6: return t.second;
    case 7: return t.millisecond;
    default: return 0;
    }
}

// Elements 0–7 read the current local time, and 8–15 read the same fields of the run's start time;
// element 12 gives the start hour. Any other element reads 0.
int64_t ReadTime(Engine& e, int32_t, int64_t k) {
    if (k >= 0 && k < 8) return TimeField(e.platform->Now(), k);
    if (k >= 8 && k < 16) return TimeField(e.run.startLocalTime, k - 8);
    return 0;
}
int64_t ReadTimer(Engine& e, int32_t, int64_t k) {
    if (k == 0) return e.platform->Milliseconds();
    // Element 1 is the time since the run started, reduced modulo 2^32, so it reads as an unsigned
    // 32-bit value.
    if (k == 1) return static_cast<uint32_t>(e.platform->Milliseconds() - e.run.startTime);
    return 0;
}
int64_t ReadOsCode(Engine& e, int32_t, int64_t) { return e.config.osCode; }
// Bytes, as 64-bit values: a machine of more than 4 GiB reads its true size.
int64_t ReadMemoryTotal(Engine& e, int32_t, int64_t) {
    return static_cast<int64_t>(std::min<uint64_t>(e.platform->Memory().totalBytes, INT64_MAX));
}
int64_t ReadMemoryLoad(Engine& e, int32_t, int64_t) { return e.platform->Memory().loadPercent; }
int64_t ReadMemoryAvailable(Engine& e, int32_t, int64_t) {
    // Clamped to INT64_MAX in the same way as the total.
    return static_cast<int64_t>(std::min<uint64_t>(e.platform->Memory().availableBytes, INT64_MAX));
}
int64_t ReadDirectXVersion(Engine& e, int32_t, int64_t) { return e.desktop.directXVersion; }
int64_t ReadDroppedCount(Engine& e, int32_t, int64_t) {
    // Reads the count under droppedMutex, the same lock ReadDroppedName takes for the list.
    std::lock_guard<std::mutex> lock(e.desktop.droppedMutex);
    return e.desktop.droppedCount;
}
// A count that a script raised past the list reads empty names there.
std::string ReadDroppedName(Engine& e, int32_t, int64_t k) {
    std::lock_guard<std::mutex> lock(e.desktop.droppedMutex);
    // The element must be below both the count and the list's size.
    if (k < 0 || k >= e.desktop.droppedCount || static_cast<uint64_t>(k) >= e.desktop.droppedFiles.size()) return {};
    return e.desktop.droppedFiles[static_cast<size_t>(k)];
}
int64_t ReadSoundEnabled(Engine& e, int32_t, int64_t) { return e.config.soundEnabled ? 1 : 0; }
int64_t ReadFolderReadOnly(Engine& e, int32_t, int64_t) { return e.config.folderReadOnly ? 1 : 0; }
int64_t ReadDebugMode(Engine& e, int32_t, int64_t) { return e.config.debugMode ? 1 : 0; }
int64_t ReadArgumentCount(Engine& e, int32_t, int64_t) { return e.paths.commandArgCount; }
int64_t ReadLoopCounter(Engine& e, int32_t, int64_t) {
    const ScriptThread* t = e.currentThread;
    // Reads the innermost loop's counter. No current thread, no open loop, or a depth past
    // kStackDepth reads 0.
    if (!t || t->control.loopDepth <= 0 || t->control.loopDepth > kStackDepth) return 0;
    return t->control.loopCounter[t->control.loopDepth - 1];
}
int64_t ReadConstant999(Engine&, int32_t, int64_t) { return 999; }
int64_t ReadVersion(Engine&, int32_t, int64_t) { return 287; }
int64_t ReadBitsPerPixel(Engine& e, int32_t, int64_t) { return e.config.screenBitsPerPixel; }
int64_t ReadScreenWidth(Engine& e, int32_t, int64_t) { return e.config.screenWidth; }
int64_t ReadScreenHeight(Engine& e, int32_t, int64_t) { return e.config.screenHeight; }
// Read as a signed byte, so a stored 255 reads −1.
int64_t ReadMaximiseRequest(Engine& e, int32_t, int64_t) { return static_cast<int8_t>(e.windowFlags.maximiseRequest); }
int64_t ReadCloseRequest(Engine& e, int32_t, int64_t) { return static_cast<int8_t>(e.windowFlags.closeRequest); }
int64_t ReadSummaryValue(Engine& e, int32_t, int64_t) { return e.variables.summaryValue; }
int64_t ReadMenuCommand(Engine& e, int32_t, int64_t) { return e.windowFlags.lastMenuCommand; }
// The table gives this reader only to 69–72, so the index stays 0–3; 71 reads windows[2].mouseX.
int64_t ReadMouseX(Engine& e, int32_t n, int64_t) { return e.windows[n - 69].mouseX; }
// Likewise, 73–76 read windows 0–3.
int64_t ReadMouseY(Engine& e, int32_t n, int64_t) { return e.windows[n - 73].mouseY; }
int64_t ReadLastVirtualKey(Engine& e, int32_t, int64_t) { return e.windowFlags.lastVirtualKey; }
int64_t ReadMouseButton(Engine& e, int32_t, int64_t) { return e.windowFlags.mouseButton; }
int64_t ReadJoystickCount(Engine& e, int32_t, int64_t) { return e.input.joystickCount; }
// The key code behind key number n − 268, from the command file's key table.
int64_t ReadKeyCode(Engine& e, int32_t n, int64_t) { return e.scripts.commandTable.keyTable[n - 349]; }
// Computed for any element, in wrapping arithmetic.
int64_t ReadJoystickDirectionCode(Engine&, int32_t n, int64_t k) {
    // Numbers 477–480 add 0–3. For example, number 479 with element 1 gives 256 + 36 + 2 = 294.
    return static_cast<int64_t>(256 + 36 * static_cast<uint64_t>(k) + static_cast<uint64_t>(n - 477));
}
int64_t ReadJoystickButtonCode(Engine&, int32_t, int64_t k) {
    // Each step of k / 32 adds 36, and k % 32 is added on top: element 33 gives 260 + 36 + 1 =
    // 297.
    return static_cast<int64_t>(260 + 36 * static_cast<uint64_t>(k / 32) + static_cast<uint64_t>(k % 32));
}

// Integer (1) parameters and results of the current call level.
const ControlState::Values* CallValues(Engine& e, bool results) {
    // When results is true, returnValues is used, otherwise callParameters, at the current call
    // level. No thread, or a level outside 0 to kStackDepth − 1, gives null.
    const ScriptThread* t = e.currentThread;
    if (!t || t->control.callLevel < 0 || t->control.callLevel >= kStackDepth) return nullptr;
    return results ? &t->control.returnValues[t->control.callLevel] : &t->control.callParameters[t->control.callLevel];
}
int64_t ReadCallInteger(Engine& e, int32_t n, int64_t k) {
    // Number 38 reads call results and 34 reads call parameters. Elements 1–8 map to slots 0–7;
    // any other element, or a null set, reads 0.
    const auto* v = CallValues(e, n == 38);
    return v && k >= 1 && k <= 8 ? v->integers[k - 1] : 0;
}
double ReadCallReal(Engine& e, int32_t n, int64_t k) {
    // Numbers 35 and 39 work as 34 and 38 do, for reals.
    const auto* v = CallValues(e, n == 39);
    return v && k >= 1 && k <= 8 ? v->reals[k - 1] : 0.0;
}
std::string ReadCallText(Engine& e, int32_t n, int64_t k) {
    // Numbers 36 and 40 work the same way, for texts.
    const auto* v = CallValues(e, n == 40);
    return v && k >= 1 && k <= 8 ? v->texts[k - 1] : std::string();
}

double ReadPi(Engine&, int32_t, int64_t) { return 3.141592653589793; }

std::string ReadCommandWord(Engine& e, int32_t, int64_t k) {
    // Element k is word k of commandArgs, counted from 0; outside that range it reads empty text.
    return k >= 0 && k < static_cast<int64_t>(e.paths.commandArgs.size()) ? e.paths.commandArgs[k] : std::string();
}
std::string ReadExeDir(Engine& e, int32_t, int64_t) { return e.paths.exeDir; }
std::string ReadProjectDir(Engine& e, int32_t, int64_t) { return e.paths.projectDir; }
std::string ReadThreadName(Engine& e, int32_t, int64_t) {
    // Reads empty text when no thread node is current.
    return e.currentThreadNode ? e.currentThreadNode->nodeName : std::string();
}
std::string ReadLayerPath(Engine& e, int32_t, int64_t) { return CurrentLayerPath(e); }
std::string ReadThreadPath(Engine& e, int32_t, int64_t) { return e.threadPath; }
std::string ReadSoundPath(Engine& e, int32_t, int64_t) { return e.sound.soundPath; }
std::string ReadMenuPath(Engine& e, int32_t, int64_t) { return e.menus.menuPath; }
// The threads and groups directly below the thread root ("SYSTEM" and the root group among them).
int64_t ReadRootThreadCount(Engine& e, int32_t, int64_t) { return e.threadRoot.childCount; }
// Element 0 is the zero byte, which ends the text at once.
std::string ReadCharacter(Engine&, int32_t, int64_t k) {
    // Only the low byte of the element counts. Element 321 gives the single byte 65, and 256 gives
    // empty text, as element 0 does.
    return (k & 0xFF) ? std::string(1, static_cast<char>(k & 0xFF)) : std::string();
}

struct Readers {
    // Value-initialised to null, so a number assigned nothing in BuildReaders has no reader in
    // that table.
    std::array<IntegerReader, kSystemVariableCount> integers{};
    std::array<RealReader, kSystemVariableCount> reals{};
    std::array<StringReader, kSystemVariableCount> strings{};
};

// Assignment order does not matter. A number left out, such as 8, has no reader in any table.
Readers BuildReaders() {
    Readers r;
    r.integers[0] = &ReadTime;
    r.integers[1] = &ReadTimer;
    r.integers[2] = &ReadOsCode;
    r.integers[3] = &ReadDirectXVersion;
    r.integers[4] = &ReadSoundEnabled;
    r.integers[15] = &ReadDroppedCount;
    r.strings[14] = &ReadDroppedName;
    r.integers[5] = &ReadMemoryTotal;
    r.integers[6] = &ReadMemoryLoad;
    r.integers[7] = &ReadMemoryAvailable;
    r.integers[9] = &ReadFolderReadOnly;
    r.integers[11] = &ReadDebugMode;
    r.integers[13] = &ReadArgumentCount;
    r.integers[32] = &ReadLoopCounter;
    r.integers[33] = &ReadConstant999;
    r.integers[34] = &ReadCallInteger;
    r.integers[38] = &ReadCallInteger;
    r.integers[52] = &ReadVersion;
    r.integers[53] = &ReadBitsPerPixel;
    r.integers[54] = &ReadScreenWidth;
    r.integers[55] = &ReadScreenHeight;
    r.integers[56] = &ReadMaximiseRequest;
    r.integers[57] = &ReadCloseRequest;
    r.integers[60] = &ReadSummaryValue;
    r.integers[62] = &ReadRootThreadCount;
    r.integers[68] = &ReadMenuCommand;
    for (int n = 69; n <= 72; ++n) r.integers[n] = &ReadMouseX;
    for (int n = 73; n <= 76; ++n) r.integers[n] = &ReadMouseY;
    r.integers[79] = &ReadLastVirtualKey;
    r.integers[80] = &ReadMouseButton;
    r.integers[77] = &ReadJoystickCount;
    r.integers[78] = &ReadKeyVariable;
    // Numbers 78 and 81–348 share ReadKeyVariable, which receives the number itself.
    for (int n = 81; n <= 348; ++n) r.integers[n] = &ReadKeyVariable;
    for (int n = 349; n <= 476; ++n) r.integers[n] = &ReadKeyCode;
    for (int n = 477; n <= 480; ++n) r.integers[n] = &ReadJoystickDirectionCode;
    r.integers[481] = &ReadJoystickButtonCode;
    // Captureless lambdas convert to the StringReader pointer type.
    r.strings[58] = [](Engine& engine, int32_t, int64_t) { return MessageCharsText(engine); };
    r.strings[59] = [](Engine& engine, int32_t, int64_t) { return MessageCodesText(engine); };
    r.reals[10] = &ReadPi;
    r.reals[35] = &ReadCallReal;
    r.reals[39] = &ReadCallReal;
    r.strings[12] = &ReadCommandWord;
    r.strings[36] = &ReadCallText;
    r.strings[40] = &ReadCallText;
    r.strings[50] = &ReadExeDir;
    r.strings[51] = &ReadProjectDir;
    r.strings[61] = &ReadThreadName;
    r.strings[63] = &ReadCharacter;
    r.strings[64] = &ReadLayerPath;
    r.strings[65] = &ReadSoundPath;
    r.strings[66] = &ReadThreadPath;
    r.strings[67] = &ReadMenuPath;
    return r;
}

const Readers& SystemReaders() {
    // Built once, on the first call; C++ makes this initialisation thread-safe.
    static const Readers readers = BuildReaders();
    return readers;
}

// Keeps the table index inside the arrays, so a negative or too-large number never indexes them.
bool Listed(int32_t number) { return number >= 0 && number < kSystemVariableCount; }

}  // namespace

// Passes the number on, so a shared reader can tell which variable is meant.
int64_t ReadSystemInteger(Engine& engine, int32_t number, int64_t element) {
    if (!Listed(number) || !SystemReaders().integers[number]) return 0;
    return SystemReaders().integers[number](engine, number, element);
}

double ReadSystemReal(Engine& engine, int32_t number, int64_t element) {
    if (!Listed(number) || !SystemReaders().reals[number]) return 0.0;
    return SystemReaders().reals[number](engine, number, element);
}

std::string ReadSystemString(Engine& engine, int32_t number, int64_t element) {
    if (!Listed(number) || !SystemReaders().strings[number]) return {};
    return SystemReaders().strings[number](engine, number, element);
}

}  // namespace kavrin
