/*
 * Evaluates compiled expression code, a run of records each made of an op byte, a little-endian
 * u16 payload length and the payload, on the value stack kept in engine.evaluator. Run resets that
 * state and hands each record to the handler its op byte selects in the current OperationTable,
 * stopping at the first handler that returns false. Each stack entry carries an integer view, a
 * real view and a StringSlot number, where slot 0 marks a number and any other slot marks a text
 * held in s.slots. Odd modes compute in integers and even modes in reals, though index expressions
 * are always integer. The public Eval functions pick the mode and read stack entry 0 as the
 * result; reference mode leaves the outermost variable unread and records its indices instead.
 */
#include "script/evaluator.h"

#include <cstring>

#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"
#include "formats/expression_code.h"
#include "script/system_variable_reads.h"
#include "script/variables.h"

namespace kavrin {

namespace {

// An expression that would overrun the stack, the StringSlots or the index levels, or whose records are
// malformed, stops with this number instead of overrunning anything.
constexpr int32_t kExpressionDamaged = 900090;

// Run uses modes 1 and 3 for integer arithmetic and 2 and 4 for real arithmetic. Inside any
// brackets the indices are integers whatever the mode, so a real index such as 2.9 reaches
// OpCloseIndex already truncated.
bool IntegerArithmetic(const EvalState& s) { return (s.mode & 1) != 0 || s.indexDepth > 0; }

// Reports at Command level, marks the state failed and returns false, so a handler can end with
// return Damaged(...) and Run stops at that record.
bool Damaged(Engine& engine, EvalState& s) {
    ReportErrorAt(engine, kExpressionDamaged, ErrorLevel::Command);
    s.failed = true;
    return false;
}

bool Push(Engine& engine, EvalState& s, const EvalEntry& entry) {
    if (s.height >= kEvalStackSize) return Damaged(engine, s);
    s.stack[s.height++] = entry;
    return true;
}

// Each entry keeps both views filled, so later steps can read either one without converting.
bool PushInteger(Engine& engine, EvalState& s, int64_t value) {
    return Push(engine, s, {value, static_cast<double>(value), 0});
}
bool PushReal(Engine& engine, EvalState& s, double value) {
    return Push(engine, s, {TruncateToInteger(value), value, 0});
}
// A number pushed in the current arithmetic.
bool PushIntegerValue(Engine& engine, EvalState& s, int64_t value) {
    return IntegerArithmetic(s) ? PushInteger(engine, s, value) : PushReal(engine, s, static_cast<double>(value));
}
bool PushRealValue(Engine& engine, EvalState& s, double value) {
    // In integer arithmetic a real is truncated before it is pushed, so 2.9 becomes 2 in both
    // views.
    return IntegerArithmetic(s) ? PushInteger(engine, s, TruncateToInteger(value)) : PushReal(engine, s, value);
}

// Texts are cut at 4095 bytes without splitting a two-byte character.
void CutText(std::string& text) {
    // dbcs::CutLength chooses a length at or below the limit that does not end between the two
    // bytes of a character.
    if (text.size() > kTextLimit) text.resize(dbcs::CutLength(text, kTextLimit));
}

// Takes the next StringSlot for a text; the caller fills slots[result].
int TakeSlot(Engine& engine, EvalState& s) {
    // Slot 0 is never handed out, because Run starts nextSlot at 1. That is why 0 can mean failure
    // here and can mean a number in an entry.
    if (s.nextSlot >= kStringSlots) {
        Damaged(engine, s);
        return 0;
    }
    int slot = s.nextSlot++;
    // Reserving the full limit once lets later appends up to kTextLimit reuse the same buffer. The
    // clear drops text left by an earlier expression, since Run reuses slots from 1 each time.
    if (s.slots[slot].capacity() < kTextLimit + 1) s.slots[slot].reserve(kTextLimit + 1);
    s.slots[slot].clear();
    return slot;
}

bool PushText(Engine& engine, EvalState& s, std::string_view text) {
    // The height is checked before a slot is taken, so a full stack does not use up a slot it
    // would never fill.
    if (s.height >= kEvalStackSize) return Damaged(engine, s);
    int slot = TakeSlot(engine, s);
    if (!slot) return false;
    s.slots[slot].assign(text.substr(0, text.size()));
    CutText(s.slots[slot]);
    return Push(engine, s, {0, 0.0, static_cast<uint16_t>(slot)});
}

// A code of 1 reads the element as a number, 2 reads it as a text, and 0 reads it as its stored
// type.
uint8_t PrefixCode(uint8_t prefixByte) {
    if (prefixByte == expr::kPrefixNumber) return 1;
    if (prefixByte == expr::kPrefixText) return 2;
    return 0;
}

// Pushes element `offset` of a variable, read as its prefix code says.
bool PushElement(Engine& engine, EvalState& s, int32_t number, int64_t offset, uint8_t prefixByte) {
    // Numbers below kSystemVariableCount are read through the system read functions. A script
    // element that is missing or out of range reads as 0 or as an empty text, and a number with no
    // variable record reads as 0.
    const Variable* v = FindVariable(engine, number);
    const uint8_t code = PrefixCode(prefixByte);
    const bool system = number < kSystemVariableCount;
    const uint8_t type = v ? v->type : static_cast<uint8_t>(kTypeNone);
    const bool inRange = v && !ElementOutOfRange(engine, number, offset);
    switch (type) {
    case kTypeInteger: {
        int64_t value = system ? ReadSystemInteger(engine, number, offset) : inRange ? v->integers[offset] : 0;
        return code == 2 ? PushText(engine, s, IntegerText(value)) : PushIntegerValue(engine, s, value);
    }
    case kTypeReal: {
        double value = system ? ReadSystemReal(engine, number, offset) : inRange ? v->reals[offset] : 0.0;
        return code == 2 ? PushText(engine, s, RealText(value)) : PushRealValue(engine, s, value);
    }
    case kTypeString: {
        std::string text;
        if (system) {
            text = ReadSystemString(engine, number, offset);
        } else if (inRange) {
            text = v->strings[offset];
        }
        if (code == 1) {
            // A text read as a number is parsed in the current arithmetic, as an integer or as a
            // real.
            return IntegerArithmetic(s) ? PushInteger(engine, s, ParseInteger(text)) : PushReal(engine, s, ParseReal(text));
        }
        return PushText(engine, s, text);
    }
    default:
        return PushIntegerValue(engine, s, 0);
    }
}

// The payload of H, V and v: prefix byte and u16 variable number.
bool VariablePayload(Engine& engine, EvalState& s, const uint8_t* p, uint16_t n, uint8_t& prefix, int32_t& number) {
    // The payload bytes 01 2C 01 give prefix 1 and variable number 0x012C, which is 300.
    if (n < 3) return Damaged(engine, s);
    prefix = p[0];
    number = static_cast<int32_t>(p[1] | p[2] << 8);
    return true;
}

// A script variable number must lie inside the table.
bool CheckVariableNumber(Engine& engine, EvalState& s, int32_t number) {
    // System numbers always pass. A script number passes only when FindVariable has a record for
    // it; otherwise 108010 is reported with the number.
    if (number >= kSystemVariableCount && !FindVariable(engine, number)) {
        ReportErrorAt(engine, 108010, ErrorLevel::Command, {number});
        s.failed = true;
        return false;
    }
    return true;
}

// Every op byte that BuildTable does not assign ends up here and reports 900030.
bool OpUnknown(Engine& engine, EvalState& s, const uint8_t*, uint16_t) {
    ReportErrorAt(engine, 900030, ErrorLevel::Command);
    s.failed = true;
    return false;
}

// While labels are resolved at load, an expression that reads a variable is left for run time.
bool OpVariableDisabled(Engine&, EvalState& s, const uint8_t*, uint16_t) {
    // Returns false without a report, so Run stops while failed stays false. Callers can tell this
    // stop apart from damage through variableUsed.
    s.variableUsed = true;
    return false;
}

// The first payload byte is the delimiter. The text then runs until that delimiter, a zero byte,
// the end of the payload or kTextLimit. For example, the payload "a\nb" ends as a, a newline and
// b.
bool OpText(Engine& engine, EvalState& s, const uint8_t* p, uint16_t n) {
    if (s.height >= kEvalStackSize) return Damaged(engine, s);
    int slot = TakeSlot(engine, s);
    if (!slot) return false;
    std::string& text = s.slots[slot];
    if (n > 0) {
        const uint8_t delimiter = p[0];
        for (uint32_t i = 1; i < n && text.size() < kTextLimit;) {
            uint8_t c = p[i];
            // A two-byte character is copied whole, so a trail byte equal to the delimiter or to a
            // backslash does not end the text or start an escape.
            if (dbcs::IsLeadByte(c)) {
                // A lead byte with no trail byte after it, or one that would pass the limit, ends
                // the text so no character is split.
                if (i + 1 >= n || text.size() + 2 > kTextLimit) break;
                text += static_cast<char>(c);
                text += static_cast<char>(p[i + 1]);
                i += 2;
                continue;
            }
            if (c == delimiter) break;
            if (c == '\\' && i + 1 < n) {
                uint8_t next = p[i + 1];
                if (next == '\\' || next == 'n' || next == 't') {
                    text += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
                    i += 2;
                    continue;
                }
                // Any other escaped byte is taken as it stands: a delimiter there still ends the text.
                ++i;
                continue;
            }
            // Texts end at a zero byte, as every text of the engine does.
            if (c == 0) break;
            text += static_cast<char>(c);
            ++i;
        }
    }
    return Push(engine, s, {0, 0.0, static_cast<uint16_t>(slot)});
}

// lastVariable, lastOffset and prefix record the target for callers that need the variable named,
// not only its value. In reference mode at the outer level nothing is pushed.
bool OpVariable(Engine& engine, EvalState& s, const uint8_t* p, uint16_t n) {
    uint8_t prefix;
    int32_t number;
    if (!VariablePayload(engine, s, p, n, prefix, number)) return false;
    s.lastVariable = number;
    s.lastOffset = 0;
    s.prefix = prefix;
    if (s.referenceMode && s.indexDepth == 0) return true;
    if (!CheckVariableNumber(engine, s, number)) return false;
    return PushElement(engine, s, number, 0, prefix);
}

// Opens an index level holding the variable, its prefix and the stack height, and pushes a
// placeholder 0 at that height so the index values follow it. Raising indexDepth makes the indices
// integer arithmetic.
bool OpIndexed(Engine& engine, EvalState& s, const uint8_t* p, uint16_t n) {
    uint8_t prefix;
    int32_t number;
    if (!VariablePayload(engine, s, p, n, prefix, number)) return false;
    if (s.indexDepth >= kIndexLevels) return Damaged(engine, s);
    if (!(s.referenceMode && s.indexDepth == 0) && !CheckVariableNumber(engine, s, number)) return false;
    s.levels[s.indexDepth] = {number, prefix, s.height};
    if (!PushInteger(engine, s, 0)) return false;
    ++s.indexDepth;
    return true;
}

bool OpCloseIndex(Engine& engine, EvalState& s, const uint8_t*, uint16_t) {
    if (s.indexDepth == 0) return Damaged(engine, s);
    const EvalState::IndexLevel level = s.levels[--s.indexDepth];
    // The entries above the placeholder are the indices. With level.height 2 and height 5, the
    // placeholder sits at 2, the indices sit at 3 and 4, and count is 2.
    const int count = s.height - level.height - 1;
    for (int i = 0; i < count; ++i) {
        // Any index that is a text stops the expression with 160010.
        if (s.stack[level.height + 1 + i].slot != 0) {
            ReportErrorAt(engine, 160010, ErrorLevel::Command);
            s.failed = true;
            return false;
        }
    }
    s.lastVariable = level.variable;
    s.prefix = level.prefix;
    if (count > kMaxIndices) {
        ReportErrorAt(engine, 107010, ErrorLevel::Command);
        s.failed = true;
        return false;
    }
    // In reference mode at the outer level the indices are saved into collected, with unused ones
    // left 0. The indices and the placeholder are dropped and nothing is pushed in their place.
    if (s.referenceMode && s.indexDepth == 0) {
        s.collectedCount = count;
        s.collected.fill(0);
        for (int i = 0; i < count; ++i) s.collected[i] = s.stack[level.height + 1 + i].integer;
        s.lastOffset = 0;
        s.height = level.height;
        return true;
    }
    const Variable* v = FindVariable(engine, level.variable);
    const int dimensions = v ? v->dimensionCount : 0;
    // Indices beyond the variable's dimensions are not part of its offset; missing ones count as 0.
    int64_t offset = 0;
    // The offset is row-major. For dimensions {3,4} and indices {2,1} it is (0*3+2)*4+1 = 9.
    for (int j = 0; j < dimensions; ++j) {
        // Casting to uint32_t turns a negative index into a large one, so the check below refuses
        // it.
        uint32_t index = j < count ? static_cast<uint32_t>(s.stack[level.height + 1 + j].integer) : 0;
        // In 64 bits: a size refused at creation may be anything down to the smallest 32-bit number.
        if (static_cast<int64_t>(index) > static_cast<int64_t>(v->dimensions[j]) - 1) {
            ReportErrorAt(engine, 107010, ErrorLevel::Command);
            s.failed = true;
            return false;
        }
        // Unsigned arithmetic: a damaged declaration can never make this overflow into undefined behaviour.
        offset = static_cast<int64_t>(static_cast<uint64_t>(offset) * static_cast<uint32_t>(v->dimensions[j]) + index);
    }
    s.lastOffset = offset;
    s.height = level.height;
    // Truncating to the placeholder height lets the element value take the placeholder's place.
    return PushElement(engine, s, level.variable, offset, level.prefix);
}

// Names a variable in the same way OpVariable does and sets referenceFlag, but pushes a
// placeholder 0 in place of the value.
bool OpReference(Engine& engine, EvalState& s, const uint8_t* p, uint16_t n) {
    uint8_t prefix;
    int32_t number;
    if (!VariablePayload(engine, s, p, n, prefix, number)) return false;
    s.lastVariable = number;
    s.lastOffset = 0;
    s.prefix = prefix;
    s.referenceFlag = true;
    if (!(s.referenceMode && s.indexDepth == 0) && !CheckVariableNumber(engine, s, number)) return false;
    return PushInteger(engine, s, 0);
}

// Reads Width little-endian bytes and sign-extends them. With Width 2, the bytes FE FF give −2.
template <int Width>
bool OpInteger(Engine& engine, EvalState& s, const uint8_t* p, uint16_t n) {
    if (n < Width) return Damaged(engine, s);
    uint64_t bits = 0;
    for (int i = 0; i < Width; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
    int64_t value;
    if constexpr (Width == 1) value = static_cast<int8_t>(bits);
    else if constexpr (Width == 2) value = static_cast<int16_t>(bits);
    else if constexpr (Width == 4) value = static_cast<int32_t>(bits);
    else value = static_cast<int64_t>(bits);
    return PushIntegerValue(engine, s, value);
}

// The eight payload bytes are copied as the double's bits in memory order.
bool OpReal(Engine& engine, EvalState& s, const uint8_t* p, uint16_t n) {
    if (n < 8) return Damaged(engine, s);
    double value;
    std::memcpy(&value, p, 8);
    return PushRealValue(engine, s, value);
}

EvalEntry* Top(Engine& engine, EvalState& s) {
    if (s.height < 1) {
        Damaged(engine, s);
        return nullptr;
    }
    return &s.stack[s.height - 1];
}

bool OpNegate(Engine& engine, EvalState& s, const uint8_t*, uint16_t) {
    EvalEntry* top = Top(engine, s);
    if (!top) return false;
    if (IntegerArithmetic(s)) {
        // Negating through unsigned arithmetic makes the smallest int64 wrap to itself instead of
        // overflowing.
        top->integer = static_cast<int64_t>(0 - static_cast<uint64_t>(top->integer));
        top->real = static_cast<double>(top->integer);
    } else {
        top->real = -top->real;
        top->integer = TruncateToInteger(top->real);
    }
    return true;
}

// Converts a number to text in the current arithmetic and leaves a text as it is.
bool OpToText(Engine& engine, EvalState& s, const uint8_t*, uint16_t) {
    EvalEntry* top = Top(engine, s);
    if (!top) return false;
    if (top->slot != 0) return true;  // already a text
    std::string text = IntegerArithmetic(s) ? IntegerText(top->integer) : RealText(top->real);
    int slot = TakeSlot(engine, s);
    if (!slot) return false;
    s.slots[slot] = text;
    *top = {0, 0.0, static_cast<uint16_t>(slot)};
    return true;
}

bool OpToInteger(Engine& engine, EvalState& s, const uint8_t*, uint16_t) {
    EvalEntry* top = Top(engine, s);
    if (!top) return false;
    if (top->slot == 0) return true;
    // Only the integer is kept, so even in real arithmetic the real view loses any fraction the
    // text had.
    int64_t value = ParseInteger(s.slots[top->slot]);
    *top = {value, static_cast<double>(value), 0};
    return true;
}

// Two-operand operations: pop right, write the result into left.
struct Operands {
    EvalEntry* left;
    EvalEntry right;
};
bool PopOperands(Engine& engine, EvalState& s, Operands& o) {
    if (s.height < 2) return Damaged(engine, s);
    o.right = s.stack[--s.height];
    o.left = &s.stack[s.height - 1];
    return true;
}

void SetInteger(EvalEntry& e, int64_t value) { e = {value, static_cast<double>(value), 0}; }
void SetReal(EvalEntry& e, double value) { e = {TruncateToInteger(value), value, 0}; }
void SetTruth(EvalState& s, EvalEntry& e, bool truth) {
    if (IntegerArithmetic(s)) SetInteger(e, truth ? 1 : 0);
    else SetReal(e, truth ? 1.0 : 0.0);
}

bool MixedTypes(Engine& engine, EvalState& s) {
    ReportErrorAt(engine, 160010, ErrorLevel::Command);
    s.failed = true;
    return false;
}

bool OpAdd(Engine& engine, EvalState& s, const uint8_t*, uint16_t) {
    Operands o;
    if (!PopOperands(engine, s, o)) return false;
    // Two texts are joined into the left operand's slot and then cut at the limit. The right
    // operand's slot stays taken until the next Run.
    if (o.left->slot && o.right.slot) {
        std::string& text = s.slots[o.left->slot];
        text += s.slots[o.right.slot];
        CutText(text);
        return true;
    }
    if (o.left->slot || o.right.slot) return MixedTypes(engine, s);
    // Integer addition goes through uint64_t, so an overflow wraps.
    if (IntegerArithmetic(s))
        SetInteger(*o.left, static_cast<int64_t>(static_cast<uint64_t>(o.left->integer) + static_cast<uint64_t>(o.right.integer)));
    else
        SetReal(*o.left, o.left->real + o.right.real);
    return true;
}

// Division by zero gives 0. Division by −1 is done as a negation, because INT64_MIN / −1 would
// overflow. Other cases round toward zero, so 7 / −2 is −3.
int64_t IntegerDivide(int64_t a, int64_t b) {
    if (b == 0) return 0;
    if (b == -1) return static_cast<int64_t>(0 - static_cast<uint64_t>(a));  // INT64_MIN / −1 wraps
    return a / b;
}
int64_t IntegerRemainder(int64_t a, int64_t b) {
    // Any remainder by −1 is 0, and this case is taken out so INT64_MIN % −1 never runs. The sign
    // follows the dividend, so −7 % 2 is −1.
    if (b == 0 || b == -1) return 0;
    return a % b;
}

template <uint8_t Op>
bool OpArithmetic(Engine& engine, EvalState& s, const uint8_t*, uint16_t) {
    Operands o;
    if (!PopOperands(engine, s, o)) return false;
    const int64_t a = o.left->integer, b = o.right.integer;
    const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
    if (IntegerArithmetic(s)) {
        int64_t r = 0;
        // Subtraction and multiplication go through unsigned arithmetic, so an overflow wraps.
        if constexpr (Op == expr::kSubtract) r = static_cast<int64_t>(ua - ub);
        if constexpr (Op == expr::kMultiply) r = static_cast<int64_t>(ua * ub);
        if constexpr (Op == expr::kDivide) r = IntegerDivide(a, b);
        if constexpr (Op == expr::kRemainder) r = IntegerRemainder(a, b);
        if constexpr (Op == expr::kBitAnd) r = a & b;
        if constexpr (Op == expr::kBitOr) r = a | b;
        if constexpr (Op == expr::kBitXor) r = a ^ b;
        SetInteger(*o.left, r);
        return true;
    }
    const double x = o.left->real, y = o.right.real;
    double r = 0;
    if constexpr (Op == expr::kSubtract) r = x - y;
    if constexpr (Op == expr::kMultiply) r = x * y;
    // Real division by zero gives 0.0, just as integer division does.
    if constexpr (Op == expr::kDivide) r = y == 0.0 ? 0.0 : x / y;
    // Remainder and bit operations work on the truncated values in real arithmetic too.
    const int64_t ta = TruncateToInteger(x), tb = TruncateToInteger(y);
    if constexpr (Op == expr::kRemainder) r = static_cast<double>(IntegerRemainder(ta, tb));
    if constexpr (Op == expr::kBitAnd) r = static_cast<double>(ta & tb);
    if constexpr (Op == expr::kBitOr) r = static_cast<double>(ta | tb);
    if constexpr (Op == expr::kBitXor) r = static_cast<double>(ta ^ tb);
    SetReal(*o.left, r);
    return true;
}

template <bool Equal>
bool OpEquality(Engine& engine, EvalState& s, const uint8_t*, uint16_t) {
    Operands o;
    if (!PopOperands(engine, s, o)) return false;
    bool same;
    if (o.left->slot && o.right.slot) {
        // Two texts are compared byte for byte, and any other pairing of a text with a number
        // stops the expression with 160010.
        same = s.slots[o.left->slot] == s.slots[o.right.slot];
    } else if (o.left->slot || o.right.slot) {
        return MixedTypes(engine, s);
    } else {
        same = IntegerArithmetic(s) ? o.left->integer == o.right.integer : o.left->real == o.right.real;
    }
    SetTruth(s, *o.left, Equal ? same : !same);
    return true;
}

template <uint8_t Op>
bool OpCompare(Engine& engine, EvalState& s, const uint8_t*, uint16_t) {
    Operands o;
    if (!PopOperands(engine, s, o)) return false;
    // The test is a generic lambda, so the same comparison serves both int64_t and double views.
    // The logical operations test only whether each side is nonzero.
    auto test = [](auto a, auto b) {
        if constexpr (Op == expr::kGreater) return a > b;
        if constexpr (Op == expr::kLess) return a < b;
        if constexpr (Op == expr::kGreaterEqual) return a >= b;
        if constexpr (Op == expr::kLessEqual) return a <= b;
        if constexpr (Op == expr::kLogicalAnd) return a != 0 && b != 0;
        if constexpr (Op == expr::kLogicalOr) return a != 0 || b != 0;
    };
    // In real arithmetic 0.5 && 1 is true, while in integer arithmetic 0.5 would already have been
    // truncated to 0.
    bool truth = IntegerArithmetic(s) ? test(o.left->integer, o.right.integer) : test(o.left->real, o.right.real);
    SetTruth(s, *o.left, truth);
    return true;
}

// Separator records leave the stack unchanged.
bool OpSeparator(Engine&, EvalState&, const uint8_t*, uint16_t) { return true; }

// Both tables assign the same op bytes. The disabled table only replaces the three handlers that
// read variables.
OperationTable BuildTable(bool variablesDisabled) {
    OperationTable t;
    t.fill(&OpUnknown);
    t[expr::kText] = &OpText;
    t[expr::kVariable] = variablesDisabled ? &OpVariableDisabled : &OpVariable;
    t[expr::kIndexed] = variablesDisabled ? &OpVariableDisabled : &OpIndexed;
    t[expr::kReference] = variablesDisabled ? &OpVariableDisabled : &OpReference;
    t[expr::kCloseIndex] = &OpCloseIndex;
    t[expr::kInt8] = &OpInteger<1>;
    t[expr::kInt16] = &OpInteger<2>;
    t[expr::kInt32] = &OpInteger<4>;
    t[expr::kInt64] = &OpInteger<8>;
    t[expr::kReal] = &OpReal;
    t[expr::kNegate] = &OpNegate;
    t[expr::kToText] = &OpToText;
    t[expr::kToInteger] = &OpToInteger;
    t[expr::kAdd] = &OpAdd;
    t[expr::kSubtract] = &OpArithmetic<expr::kSubtract>;
    t[expr::kMultiply] = &OpArithmetic<expr::kMultiply>;
    t[expr::kDivide] = &OpArithmetic<expr::kDivide>;
    t[expr::kRemainder] = &OpArithmetic<expr::kRemainder>;
    t[expr::kBitAnd] = &OpArithmetic<expr::kBitAnd>;
    t[expr::kBitOr] = &OpArithmetic<expr::kBitOr>;
    t[expr::kBitXor] = &OpArithmetic<expr::kBitXor>;
    t[expr::kEqual] = &OpEquality<true>;
    t[expr::kNotEqual] = &OpEquality<false>;
    t[expr::kGreater] = &OpCompare<expr::kGreater>;
    t[expr::kLess] = &OpCompare<expr::kLess>;
    t[expr::kGreaterEqual] = &OpCompare<expr::kGreaterEqual>;
    t[expr::kLessEqual] = &OpCompare<expr::kLessEqual>;
    t[expr::kLogicalAnd] = &OpCompare<expr::kLogicalAnd>;
    t[expr::kLogicalOr] = &OpCompare<expr::kLogicalOr>;
    t[expr::kSeparator] = &OpSeparator;
    return t;
}

const OperationTable& NormalTable() {
    // The function-local static builds the table once, on first use.
    static const OperationTable table = BuildTable(false);
    return table;
}
const OperationTable& DisabledTable() {
    static const OperationTable table = BuildTable(true);
    return table;
}

// Runs one expression in a mode; the result is stack entry 0.
void Run(Engine& engine, int mode, const uint8_t* code, uint32_t length) {
    EvalState& s = engine.evaluator;
    s.mode = mode;
    s.height = 0;
    s.stack[0] = {};
    s.nextSlot = 1;
    s.indexDepth = 0;
    s.collectedCount = 0;
    s.lastVariable = 0;
    s.lastOffset = 0;
    s.prefix = 0;
    s.referenceFlag = false;
    s.failed = false;
    s.variableUsed = false;
    uint32_t at = 0;
    // A header takes 3 bytes, so a trailing fragment shorter than that is ignored.
    while (code && at < length && length - at >= 3) {
        const uint8_t op = code[at];
        const uint16_t n = static_cast<uint16_t>(code[at + 1] | code[at + 2] << 8);
        // A payload length that runs past the code is treated as damage before any of its bytes
        // are read.
        if (n > length - at - 3) {
            Damaged(engine, s);
            return;
        }
        // Run stops at the first handler that returns false, whether from damage, an error or a
        // deferred variable read.
        if (!(*s.operations)[op](engine, s, code + at + 3, n)) return;
        at += 3u + n;
    }
}

// A number result returns 0 and leaves out unchanged. An empty text also returns 0 but sets out to
// empty. The text is copied because the next Run reuses the slots.
size_t TextResult(Engine& engine, std::string& out) {
    const EvalEntry& e = engine.evaluator.stack[0];
    if (e.slot == 0) return 0;
    out = engine.evaluator.slots[e.slot];
    return out.size();
}

}  // namespace

// Evaluation starts with the normal table, and slots is sized to kStringSlots.
EvalState::EvalState() : operations(&NormalTable()), slots(kStringSlots) {}

// Switching the table is the only way the disabled variable handlers come into use.
void SetVariablesDisabled(Engine& engine, bool disabled) {
    engine.evaluator.variablesDisabled = disabled;
    engine.evaluator.operations = disabled ? &DisabledTable() : &NormalTable();
}

int64_t EvalInteger(Engine& engine, const uint8_t* code, uint32_t length) {
    Run(engine, 1, code, length);
    return engine.evaluator.stack[0].integer;
}

// Mode 2 computes in reals and truncates only the final result.
int64_t EvalRealTruncated(Engine& engine, const uint8_t* code, uint32_t length) {
    Run(engine, 2, code, length);
    return TruncateToInteger(engine.evaluator.stack[0].real);
}

// Mode 1 computes in integers and converts only the final result to a double.
double EvalIntegerAsReal(Engine& engine, const uint8_t* code, uint32_t length) {
    Run(engine, 1, code, length);
    return static_cast<double>(engine.evaluator.stack[0].integer);
}

double EvalReal(Engine& engine, const uint8_t* code, uint32_t length) {
    Run(engine, 2, code, length);
    return engine.evaluator.stack[0].real;
}

// Mode 3 produces text with integer arithmetic, and mode 4 produces text with real arithmetic.
size_t EvalString(Engine& engine, const uint8_t* code, uint32_t length, std::string& out) {
    Run(engine, 3, code, length);
    return TextResult(engine, out);
}

size_t EvalStringReal(Engine& engine, const uint8_t* code, uint32_t length, std::string& out) {
    Run(engine, 4, code, length);
    return TextResult(engine, out);
}

int64_t EvalNumericByType(Engine& engine, uint8_t valueType, const uint8_t* code, uint32_t length) {
    // kArgReal and kArgRealText evaluate in real arithmetic, and every other value type evaluates
    // in integers.
    if (valueType == expr::kArgReal || valueType == expr::kArgRealText) return EvalRealTruncated(engine, code, length);
    return EvalInteger(engine, code, length);
}

double EvalRealByType(Engine& engine, uint8_t valueType, const uint8_t* code, uint32_t length) {
    if (valueType == expr::kArgReal || valueType == expr::kArgRealText) return EvalReal(engine, code, length);
    return EvalIntegerAsReal(engine, code, length);
}

size_t EvalTextByType(Engine& engine, uint8_t valueType, const uint8_t* code, uint32_t length, std::string& out) {
    // Only kArgRealText takes real arithmetic here. kArgReal text goes through mode 3 with integer
    // arithmetic.
    if (valueType == expr::kArgRealText) return EvalStringReal(engine, code, length, out);
    return EvalString(engine, code, length, out);
}

}  // namespace kavrin
