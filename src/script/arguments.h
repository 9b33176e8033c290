// Command arguments: evaluating every argument record of the current instruction into slots by id.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kavrin {

struct Engine;

inline constexpr int kArgumentPositions = 95;

struct ArgumentSlots {
    // Position (1..95) of each argument id in the current instruction; 0 when not given.
    std::array<uint8_t, kArgumentPositions + 1> idMap{};
    std::array<int64_t, kArgumentPositions + 1> integer{};
};

// 0 when every argument was evaluated and passed its check; −1 after a reported failure.
int FetchArguments(Engine& engine);
bool ArgGiven(const Engine& engine, int id);
int64_t ArgInteger(const Engine& engine, int id);

}  // namespace kavrin
