/*
 * Keeps the engine's table of script variables, where each entry is a typed array of up to eight
 * dimensions whose flat element count is checked against kMaxElements before any storage is
 * allocated. CreateVariableTable sizes the table and shapes the system numbers.
 * DecodeVariableDeclarations then writes each declared shape and calls a Create function, which
 * empties all three value arrays and fills the one that matches the type. The Set functions and
 * GetString go through FindVariable and Storable, so a store only lands in an element that exists
 * in the array of the variable's own type. The remaining functions convert between integers, reals
 * and texts.
 */
#include "script/variables.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"
#include "formats/system_variables.h"
#include "formats/work_count.h"
#include "script/evaluator.h"
#include "script/system_variable_reads.h"

namespace kavrin {

namespace {

// Recomputes the element count from the dimensions; 0, or −1 after a report.
int ComputeElementCount(Engine& engine, Variable& v) {
    // Starting from 1 makes a variable with no dimensions count as one element; dimensions 3 and 4
    // give 12.
    int64_t count = 1;
    // The count is clamped to the eight slots of dimensions, so a bad count can neither read past
    // the array nor skip the loop.
    const int dimensions = v.dimensionCount < 0 ? 0 : v.dimensionCount > 8 ? 8 : v.dimensionCount;
    for (int i = 0; i < dimensions; ++i) {
        // Each factor is at most INT32_MAX, and the loop stops once the product passes 4,000,000,
        // so the next product stays below about 8.6e15.
        count *= v.dimensions[i];
        // Stop early so that the product can never leave 64 bits.
        if (count > kMaxElements || count <= 0) break;
    }
    // Dimensions 2000 and 2001 give 4,002,000, which is past kMaxElements, so 101100 is reported
    // with the limit as its argument.
    if (count > kMaxElements) {
        ReportErrorAt(engine, 101100, ErrorLevel::Command, {static_cast<int64_t>(kMaxElements)});
        return -1;
    }
    // A zero or negative dimension ends here, and elementCount keeps its old value.
    if (count <= 0) {
        ReportErrorAt(engine, 101110, ErrorLevel::Command);
        return -1;
    }
    v.elementCount = count;
    return 0;
}

// Shared by the three Create functions. fill receives the variable after its element count has
// been recomputed and every array emptied, and it must size the array of its own type.
template <typename Fill>
int Create(Engine& engine, int32_t number, uint8_t type, Fill fill) {
    Variable* v = FindVariable(engine, number);
    if (!v) {
        ReportErrorAt(engine, 108010, ErrorLevel::Command, {number});
        return -1;
    }
    // A refused shape is reported inside ComputeElementCount and leaves the old type and values in
    // place.
    if (ComputeElementCount(engine, *v) != 0) return -1;
    try {
        // All three arrays are emptied and their memory released before filling. A variable that
        // changes type keeps no stale array, and the old storage is freed before the new one is
        // allocated.
        v->integers.clear();
        v->reals.clear();
        v->strings.clear();
        v->integers.shrink_to_fit();
        v->reals.shrink_to_fit();
        v->strings.shrink_to_fit();
        fill(*v);
    } catch (const std::bad_alloc&) {
        // A failed allocation leaves the variable uncreated, so Storable refuses every later store
        // to it.
        v->type = kTypeNone;
        ReportErrorAt(engine, 100010, ErrorLevel::Ends);
        return -1;
    }
    // The type is set only after fill has succeeded.
    v->type = type;
    return 0;
}

// Reports 101140, the wrong-type error shared by the store functions, and returns false.
bool WrongType(Engine& engine) {
    ReportErrorAt(engine, 101140, ErrorLevel::Command);
    return false;
}

}  // namespace

// Entry i is variable number i, so count + 1 entries make the numbers 0..count valid.
int CreateVariableTable(Engine& engine, uint32_t count) {
    // The system numbers always exist, whatever the summary says.
    size_t size = std::max<size_t>(static_cast<size_t>(count) + 1, kSystemVariableCount);
    try {
        // assign replaces any earlier table as a whole.
        engine.variables.entries.assign(size, Variable{});
    } catch (const std::bad_alloc&) {
        ReportError(engine, 100010, ErrorLevel::Ends);
        return -1;
    }
    // Each catalogued system number gets its type and shape here while its value arrays stay
    // empty, which is why GetString reads system strings through ReadSystemString.
    for (const formats::SystemVariableInfo& info : formats::SystemVariables()) {
        Variable& v = engine.variables.entries[info.number];
        v.type = info.type;
        v.dimensionCount = static_cast<int8_t>(info.dimensions.size());
        v.elementCount = 1;
        // elementCount becomes the product of at most eight listed dimensions; a single dimension
        // of 10 gives 10.
        for (size_t i = 0; i < info.dimensions.size() && i < 8; ++i) {
            v.dimensions[i] = info.dimensions[i];
            v.elementCount *= info.dimensions[i];
        }
    }
    return 0;
}

Variable* FindVariable(Engine& engine, int64_t number) {
    // Negative numbers and numbers at or past the table size give null. The negative test comes
    // first so that the unsigned cast only sees non-negative values.
    if (number < 0 || static_cast<uint64_t>(number) >= engine.variables.entries.size()) return nullptr;
    return &engine.variables.entries[number];
}

const Variable* FindVariable(const Engine& engine, int64_t number) {
    if (number < 0 || static_cast<uint64_t>(number) >= engine.variables.entries.size()) return nullptr;
    return &engine.variables.entries[number];
}

int CreateInteger(Engine& engine, int32_t number, int64_t fill) {
    return Create(engine, number, kTypeInteger, [&](Variable& v) { v.integers.assign(v.elementCount, fill); });
}

int CreateReal(Engine& engine, int32_t number, double fill) {
    return Create(engine, number, kTypeReal, [&](Variable& v) { v.reals.assign(v.elementCount, fill); });
}

int CreateString(Engine& engine, int32_t number, std::string_view fill) {
    // The fill text is cut once, to the length dbcs::CutLength gives for kMaxStringElement, and
    // then copied into every element.
    std::string text(fill.substr(0, dbcs::CutLength(fill, kMaxStringElement)));
    return Create(engine, number, kTypeString, [&](Variable& v) { v.strings.assign(v.elementCount, text); });
}

bool ElementOutOfRange(const Engine& engine, int32_t number, int64_t offset) {
    const Variable* v = FindVariable(engine, number);
    // An unknown variable number also counts as out of range.
    return !v || offset < 0 || offset >= v->elementCount;
}

// Stored elements exist only for created variables whose arrays match their type.
static bool Storable(const Variable& v, int64_t offset) {
    // elementCount bounds the offset, and the array-size check refuses variables whose arrays were
    // never filled, such as system numbers.
    if (offset < 0 || offset >= v.elementCount) return false;
    switch (v.type) {
    case kTypeInteger: return static_cast<uint64_t>(offset) < v.integers.size();
    case kTypeReal: return static_cast<uint64_t>(offset) < v.reals.size();
    case kTypeString: return static_cast<uint64_t>(offset) < v.strings.size();
    default: return false;
    }
}

int SetInteger(Engine& engine, int32_t number, int64_t offset, int64_t value) {
    Variable* v = FindVariable(engine, number);
    if (!v) return -1;
    // An integer into a real variable is stored as a double. Into a text variable it is an error,
    // reported before the range check.
    if (v->type == kTypeString) return WrongType(engine), -1;
    if (!Storable(*v, offset)) return -1;
    if (v->type == kTypeInteger) v->integers[offset] = value;
    else v->reals[offset] = static_cast<double>(value);
    return 0;
}

// The type is checked here so that a text output reports. Because SetInteger's result is dropped,
// an offset outside the variable still gives 0, and kNoReference (number −1) finds no variable and
// stores nothing.
int StoreCommandNumber(Engine& engine, const VariableReference& out, int64_t value) {
    const Variable* v = FindVariable(engine, out.number);
    if (v && v->type == kTypeString) {
        ReportErrorAt(engine, 101140, ErrorLevel::Command);
        return -1;
    }
    SetInteger(engine, out.number, out.offset, value);
    return 0;
}

// A missing variable also reports 101140 here and gives −1.
int StoreCommandText(Engine& engine, const VariableReference& out, std::string_view text) {
    const Variable* v = FindVariable(engine, out.number);
    if (!v || v->type != kTypeString) {
        ReportErrorAt(engine, 101140, ErrorLevel::Command);
        return -1;
    }
    SetString(engine, out.number, out.offset, text);
    return 0;
}

int SetReal(Engine& engine, int32_t number, int64_t offset, double value) {
    Variable* v = FindVariable(engine, number);
    if (!v) return -1;
    if (v->type == kTypeString) return WrongType(engine), -1;
    if (!Storable(*v, offset)) return -1;
    // TruncateToInteger rounds toward zero, so 3.9 stores 3 and −3.9 stores −3.
    if (v->type == kTypeInteger) v->integers[offset] = TruncateToInteger(value);
    else v->reals[offset] = value;
    return 0;
}

// The caller supplies both forms: value goes into an integer variable and real into a real one.
int SetSmallNumber(Engine& engine, int32_t number, int64_t offset, uint32_t value, double real) {
    Variable* v = FindVariable(engine, number);
    if (!v) return -1;
    if (v->type == kTypeString) return WrongType(engine), -1;
    if (!Storable(*v, offset)) return -1;
    if (v->type == kTypeInteger) v->integers[offset] = value;
    else v->reals[offset] = real;
    return 0;
}

int SetString(Engine& engine, int32_t number, int64_t offset, std::string_view text) {
    Variable* v = FindVariable(engine, number);
    if (!v) return -1;
    if (v->type != kTypeString) return WrongType(engine), -1;
    if (!Storable(*v, offset)) return -1;
    // An element holds at most 65,534 bytes (its capacity is 16 bits); longer texts are cut.
    v->strings[offset].assign(text.substr(0, dbcs::CutLength(text, kMaxStringElement)));
    return 0;
}

// Bounds are checked against elementCount before the system branch, because system strings have no
// stored array to bound them.
bool GetString(Engine& engine, int32_t number, int64_t offset, std::string& out) {
    Variable* v = FindVariable(engine, number);
    if (!v || v->type != kTypeString || offset < 0 || offset >= v->elementCount) return false;
    // Numbers below 1000 read their text from engine state rather than from strings.
    if (number < kSystemVariableCount) {
        out = ReadSystemString(engine, number, offset);
        return true;
    }
    if (!Storable(*v, offset)) return false;
    out = v->strings[offset];
    return true;
}

// First collects the indices of the declarations to apply, then applies each in turn. A refused
// shape or a failed create makes the outcome −1 while later declarations still run, but a number
// outside the table stops everything at once.
int DecodeVariableDeclarations(Engine& engine, bool global, uint32_t scriptNumber) {
    const formats::VariableFile& file = engine.scripts.variableFile;
    // The global declarations are taken once, in one pass; a script's own through the reader's order by script.
    std::vector<uint32_t> taken;
    if (global) {
        for (uint32_t i = 0; i < file.entries.size(); ++i) {
            CountWork(Work::Declarations);
            // Scope 1 marks a global declaration.
            if (file.entries[i].scope == 1) taken.push_back(i);
        }
    } else {
        const auto& order = file.fileScopeByScript;
        // fileScopeByScript must be sorted by script number. partition_point finds the first entry
        // of scriptNumber, and the loop below takes entries while they still match. An index past
        // the entries ends the search, and every probe counts as work.
        auto at = std::partition_point(order.begin(), order.end(), [&](uint32_t i) {
            CountWork(Work::Declarations);
            return i < file.entries.size() && file.entries[i].scriptNumber < scriptNumber;
        });
        for (; at != order.end() && *at < file.entries.size() && file.entries[*at].scriptNumber == scriptNumber; ++at) {
            CountWork(Work::Declarations);
            taken.push_back(*at);
        }
    }
    int outcome = 0;
    std::string text;
    for (uint32_t entry : taken) {
        const formats::VariableDeclaration& d = file.entries[entry];
        Variable* v = FindVariable(engine, d.number);
        if (!v) {
            // A declaration whose number lies past the table ends the run instead of only being
            // skipped.
            ReportError(engine, 900070, ErrorLevel::Ends, {static_cast<int>(d.number)});
            return -1;
        }
        // The shape is checked before the variable is touched: a refused declaration changes nothing.
        Variable shape;
        shape.dimensionCount = static_cast<int8_t>(d.dimensions.size());
        // Only the first eight dimensions are copied, matching the eight that ComputeElementCount
        // reads.
        for (size_t i = 0; i < d.dimensions.size() && i < 8; ++i) shape.dimensions[i] = d.dimensions[i];
        if (ComputeElementCount(engine, shape) != 0) {
            outcome = -1;
            continue;
        }
        // The shape is written only after it has passed, so Create recomputes the same count from
        // it.
        v->dimensionCount = shape.dimensionCount;
        v->dimensions = shape.dimensions;
        int result = -1;
        // A declared type other than the three leaves result at −1, which makes the outcome −1.
        switch (d.type) {
        case kTypeInteger: result = CreateInteger(engine, d.number, d.integerValue); break;
        case kTypeReal: result = CreateReal(engine, d.number, d.realValue); break;
        case kTypeString:
            // The text buffer is shared across declarations and is cleared before each evaluation
            // of the initial text's code.
            text.clear();
            EvalString(engine, reinterpret_cast<const uint8_t*>(d.textCode.data()),
                       static_cast<uint32_t>(d.textCode.size()), text);
            result = CreateString(engine, d.number, text);
            break;
        default: break;
        }
        if (result != 0) outcome = -1;
    }
    return outcome;
}

int64_t TruncateToInteger(double value) {
    // The hardware conversion's answer for values it cannot represent.
    if (std::isnan(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) return INT64_MIN;
    // The bounds are asymmetric: 2^63 itself is out of range, while −2^63 is exactly representable
    // and converts.
    return static_cast<int64_t>(value);
}

std::string IntegerText(int64_t value) {
    // Twenty digits and a sign fit in 32 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

std::string RealText(double value) {
    // %f of the largest double prints over 300 digits before the point, so 400 bytes hold any
    // finite value.
    char text[400];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// Skips leading whitespace (space and \t..\r), takes one sign and the digits that follow, and
// stops at the first non-digit, so " -42x" gives −42 and text without digits gives 0. Too many
// digits wrap modulo 2^64 rather than saturate.
int64_t ParseInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    return static_cast<int64_t>(negative ? 0 - value : value);
}

double ParseReal(std::string_view text) {
    // The copy supplies the terminator that strtod needs and a string_view does not guarantee.
    // Text that is not a number gives 0.0.
    std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

}  // namespace kavrin
