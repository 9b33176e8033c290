// The expression evaluator: runs compiled ExpressionCode (postfix operation records) on EvalStack and
// delivers an integer, a real or a text, and which variable element the expression touched last.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin {

struct Engine;

inline constexpr int kEvalStackSize = 1024;
inline constexpr int kStringSlots = 1024;  // numbered from 1: 1023 texts per evaluation
inline constexpr size_t kTextLimit = 4095;  // bytes of text in a 4096-byte buffer
inline constexpr int kIndexLevels = 128;
inline constexpr int kMaxIndices = 8;

struct EvalEntry {
    int64_t integer = 0;
    double real = 0;
    uint16_t slot = 0;  // StringSlot number, 0 when the entry is not a text
};

struct EvalState;
// One operation: the state and the record's payload; false stops the run.
using EvalOperation = bool (*)(Engine&, EvalState&, const uint8_t* payload, uint16_t length);
using OperationTable = std::array<EvalOperation, 256>;

struct EvalState {
    EvalState();

    // The table in use: normal, or variables disabled while labels are resolved at load.
    const OperationTable* operations;
    bool variablesDisabled = false;
    bool variableUsed = false;  // set by a variable operation while variables are disabled
    bool referenceMode = false;  // set by callers around one EvalInteger run

    int mode = 1;
    std::array<EvalEntry, kEvalStackSize> stack{};
    int height = 0;
    std::vector<std::string> slots;  // kStringSlots texts, capacity kept between runs
    int nextSlot = 1;

    struct IndexLevel {
        int32_t variable = 0;
        uint8_t prefix = 0;
        int height = 0;
    };
    std::array<IndexLevel, kIndexLevels> levels{};
    int indexDepth = 0;
    int collectedCount = 0;
    std::array<int64_t, kMaxIndices> collected{};

    int32_t lastVariable = 0;
    int64_t lastOffset = 0;
    uint8_t prefix = 0;
    bool referenceFlag = false;
    bool failed = false;
};

// Entry points. Texts go to `out` (at most 4095 bytes); a non-text result leaves `out` unchanged and
// gives length 0.
int64_t EvalInteger(Engine& engine, const uint8_t* code, uint32_t length);
int64_t EvalRealTruncated(Engine& engine, const uint8_t* code, uint32_t length);
double EvalIntegerAsReal(Engine& engine, const uint8_t* code, uint32_t length);
double EvalReal(Engine& engine, const uint8_t* code, uint32_t length);
size_t EvalString(Engine& engine, const uint8_t* code, uint32_t length, std::string& out);
size_t EvalStringReal(Engine& engine, const uint8_t* code, uint32_t length, std::string& out);

// Evaluators chosen by an argument's value-type code (1 to 4; other codes run as 1).
int64_t EvalNumericByType(Engine& engine, uint8_t valueType, const uint8_t* code, uint32_t length);
double EvalRealByType(Engine& engine, uint8_t valueType, const uint8_t* code, uint32_t length);
size_t EvalTextByType(Engine& engine, uint8_t valueType, const uint8_t* code, uint32_t length, std::string& out);

// Switches between the normal operation table and the one used while labels are resolved at load.
void SetVariablesDisabled(Engine& engine, bool disabled);

}  // namespace kavrin
