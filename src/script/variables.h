// Values and variables: the VariableTable of typed, up to eight-dimensional arrays, and the conversions
// between integers, reals and texts that the script language uses everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin {

struct Engine;

enum ValueType : uint8_t { kTypeNone = 0, kTypeInteger = 1, kTypeReal = 2, kTypeString = 3 };

inline constexpr int64_t kMaxElements = 4000000;
inline constexpr size_t kMaxStringElement = 65534;  // the element's 16-bit capacity, terminator included
inline constexpr int kSystemVariableCount = 1000;

struct Variable {
    uint8_t type = kTypeNone;
    int8_t dimensionCount = 0;
    std::array<int32_t, 8> dimensions{};
    int64_t elementCount = 0;
    std::vector<int64_t> integers;
    std::vector<double> reals;
    std::vector<std::string> strings;
};

struct VariableTable {
    std::vector<Variable> entries;
    uint32_t summaryValue = 0;  // kst.kbn's value, read as system variable 60
};

// Where a command stores: a variable number and a flat element offset.
struct VariableReference {
    int32_t number = 0;
    int64_t offset = 0;
};
// Names no variable: every store through it does nothing, and its element counts as out of range.
inline constexpr VariableReference kNoReference{-1, 0};

// Builds the table with `count` zero-filled entries (at least the 1000 system numbers), and gives the
// system numbers their catalogue type and dimensions so that they read and index correctly even when
// the variable file does not declare them.
int CreateVariableTable(Engine& engine, uint32_t count);
// The entry of a number, or null when the table has no such entry.
Variable* FindVariable(Engine& engine, int64_t number);
const Variable* FindVariable(const Engine& engine, int64_t number);

// Create operations: the caller sets the dimension count and sizes first. 0, or −1 after a report.
int CreateInteger(Engine& engine, int32_t number, int64_t fill);
int CreateReal(Engine& engine, int32_t number, double fill);
int CreateString(Engine& engine, int32_t number, std::string_view fill);

// Store operations: 0, or −1 (wrong type: 101140 reported; offset out of range: silent).
int SetInteger(Engine& engine, int32_t number, int64_t offset, int64_t value);
int SetReal(Engine& engine, int32_t number, int64_t offset, double value);
int SetSmallNumber(Engine& engine, int32_t number, int64_t offset, uint32_t value, double real);
int SetString(Engine& engine, int32_t number, int64_t offset, std::string_view text);
// A command's answer into its output reference: a number into a text variable, or a text into a numeric
// one, reports 101140 and gives −1; an element outside the variable stores nothing and gives 0.
int StoreCommandNumber(Engine& engine, const VariableReference& out, int64_t value);
int StoreCommandText(Engine& engine, const VariableReference& out, std::string_view text);
// The element's text (system string variables from engine state); false for a wrong type or offset.
bool GetString(Engine& engine, int32_t number, int64_t offset, std::string& out);
bool ElementOutOfRange(const Engine& engine, int32_t number, int64_t offset);

// Declarations of the variable file for one scope: `global` at start-up, or the file variables of a
// script when it is first loaded. 0, or −1 after a report.
int DecodeVariableDeclarations(Engine& engine, bool global, uint32_t scriptNumber);

// Conversions.
int64_t TruncateToInteger(double value);  // toward zero; NaN and out-of-range give INT64_MIN
std::string IntegerText(int64_t value);
std::string RealText(double value);  // "%f"
int64_t ParseInteger(std::string_view text);
double ParseReal(std::string_view text);

}  // namespace kavrin
