/*
 * Runs the jump, call, block and loop commands of a script thread on its ControlState. That state
 * holds a call stack (callLevel with saved return script, position and depths), a block stack for
 * IF (start, end, saved loop depth) and a loop stack (body, end, counter, limit, saved block
 * depth). Handlers that need only code positions kept in record length fields read the records raw
 * through ReadRecords; the others evaluate them through FetchArguments. Every jump goes through
 * JumpToScript, which loads another script when needed and points the thread at its code. Depths
 * are capped below kNestingLimit, so stack indexes stay inside the arrays.
 */
#include "script/control_flow.h"

#include <algorithm>
#include <string>

#include "core/engine.h"
#include "core/error.h"
#include "formats/expression_code.h"
#include "formats/script_formats.h"
#include "script/arguments.h"
#include "script/command_handlers.h"
#include "script/evaluator.h"
#include "script/scheduler.h"
#include "script/script_files.h"
#include "script/script_loader.h"
#include "script/thread.h"
#include "script/variables.h"

namespace kavrin {

namespace {

constexpr int kNestingLimit = 16;
// IF's start lies this far before the position after its header, so a CONTINUE that jumps to
// blockStart runs the IF instruction again and re-evaluates its condition.
constexpr uint32_t kInstructionHeader = 6;
// A GOTO record length at or above this value holds a label number plus this value: 0x10000005
// names label 5.
constexpr uint32_t kResolvedLabel = 0x10000000;

std::string Name(const Engine& engine, int command) {
    const std::string* name = CommandName(engine, command);
    return name ? *name : std::string();
}

int Overflow(Engine& engine, int command, ErrorLevel level = ErrorLevel::Command) {
    const std::string name = Name(engine, command);
    ReportErrorAt(engine, 101600, level, {name, name, kNestingLimit});
    return -1;
}

int Unopened(Engine& engine, int command, int opener) {
    const std::string name = Name(engine, command);
    ReportErrorAt(engine, 101300, ErrorLevel::Command, {name, name, Name(engine, opener)});
    return -1;
}

int Damaged(Engine& engine) {
    ReportErrorAt(engine, 900060, ErrorLevel::Ends, {static_cast<int64_t>(engine.currentThread->position)});
    return -1;
}

// The argument records of the current instruction, read without evaluating anything; the code position
// is moved past them. False (after a report) when they leave the code.
bool ReadRecords(Engine& engine, expr::ArgumentRecord* records, int wanted) {
    ScriptThread& t = *engine.currentThread;
    const uint32_t count = engine.currentArgCount;
    // The comma expression reports first, then yields false.
    if (t.position > t.codeSize || (t.codeSize - t.position) / 12 < count) return Damaged(engine), false;
    // Records past the count are default-constructed, so an IF or ELSE with fewer records reads
    // defaults for the rest.
    for (int i = 0; i < wanted; ++i)
        records[i] = static_cast<uint32_t>(i) < count
                         ? expr::DecodeArgumentRecord({t.code + t.position + 12 * i, expr::kArgumentRecordSize})
                         : expr::ArgumentRecord{};
    // Moves past all count records, even when fewer were wanted.
    t.position += 12 * count;
    return true;
}

// A numeric condition of a record, with the evaluator of its value-type code.
bool Condition(Engine& engine, const expr::ArgumentRecord& r, int64_t& out) {
    const ScriptThread& t = *engine.currentThread;
    // The same bounds test as in Fetch, written by subtraction so it cannot wrap.
    if (r.offset > t.argSize || r.length > t.argSize - r.offset) return Damaged(engine), false;
    out = EvalNumericByType(engine, r.valueType, t.argData + r.offset, r.length);
    return true;
}

const formats::LabelEntry* LabelByName(Engine& engine, std::string_view name, bool report) {
    const int n = FindLabel(engine, name);
    // FindLabel gives a negative number for an unknown name; LABELEXIST asks with report false so
    // that a missing label is a plain answer.
    if (n < 0) {
        if (report) ReportErrorAt(engine, 108180, ErrorLevel::Command, {name});
        return nullptr;
    }
    return &engine.scripts.labels[n];
}

const formats::LabelEntry* LabelByNumber(Engine& engine, uint32_t number) {
    if (number >= engine.scripts.labels.size()) {
        ReportErrorAt(engine, 108180, ErrorLevel::Command, {std::to_string(number)});
        return nullptr;
    }
    return &engine.scripts.labels[number];
}

// The count argument of BREAK and its kin: id 0, 1 when not given.
bool FetchCount(Engine& engine, int64_t& n) {
    if (FetchArguments(engine) != 0) return false;
    n = ArgGiven(engine, 0) ? ArgInteger(engine, 0) : 1;
    return true;
}

// Target stack height for leaving n levels; counts above depth + 1 are rejected like depth + 1.
int64_t LevelsLeft(int depth, int64_t n) { return n > depth ? 0 : depth - n + 1; }

// Resets slots from..7 of all three kinds; a from of 8 or more clears nothing.
void ClearValues(ControlState::Values& values, int from) {
    for (int i = from; i < 8; ++i) {
        values.integers[i] = 0;
        values.reals[i] = 0.0;
        values.texts[i].clear();
    }
}

// Evaluated with EvalReal whatever the record's value-type code is, unlike ArgReal.
double RawReal(Engine& engine, int id) {
    std::span<const uint8_t> code = ArgRawCode(engine, id);
    return code.empty() ? 0.0 : EvalReal(engine, code.data(), static_cast<uint32_t>(code.size()));
}

}  // namespace

// The thread's code and argument pointers point into engine.scripts.loaded and are refreshed only
// when the script number changes or the thread has no code. On a failed load the position stays as
// it was, and the report is skipped when a fatal error has already been reported.
int JumpToScript(Engine& engine, ScriptThread& thread, uint16_t scriptNumber, uint32_t position) {
    if (scriptNumber != thread.scriptNumber || !thread.code) {
        if (LoadScript(engine, scriptNumber) != 1) {
            if (!engine.errors.fatalReported)
                ReportErrorAt(engine, 104060, ErrorLevel::Ends, {formats::ScriptCodeName(scriptNumber)});
            return -1;
        }
        const LoadedScript& script = engine.scripts.loaded[scriptNumber];
        thread.code = script.code.data();
        thread.codeSize = static_cast<uint32_t>(script.code.size());
        thread.argData = script.argData.data();
        thread.argSize = static_cast<uint32_t>(script.argData.size());
        thread.scriptNumber = scriptNumber;
    }
    thread.position = position;
    return 0;
}

// A depth of 16 or more is refused; the static_assert keeps every accepted depth a valid index
// into the stack arrays.
bool DepthsFit(Engine& engine, int blockDepth, int loopDepth, ErrorLevel level) {
    static_assert(kNestingLimit <= kStackDepth);
    if (blockDepth >= kNestingLimit) return Overflow(engine, 26, level), false;
    if (loopDepth >= kNestingLimit) return Overflow(engine, 37, level), false;
    return true;
}

// Label depths count from the start of the current call, so the caller's saved depths are added: a
// GOSUB made two IFs deep, to a label inside one IF, gives block depth 3.
bool TakeLabelDepths(Engine& engine, ControlState& c, const formats::LabelEntry& label, ErrorLevel level) {
    int blocks = label.blockDepth, loops = label.loopDepth;
    if (c.callLevel > 0) {
        blocks += c.callSavedBlockDepth[c.callLevel - 1];
        loops += c.callSavedLoopDepth[c.callLevel - 1];
    }
    if (!DepthsFit(engine, blocks, loops, level)) return false;
    c.blockDepth = static_cast<int8_t>(blocks);
    c.loopDepth = static_cast<int8_t>(loops);
    return true;
}

int HandleGoto(Engine& engine) {
    ScriptThread& t = *engine.currentThread;
    expr::ArgumentRecord r;
    if (!ReadRecords(engine, &r, 1)) return -1;
    const formats::LabelEntry* label = nullptr;
    if (r.length >= kResolvedLabel) {
        label = LabelByNumber(engine, r.length - kResolvedLabel);
    } else {
        // A label given by name must lie inside the argument area before it is evaluated.
        if (r.offset > t.argSize || r.length > t.argSize - r.offset) return Damaged(engine);
        std::string name;
        EvalString(engine, t.argData + r.offset, r.length, name);
        label = LabelByName(engine, name, true);
    }
    if (!label || !TakeLabelDepths(engine, t.control, *label, ErrorLevel::Command)) return -1;
    return JumpToScript(engine, t, label->scriptNumber, label->position);
}

// Parameter i (1 to 8) comes from id i as an integer, id i + 8 as a raw real expression or id i +
// 16 as text, and goes into the next level's parameter set. The label is argument id 0, hence
// count − 1 parameters: with three arguments, parameters 1 and 2 are copied and ClearValues resets
// slots 2 to 7.
int HandleGosub(Engine& engine) {
    if (FetchGosubArguments(engine) != 0) return -1;
    ScriptThread& t = *engine.currentThread;
    ControlState& c = t.control;
    const int level = c.callLevel;
    // Level 14 is the highest that may call, so callParameters[level + 1] stays at index 15 or
    // below.
    if (level + 1 >= kNestingLimit) return Overflow(engine, 25);
    ControlState::Values& parameters = c.callParameters[level + 1];
    const int count = std::min<int>(engine.currentArgCount, 9);
    for (int i = 1; i <= count - 1; ++i) {
        // A parameter given as one kind leaves the other two kinds of that slot as they were.
        if (ArgGiven(engine, i)) parameters.integers[i - 1] = ArgInteger(engine, i);
        else if (ArgGiven(engine, i + 8)) parameters.reals[i - 1] = RawReal(engine, i + 8);
        else if (ArgGiven(engine, i + 16)) parameters.texts[i - 1] = ArgText(engine, i + 16);
    }
    ClearValues(parameters, std::max(count, 1) - 1);
    const int p = engine.arguments.idMap[0];
    const formats::LabelEntry* label = nullptr;
    // A resolved label number is split over the record's value-type and operator bytes: 4 and 1
    // give 4 + 256 = 260. A result of 0 falls back to the name, so label 0 is always looked up by
    // name.
    const uint32_t resolved = p ? engine.arguments.valueType[p] + 256u * engine.arguments.operatorCode[p] : 0;
    if (resolved != 0) label = LabelByNumber(engine, resolved);
    else label = LabelByName(engine, ArgText(engine, 0), true);
    if (!label) return -1;
    // FetchGosubArguments has already moved past the records, so the return resumes at the next
    // instruction.
    c.callReturnPosition[level] = t.position;
    c.callReturnScript[level] = t.scriptNumber;
    c.callSavedBlockDepth[level] = static_cast<uint8_t>(c.blockDepth);
    c.callSavedLoopDepth[level] = static_cast<uint8_t>(c.loopDepth);
    c.callLevel = static_cast<int8_t>(level + 1);
    return JumpToScript(engine, t, label->scriptNumber, label->position);
}

// Return value i (1 to 8) comes from id i − 1 as an integer, id i + 7 as a real or id i + 15 as
// text, and goes into returnValues of the level being left; slots from count on are cleared.
int HandleReturn(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    ScriptThread& t = *engine.currentThread;
    ControlState& c = t.control;
    if (c.callLevel <= 0) {
        // Both branches return −1: a system thread's RETURN without a GOSUB is reported, while a
        // started thread ends.
        if (t.isSystem) return Unopened(engine, 54, 25);
        // Ending a started thread: its node leaves the tree now and is freed between frames.
        if (t.node) RetireThreadNode(engine, t.node);
        return -1;
    }
    const int level = c.callLevel;
    ControlState::Values& values = c.returnValues[level - 1];
    const int count = std::min<int>(engine.currentArgCount, 8);
    for (int i = 1; i <= count; ++i) {
        if (ArgGiven(engine, i - 1)) values.integers[i - 1] = ArgInteger(engine, i - 1);
        else if (ArgGiven(engine, i + 7)) values.reals[i - 1] = RawReal(engine, i + 7);
        else if (ArgGiven(engine, i + 15)) values.texts[i - 1] = ArgText(engine, i + 15);
    }
    ClearValues(values, count);
    c.callLevel = static_cast<int8_t>(level - 1);
    return JumpToScript(engine, t, c.callReturnScript[level - 1], c.callReturnPosition[level - 1]);
}

int HandleIf(Engine& engine) {
    ScriptThread& t = *engine.currentThread;
    const uint32_t start = t.position - kInstructionHeader;
    expr::ArgumentRecord r[3];
    if (!ReadRecords(engine, r, 3)) return -1;
    ControlState& c = t.control;
    const int d = c.blockDepth;
    // The entry is stored before the overflow test, so at d = 15 it is written and then refused.
    if (d < kStackDepth) {
        c.blockStart[d] = start;
        c.blockSavedLoopDepth[d] = static_cast<uint8_t>(c.loopDepth);
        // The third record's length is the block's end position; the second record's length, when
        // nonzero, is the next ELSE to try.
        c.blockEnd[d] = r[2].length;
    }
    // The depth never passes 15, so every later index stays inside the stack.
    if (d + 1 >= kNestingLimit) return Overflow(engine, 26);
    c.blockDepth = static_cast<int8_t>(d + 1);
    int64_t condition = 0;
    if (!Condition(engine, r[0], condition)) return -1;
    if (condition == 0) t.position = r[1].length != 0 ? r[1].length : r[2].length;
    return 0;
}

int HandleElse(Engine& engine) {
    ScriptThread& t = *engine.currentThread;
    ControlState& c = t.control;
    // Past the records first: a thread that goes on after the error must not run them as instructions.
    expr::ArgumentRecord r[2];
    if (!ReadRecords(engine, r, 2)) return -1;
    if (c.blockDepth <= 0) return Unopened(engine, 7, 26);
    // An ELSE with no records has no condition and always runs its branch.
    if (engine.currentArgCount == 0) return 0;
    int64_t condition = 0;
    if (!Condition(engine, r[0], condition)) return -1;
    // A false condition goes to the next ELSE, or to the end of the innermost block when there is
    // none.
    if (condition == 0) t.position = r[1].length != 0 ? r[1].length : c.blockEnd[c.blockDepth - 1];
    return 0;
}

int HandleSkipToEnd(Engine& engine) {
    ScriptThread& t = *engine.currentThread;
    if (t.control.blockDepth <= 0) return Unopened(engine, 7, 26);
    // The block depth is left unchanged here.
    t.position = t.control.blockEnd[t.control.blockDepth - 1];
    return 0;
}

// Trace at block depth 3: n = 1 gives target 3 and leaves through blockEnd[2] with depth 3; n = 2
// gives target 2 and blockEnd[1]; n = 4 gives 0 and is reported. The loop depth goes back to the
// value saved when that IF ran.
int HandleBreak(Engine& engine) {
    int64_t n = 0;
    if (!FetchCount(engine, n)) return -1;
    if (n <= 0) return 0;
    ScriptThread& t = *engine.currentThread;
    ControlState& c = t.control;
    const int64_t target = LevelsLeft(c.blockDepth, n);
    if (target <= 0) return Unopened(engine, 28, 26);
    c.blockDepth = static_cast<int8_t>(target);
    c.loopDepth = static_cast<int8_t>(c.blockSavedLoopDepth[target - 1]);
    t.position = c.blockEnd[target - 1];
    return 0;
}

int HandleContinue(Engine& engine) {
    int64_t n = 0;
    if (!FetchCount(engine, n)) return -1;
    if (n <= 0) return 0;
    ScriptThread& t = *engine.currentThread;
    ControlState& c = t.control;
    const int64_t target = LevelsLeft(c.blockDepth, n);
    if (target <= 0) return Unopened(engine, 0, 26);
    c.loopDepth = static_cast<int8_t>(c.blockSavedLoopDepth[target - 1]);
    t.position = c.blockStart[target - 1];
    // The depth drops below the target block because the IF at blockStart pushes it again at index
    // target − 1.
    c.blockDepth = static_cast<int8_t>(target - 1);
    return 0;
}

int HandleEnd(Engine& engine) {
    ControlState& c = engine.currentThread->control;
    if (c.blockDepth <= 0) return Unopened(engine, 30, 26);
    --c.blockDepth;
    // The end is cleared as its level is popped.
    c.blockEnd[c.blockDepth] = 0;
    return 0;
}

int HandleLoop(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    ScriptThread& t = *engine.currentThread;
    ControlState& c = t.control;
    const ArgumentSlots& slots = engine.arguments;
    // Read by position, not by id: the limit is the first record's value, and the end position is
    // the second record's length, a raw kind that Fetch leaves unevaluated.
    const int64_t limit = engine.currentArgCount >= 1 ? slots.integer[1] : 0;
    const uint32_t end = engine.currentArgCount >= 2 ? slots.length[2] : 0;
    const int d = c.loopDepth;
    if (d < kStackDepth) {
        c.loopBody[d] = t.position;
        c.loopSavedBlockDepth[d] = static_cast<uint8_t>(c.blockDepth);
        c.loopEnd[d] = end;
        // With the counter starting at 1 and a limit of 3, LOOPEND sees 1 and 2 below the limit
        // and repeats, then sees 3 and pops, so the body runs three times. A limit of −1 never
        // ends by count.
        c.loopCounter[d] = 1;
        c.loopLimit[d] = limit;
    }
    if (d + 1 >= kNestingLimit) return Overflow(engine, 37);
    c.loopDepth = static_cast<int8_t>(d + 1);
    // Counter and limit 0 make the next LOOPEND on this level pop it at once, since 0 ≥ 0.
    if (limit == 0) {
        c.loopCounter[d] = 0;
        c.loopLimit[d] = 0;
        t.position = end;
    }
    return 0;
}

int HandleLoopEnd(Engine& engine) {
    ScriptThread& t = *engine.currentThread;
    ControlState& c = t.control;
    if (c.loopDepth <= 0) {
        ReportErrorAt(engine, 108120, ErrorLevel::Command);
        return -1;
    }
    const int e = c.loopDepth - 1;
    if (c.loopLimit[e] != -1 && c.loopCounter[e] >= c.loopLimit[e]) {
        c.loopDepth = static_cast<int8_t>(e);
        c.loopCounter[e] = 0;
        c.loopLimit[e] = 0;
        c.loopBody[e] = 0;
        return 0;
    }
    ++c.loopCounter[e];
    // Blocks opened inside the body and not closed are dropped on each repetition.
    c.blockDepth = static_cast<int8_t>(c.loopSavedBlockDepth[e]);
    t.position = c.loopBody[e];
    return 0;
}

namespace {

// The loop depth stays at the target level and the thread jumps to that level's loopEnd. With
// keepCounter false, counter and limit 0 make a LOOPEND on that level pop it at once. With
// keepCounter true, the LOOPEND counts on as after a normal pass.
int LeaveLoops(Engine& engine, int command, bool keepCounter) {
    int64_t n = 0;
    if (!FetchCount(engine, n)) return -1;
    if (n <= 0) return 0;
    ScriptThread& t = *engine.currentThread;
    ControlState& c = t.control;
    const int64_t target = LevelsLeft(c.loopDepth, n);
    if (target <= 0) return Unopened(engine, command, 37);
    const int e = static_cast<int>(target - 1);
    c.loopDepth = static_cast<int8_t>(target);
    t.position = c.loopEnd[e];
    c.blockDepth = static_cast<int8_t>(c.loopSavedBlockDepth[e]);
    if (!keepCounter) {
        c.loopCounter[e] = 0;
        c.loopLimit[e] = 0;
    }
    return 0;
}

}  // namespace

int HandleLoopBreak(Engine& engine) { return LeaveLoops(engine, 38, false); }
int HandleLoopContinue(Engine& engine) { return LeaveLoops(engine, 39, true); }

int HandleLabelExist(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    // Nothing is stored unless argument id 2 is given; the name is id 0, and the result goes
    // through the reference of id 1.
    if (!ArgGiven(engine, 2)) return 0;
    const bool found = LabelByName(engine, ArgText(engine, 0), false) != nullptr;
    const VariableReference out = ArgReference(engine, 1);
    // An element outside its variable gets nothing stored, and the command still succeeds.
    if (ElementOutOfRange(engine, out.number, out.offset)) return 0;
    // The answer is stored both as an integer and as a real: 1 when found, 0 when not.
    SetSmallNumber(engine, out.number, out.offset, found ? 1 : 0, found ? 1.0 : 0.0);
    return 0;
}

}  // namespace kavrin
