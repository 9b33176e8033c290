/*
 * Carries out assignment and array creation on the engine's variables. HandleLet decodes two
 * 12-byte argument records and evaluates the target expression only to learn which variable and
 * element it reaches. It then passes the value operand to LetScriptVariable, which applies the
 * AssignOp by the variable's type, or to LetSystemVariable, which stores into the engine state
 * behind the fixed system-variable numbers. INT, FLT and STR share CreateArray. It evaluates the
 * target in reference mode to collect the dimension sizes, evaluates the optional fill, then sets
 * the dimensions and calls the create function for the new type.
 */
#include "script/variable_commands.h"

#include <algorithm>

#include "core/engine.h"
#include "message/message.h"
#include "core/error.h"
#include "formats/dbcs.h"
#include "formats/expression_code.h"
#include "graphics/layer_path.h"
#include "script/arguments.h"
#include "script/evaluator.h"
#include "script/key_variables.h"
#include "script/variables.h"

namespace kavrin {

namespace {

// A decoded argument record with a pointer to its expression bytes inside the thread's argument
// data.
struct Operand {
    expr::ArgumentRecord record;
    const uint8_t* code = nullptr;
};

// Casts back a result computed in uint64_t, where overflow wraps instead of being undefined.
int64_t Wrap(uint64_t v) { return static_cast<int64_t>(v); }

}  // namespace

// Ops 1 to 3 wrap on overflow: INT64_MAX + 1 gives INT64_MIN. Division truncates toward zero, so
// -7 / 2 = -3 and -7 % 2 = -1. A divisor of -1 negates with wrapping and makes the remainder 0, so
// INT64_MIN / -1 gives INT64_MIN instead of overflowing.
bool ApplyIntegerAssignOp(uint8_t op, int64_t& element, int64_t value) {
    const uint64_t a = static_cast<uint64_t>(element), b = static_cast<uint64_t>(value);
    switch (op) {
    case 0: element = value; return true;
    case 1: element = Wrap(a + b); return true;
    case 2: element = Wrap(a - b); return true;
    case 3: element = Wrap(a * b); return true;
    case 4:
        if (value == 0) return false;
        element = value == -1 ? Wrap(0 - a) : element / value;
        return true;
    case 5:
        if (value == 0) return false;
        element = value == -1 ? 0 : element % value;
        return true;
    case 6: element &= value; return true;
    case 7: element |= value; return true;
    case 8: element ^= value; return true;
    default: return false;  // no such AssignOp: nothing is stored
    }
}

namespace {

// Ops 0 to 4 use double arithmetic, and only division refuses a zero divisor, leaving the element
// unchanged.
bool ApplyReal(uint8_t op, double& element, double value) {
    if (op <= 4) {
        switch (op) {
        case 0: element = value; return true;
        case 1: element += value; return true;
        case 2: element -= value; return true;
        case 3: element *= value; return true;
        default:
            if (value == 0.0) return false;
            element /= value;
            return true;
        }
    }
    // Remainder and bit operations on the truncated values, converted back.
    int64_t a = TruncateToInteger(element), b = TruncateToInteger(value);
    if (op == 5 && b == 0) return false;
    // 7.9 %= 3.2 works on 7 and 3 and stores 1.0; an op above 8 fails in ApplyIntegerAssignOp and
    // stores nothing.
    if (!ApplyIntegerAssignOp(op, a, b)) return false;
    element = static_cast<double>(a);
    return true;
}

// The value is evaluated before the element is checked, so its side effects happen even for an
// out-of-range element, which then returns 0 with nothing stored. Strings take only op 0 (store)
// and op 1 (join). Any other op, and a variable with no type, reports 101140.
int LetScriptVariable(Engine& engine, int32_t number, int64_t offset, const Operand& target, const Operand& value) {
    Variable* v = FindVariable(engine, number);
    const uint8_t op = target.record.operatorCode;
    const uint8_t type = v ? v->type : static_cast<uint8_t>(kTypeNone);
    if (type == kTypeInteger) {
        int64_t x = EvalNumericByType(engine, value.record.valueType, value.code, value.record.length);
        // The element is stored only if it passes both the evaluator's bound check and the storage
        // size check.
        if (ElementOutOfRange(engine, number, offset) || static_cast<uint64_t>(offset) >= v->integers.size()) return 0;
        int64_t element = v->integers[offset];
        if (ApplyIntegerAssignOp(op, element, x)) v->integers[offset] = element;
        return 0;
    }
    if (type == kTypeReal) {
        double x = EvalRealByType(engine, value.record.valueType, value.code, value.record.length);
        if (ElementOutOfRange(engine, number, offset) || static_cast<uint64_t>(offset) >= v->reals.size()) return 0;
        double element = v->reals[offset];
        if (ApplyReal(op, element, x)) v->reals[offset] = element;
        return 0;
    }
    if (type == kTypeString && (op == 0 || op == 1)) {
        std::string text;
        EvalTextByType(engine, target.record.valueType, value.code, value.record.length, text);
        if (ElementOutOfRange(engine, number, offset) || static_cast<uint64_t>(offset) >= v->strings.size()) return 0;
        if (op == 1) {
            // The joined text lives in a 4096-byte work buffer: it is cut at 4095 bytes.
            std::string joined = v->strings[offset];
            joined.resize(dbcs::CutLength(joined, kTextLimit));
            joined += text;
            joined.resize(dbcs::CutLength(joined, kTextLimit));
            text = std::move(joined);
        }
        SetString(engine, number, offset, text);
        return 0;
    }
    ReportErrorAt(engine, 101140, ErrorLevel::Command);
    return -1;
}

// Stores into the writable system variables whose state exists. Every write ignores the AssignOp: a
// plain store, except that a key's keyValue follows the key rule (WriteKeyValue).
int LetSystemVariable(Engine& engine, int32_t number, int64_t offset, const Operand& value) {
    const Variable* v = FindVariable(engine, number);
    const uint8_t type = v ? v->type : static_cast<uint8_t>(kTypeNone);
    // Real system variables accept the store and keep nothing.
    if (type == kTypeReal) return 0;
    if (type == kTypeInteger) {
        int64_t x = EvalNumericByType(engine, value.record.valueType, value.code, value.record.length);
        WindowEventFlags& flags = engine.windowFlags;
        // These window flags are narrowed to their field width, so only the low bits of x survive
        // in the int8 and int32 fields.
        switch (number) {
        case 56: flags.maximiseRequest = static_cast<int8_t>(x); return 0;
        case 57: flags.closeRequest = static_cast<int8_t>(x); return 0;
        case 68: flags.lastMenuCommand = x; return 0;
        case 79: flags.lastVirtualKey = static_cast<int32_t>(x); return 0;
        case 80: flags.mouseButton = static_cast<int32_t>(x); return 0;
        default: break;
        }
        // Key variables are tried next; a true result means WriteKeyVariable took the number.
        if (WriteKeyVariable(engine, number, offset, x)) return 0;
        if (number == 15) {
            // The dropped count is written only while holding desktop.droppedMutex.
            std::lock_guard<std::mutex> lock(engine.desktop.droppedMutex);
            engine.desktop.droppedCount = static_cast<int32_t>(x);
            return 0;
        }
    } else if (type == kTypeString) {
        std::string text;
        EvalTextByType(engine, value.record.valueType, value.code, value.record.length, text);
        if (number == 64) {
            SetCurrentLayerPath(engine, text);
            return 0;
        }
        if (number == 67) {
            // The menu path is cut to the length dbcs::CutLength gives for kLayerNameLimit.
            engine.menus.menuPath.assign(text.substr(0, dbcs::CutLength(text, kLayerNameLimit)));
            return 0;
        }
        if (number == 58) {
            WriteMessageChars(engine, text);
            return 0;
        }
        if (number == 59) {
            WriteMessageCodes(engine, text);
            return 0;
        }
        // The menu path arrives with the subsystem that owns it.
        if (number == 67) return 0;
    }
    // Any other number, including integer numbers that no branch above takes, reports 101150 with
    // that number.
    ReportErrorAt(engine, 101150, ErrorLevel::Command, {number});
    return -1;
}

}  // namespace

// At least two 12-byte records must lie at the position. The remaining room is divided by 12
// rather than count multiplied, so a huge count cannot overflow; with codeSize 100 and position 80
// there is room for 1 record, and count 2 fails.
int HandleLet(Engine& engine) {
    ScriptThread& t = *engine.currentThread;
    const uint32_t count = engine.currentArgCount;
    if (t.position > t.codeSize || (t.codeSize - t.position) / 12 < count || count < 2) {
        ReportErrorAt(engine, 900060, ErrorLevel::Ends, {static_cast<int64_t>(t.position)});
        return -1;
    }
    Operand operands[2];
    for (int i = 0; i < 2; ++i) {
        operands[i].record = expr::DecodeArgumentRecord({t.code + t.position + 12 * i, expr::kArgumentRecordSize});
        const expr::ArgumentRecord& r = operands[i].record;
        // The length is compared with argSize - offset, so offset + length is never computed and
        // cannot wrap.
        if (r.offset > t.argSize || r.length > t.argSize - r.offset) {
            ReportErrorAt(engine, 900060, ErrorLevel::Ends, {static_cast<int64_t>(t.position)});
            return -1;
        }
        operands[i].code = t.argData + r.offset;
    }
    // All count records are skipped, though only the first two are read.
    t.position += 12 * count;
    // The target's value is discarded: the evaluation leaves the variable number and element
    // offset it reached in lastVariable and lastOffset.
    EvalNumericByType(engine, operands[0].record.valueType, operands[0].code, operands[0].record.length);
    if (engine.evaluator.failed) return -1;
    const int32_t number = engine.evaluator.lastVariable;
    const int64_t offset = engine.evaluator.lastOffset;
    // Numbers from kSystemVariableCount up are script variables; lower numbers are system
    // variables.
    if (number >= kSystemVariableCount) return LetScriptVariable(engine, number, offset, operands[0], operands[1]);
    return LetSystemVariable(engine, number, offset, operands[1]);
}

namespace {

// INT, FLT and STR: the target written with indices gives the dimension sizes (reference mode reads
// nothing); the fill value follows the new type. 0, or −1 when the variable could not be created.
int CreateArray(Engine& engine, uint8_t type) {
    if (FetchArguments(engine) != 0) return -1;
    const ArgumentSlots& slots = engine.arguments;
    if (engine.currentArgCount < 1 || !slots.raw[1]) {
        ReportErrorAt(engine, 900060, ErrorLevel::Ends, {static_cast<int64_t>(engine.currentThread->position)});
        return -1;
    }
    EvalState& s = engine.evaluator;
    s.collectedCount = 0;
    // Reference mode makes the evaluator collect the target's indices instead of reading an
    // element; it is switched off at once so later evaluation reads values again.
    s.referenceMode = true;
    EvalInteger(engine, slots.raw[1], slots.length[1]);
    s.referenceMode = false;
    if (s.failed) return -1;
    const int32_t number = s.lastVariable;
    // More than kMaxIndices indices are cut to kMaxIndices, and a negative count becomes 0.
    const int count = std::clamp(s.collectedCount, 0, kMaxIndices);
    // The variable number and indices are copied before the fill expression runs through the same
    // evaluator.
    const std::array<int64_t, kMaxIndices> indices = s.collected;
    // The fill value is taken before the variable changes shape, so that it may read the old contents.
    const bool hasFill = engine.currentArgCount >= 2 && slots.raw[2];
    int64_t integer = 0;
    double real = 0.0;
    std::string text;
    if (hasFill) {
        if (type == kTypeInteger) integer = EvalNumericByType(engine, slots.valueType[2], slots.raw[2], slots.length[2]);
        else if (type == kTypeReal) real = EvalRealByType(engine, slots.valueType[2], slots.raw[2], slots.length[2]);
        else EvalString(engine, slots.raw[2], slots.length[2], text);
    }
    Variable* v = FindVariable(engine, number);
    if (!v) {
        ReportErrorAt(engine, 101140, ErrorLevel::Command);
        return -1;
    }
    // System variables keep the shape their readers and the evaluator's bound checks rely on.
    if (number < kSystemVariableCount) {
        ReportErrorAt(engine, 101150, ErrorLevel::Command, {number});
        return -1;
    }
    v->dimensionCount = static_cast<int8_t>(count);
    // Dimensions past count are zeroed, so indices 3 and 4 give dimensionCount 2 and sizes 3, 4, 0
    // and so on.
    v->dimensions.fill(0);
    for (int i = 0; i < count; ++i) v->dimensions[i] = static_cast<int32_t>(indices[i]);
    // Without a fill argument the create call gets 0, 0.0 or empty text.
    if (type == kTypeInteger) return CreateInteger(engine, number, integer);
    if (type == kTypeReal) return CreateReal(engine, number, real);
    return CreateString(engine, number, text);
}

}  // namespace

int HandleInt(Engine& engine) { return CreateArray(engine, kTypeInteger); }
int HandleFlt(Engine& engine) { return CreateArray(engine, kTypeReal); }
int HandleStr(Engine& engine) { return CreateArray(engine, kTypeString); }

}  // namespace kavrin
