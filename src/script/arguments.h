// Command arguments: evaluating every argument record of the current instruction into slots by id.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "script/variables.h"

namespace kavrin {

struct Engine;

inline constexpr int kArgumentPositions = 95;
inline constexpr int kArgumentIds = 96;

struct ArgumentSlots {
    // Position (1..95) of each argument id in the current instruction; 0 when not given.
    std::array<uint8_t, kArgumentIds> idMap{};
    // Per position (index 0 unused).
    std::array<uint8_t, kArgumentPositions + 1> id{};
    std::array<uint8_t, kArgumentPositions + 1> valueType{};
    std::array<uint8_t, kArgumentPositions + 1> operatorCode{};
    std::array<uint32_t, kArgumentPositions + 1> length{};
    std::array<uint32_t, kArgumentPositions + 1> offset{};
    std::array<int64_t, kArgumentPositions + 1> integer{};
    std::array<std::string, kArgumentPositions + 1> text{};
    std::array<const uint8_t*, kArgumentPositions + 1> raw{};
    std::array<VariableReference, kArgumentPositions + 1> reference{};
    std::array<bool, kArgumentPositions + 1> referenceFlag{};
};

// ArgumentKinds of the command table.
inline constexpr uint8_t kKindNumeric = 0;
inline constexpr uint8_t kKindString = 1;
inline constexpr uint8_t kKindRaw = 2;

// 0 when every argument was evaluated and passed its check; −1 after a reported failure.
int FetchArguments(Engine& engine);
// The same for GOSUB: string arguments always use integer arithmetic.
int FetchGosubArguments(Engine& engine);

// Accessors by argument id.
bool ArgGiven(const Engine& engine, int id);
int64_t ArgInteger(const Engine& engine, int id);
std::string_view ArgText(const Engine& engine, int id);
// A raw argument's ExpressionCode (empty when not given).
std::span<const uint8_t> ArgRawCode(const Engine& engine, int id);
VariableReference ArgReference(const Engine& engine, int id);
bool ArgReferenceFlag(const Engine& engine, int id);
uint8_t ArgValueType(const Engine& engine, int id);
uint8_t ArgOperator(const Engine& engine, int id);
// A raw argument evaluated as a real (the real-value evaluator of its value-type code); 0.0 when absent.
double ArgReal(Engine& engine, int id);

// CheckClass test of a value: 0 when it passes, otherwise −1 after reporting for (command, argument).
int CheckArgumentValue(Engine& engine, uint8_t checkClass, int64_t value, std::string_view command,
                       std::string_view argument);

}  // namespace kavrin
