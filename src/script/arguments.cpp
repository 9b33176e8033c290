/*
 * Evaluates the argument records of the current instruction into ArgumentSlots and hands them out
 * by argument id. Fetch decodes each 12-byte record after the instruction and maps its id to its
 * 1-based position in idMap. It evaluates the record by the kind the command table gives that
 * argument, keeps the evaluator's last variable reference and range-checks numbers through
 * CheckArgumentValue. The accessors go through Position, which yields 0 for ids that are not
 * given, so each returns a neutral value for an absent argument. Every fetch overwrites the slots,
 * so accessors read the most recently fetched instruction.
 */
#include "script/arguments.h"

#include "core/engine.h"
#include "core/error.h"
#include "formats/expression_code.h"
#include "script/command_handlers.h"
#include "script/evaluator.h"
#include "script/script_files.h"

namespace kavrin {

namespace {

// Inclusive bounds of a check class and the error code reported when a value falls outside them.
struct RangeClass {
    int64_t minimum;
    int64_t maximum;
    int32_t error;
};

// Classes 3 to 23; 24 and 25 depend on the main window.
constexpr RangeClass kRanges[] = {
    {0, 1, 101000},    {0, 2, 101000},    {0, 3, 101000},    {1, 3, 101000},    {0, 4, 101000},
    {1, 8, 101000},    {0, 15, 101000},   {0, 18, 101000},   {0, 256, 101000},  {1, 256, 101000},
    {0, 512, 101000},  {0, 1024, 101000}, {1, 1024, 101000}, {128, 1024, 101000}, {0, 2048, 101000},
    {1, 2048, 101000}, {16, 2048, 101000}, {128, 2048, 101000}, {1, 8192, 101000}, {-1, 16777215, 101020},
    {0, 16777215, 101030},
};

// An instruction whose records leave the code or whose expressions leave the argument area is damaged.
int DamagedCode(Engine& engine) {
    ReportErrorAt(engine, 900060, ErrorLevel::Ends, {static_cast<int64_t>(engine.currentThread->position)});
    return -1;
}

// gosub only switches string arguments from EvalTextByType to EvalString; everything else is
// shared.
int Fetch(Engine& engine, bool gosub) {
    ScriptThread& t = *engine.currentThread;
    ArgumentSlots& slots = engine.arguments;
    // Cleared first so that ids of the previous instruction do not read as given.
    slots.idMap.fill(0);
    const uint32_t count = engine.currentArgCount;
    // The division keeps 12 * count from wrapping: with 35 bytes left, 35 / 12 = 2, so a count of
    // 3 is damaged.
    if (count > kArgumentPositions || t.position > t.codeSize || (t.codeSize - t.position) / 12 < count)
        return DamagedCode(engine);
    const std::string* commandName = CommandName(engine, engine.currentOpcode);
    for (uint32_t i = 1; i <= count; ++i) {
        // Positions start at 1 so that 0 in idMap can mean not given; record i starts 12 * (i − 1)
        // bytes past the position.
        const expr::ArgumentRecord r =
            expr::DecodeArgumentRecord({t.code + t.position + 12 * (i - 1), expr::kArgumentRecordSize});
        if (r.id >= kArgumentIds) return DamagedCode(engine);
        slots.id[i] = r.id;
        slots.valueType[i] = r.valueType;
        slots.operatorCode[i] = r.operatorCode;
        slots.length[i] = r.length;
        slots.offset[i] = r.offset;
        // When an id repeats, the later position wins; the earlier slot stays filled but cannot be
        // reached by id.
        slots.idMap[r.id] = static_cast<uint8_t>(i);
        // Every field of the slot is reset, including for kinds skipped below, so nothing from an
        // earlier instruction shows through.
        slots.integer[i] = 0;
        slots.text[i].clear();
        slots.raw[i] = nullptr;
        slots.reference[i] = kNoReference;
        slots.referenceFlag[i] = false;

        const formats::CommandArgumentInfo* info = CommandArgument(engine, engine.currentOpcode, r.id);
        // Without a command-table entry the argument is evaluated as a number and never
        // range-checked, because the check needs info.
        const uint8_t kind = info ? info->kind : kKindNumeric;
        // Such a slot keeps its reset values, yet ArgGiven still reports it as given.
        if (kind > kKindRaw) continue;  // no evaluator for other kinds
        if (kind == kKindRaw) {
            // A raw record may carry a code position in its length field (the end of a LOOP): its
            // expression exists only when the field stays inside the argument area.
            if (r.offset <= t.argSize && r.length <= t.argSize - r.offset) slots.raw[i] = t.argData + r.offset;
            continue;
        }
        // Compared by subtraction so that offset + length cannot wrap past the end.
        if (r.offset > t.argSize || r.length > t.argSize - r.offset) return DamagedCode(engine);
        const uint8_t* code = t.argData + r.offset;
        if (kind == kKindNumeric) {
            slots.integer[i] = EvalNumericByType(engine, r.valueType, code, r.length);
        } else if (gosub) {
            EvalString(engine, code, r.length, slots.text[i]);
        } else {
            EvalTextByType(engine, r.valueType, code, r.length, slots.text[i]);
        }
        // A reference whose index check failed names no element: a store through it does nothing.
        slots.reference[i] = engine.evaluator.failed
                                 ? kNoReference
                                 : VariableReference{engine.evaluator.lastVariable, engine.evaluator.lastOffset};
        slots.referenceFlag[i] = engine.evaluator.referenceFlag;
        // Range classes apply to numbers only.
        if (kind == kKindNumeric && info && info->checkClass != 0) {
            if (CheckArgumentValue(engine, info->checkClass, slots.integer[i], commandName ? *commandName : "",
                                   info->name) != 0) {
                // The thread goes on after the failed command in its next turn; left inside the argument
                // records it would run them as instructions.
                t.position += 12 * count;
                return -1;
            }
        }
    }
    t.position += 12 * count;
    return 0;
}

// Ids outside 0..95 read as not given instead of indexing past idMap.
int Position(const Engine& engine, int id) {
    return id >= 0 && id < kArgumentIds ? engine.arguments.idMap[id] : 0;
}

}  // namespace

// Classes 1 and 2 test only a minimum, and 26 allows 0..3 with separate codes for below and above.
// Classes 3 to 23 use kRanges, 24 and 25 take the main window's size, and every other class
// passes.
int CheckArgumentValue(Engine& engine, uint8_t checkClass, int64_t value, std::string_view command,
                       std::string_view argument) {
    switch (checkClass) {
    case 1:
    case 2: {
        const int64_t minimum = checkClass == 1 ? 0 : 1;
        if (value >= minimum) return 0;
        ReportErrorAt(engine, 101010, ErrorLevel::Command, {command, argument, value, minimum});
        return -1;
    }
    case 26:
        if (value < 0) {
            ReportErrorAt(engine, 101220, ErrorLevel::Command, {command, argument, value});
            return -1;
        }
        if (value > 3) {
            ReportErrorAt(engine, 101210, ErrorLevel::Command, {command, argument, value, 3});
            return -1;
        }
        return 0;
    default: break;
    }
    RangeClass range;
    if (checkClass >= 3 && checkClass <= 23) {
        range = kRanges[checkClass - 3];
    } else if (checkClass == 24 || checkClass == 25) {
        const WindowRecord& main = engine.windows[0];
        // The upper bound is the size minus one: a width of 640 allows 0..639.
        range = {0, static_cast<int64_t>(checkClass == 24 ? main.width : main.height) - 1, 101000};
    } else {
        return 0;  // any other class is no check
    }
    // The low 32 bits as an unsigned distance from the minimum: negative values fail too.
    const uint32_t distance = static_cast<uint32_t>(value) - static_cast<uint32_t>(range.minimum);
    // A maximum below the minimum, as from a main window of width 0, fails every value.
    if (range.maximum >= range.minimum && distance <= static_cast<uint32_t>(range.maximum - range.minimum)) return 0;
    // Only code 101000 carries the bounds; classes 22 and 23 report just the value.
    if (range.error == 101000)
        ReportErrorAt(engine, 101000, ErrorLevel::Command, {command, argument, value, range.minimum, range.maximum});
    else
        ReportErrorAt(engine, range.error, ErrorLevel::Command, {command, argument, value});
    return -1;
}

int FetchArguments(Engine& engine) { return Fetch(engine, false); }
int FetchGosubArguments(Engine& engine) { return Fetch(engine, true); }

bool ArgGiven(const Engine& engine, int id) { return Position(engine, id) != 0; }

int64_t ArgInteger(const Engine& engine, int id) {
    int p = Position(engine, id);
    return p ? engine.arguments.integer[p] : 0;
}

std::string_view ArgText(const Engine& engine, int id) {
    int p = Position(engine, id);
    return p ? std::string_view(engine.arguments.text[p]) : std::string_view();
}

std::span<const uint8_t> ArgRawCode(const Engine& engine, int id) {
    int p = Position(engine, id);
    // raw is set only for raw-kind arguments whose range stayed inside the argument area; every
    // other argument yields an empty span.
    if (!p || !engine.arguments.raw[p]) return {};
    return {engine.arguments.raw[p], engine.arguments.length[p]};
}

VariableReference ArgReference(const Engine& engine, int id) {
    int p = Position(engine, id);
    return p ? engine.arguments.reference[p] : kNoReference;
}

bool ArgReferenceFlag(const Engine& engine, int id) {
    int p = Position(engine, id);
    return p && engine.arguments.referenceFlag[p];
}

uint8_t ArgValueType(const Engine& engine, int id) {
    int p = Position(engine, id);
    return p ? engine.arguments.valueType[p] : 0;
}

uint8_t ArgOperator(const Engine& engine, int id) {
    int p = Position(engine, id);
    return p ? engine.arguments.operatorCode[p] : 0;
}

double ArgReal(Engine& engine, int id) {
    int p = Position(engine, id);
    // Evaluated anew on each call with the record's value-type code; non-raw arguments give 0.0.
    if (!p || !engine.arguments.raw[p]) return 0.0;
    return EvalRealByType(engine, engine.arguments.valueType[p], engine.arguments.raw[p], engine.arguments.length[p]);
}

}  // namespace kavrin
