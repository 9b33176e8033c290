// ScriptThread: the payload of a node of the thread tree.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "script/node.h"

namespace kavrin {

inline constexpr int kStackDepth = 16;

// Blocks, loops and calls of one thread, with the values passed into and out of calls.
struct ControlState {
    int8_t blockDepth = 0;
    std::array<uint32_t, kStackDepth> blockStart{};
    std::array<uint32_t, kStackDepth> blockEnd{};
    std::array<uint8_t, kStackDepth> blockSavedLoopDepth{};

    int8_t loopDepth = 0;
    std::array<uint32_t, kStackDepth> loopBody{};
    std::array<uint32_t, kStackDepth> loopEnd{};
    std::array<uint8_t, kStackDepth> loopSavedBlockDepth{};
    std::array<int64_t, kStackDepth> loopCounter{};
    std::array<int64_t, kStackDepth> loopLimit{};

    int8_t callLevel = 0;
    std::array<uint32_t, kStackDepth> callReturnPosition{};
    std::array<uint16_t, kStackDepth> callReturnScript{};
    std::array<uint8_t, kStackDepth> callSavedBlockDepth{};
    std::array<uint8_t, kStackDepth> callSavedLoopDepth{};

    struct Values {
        std::array<int64_t, 8> integers{};
        std::array<double, 8> reals{};
        std::array<std::string, 8> texts{};
    };
    std::array<Values, kStackDepth> callParameters{};
    std::array<Values, kStackDepth> returnValues{};
};

struct ScriptThread final : NodePayload {
    EngineNode* node = nullptr;
    uint64_t lastRunPass = 0;
    bool isSystem = false;
    bool textBusy = false;
    ControlState control;
    uint32_t currentField = 0;
    uint32_t messageOperand = 0;
    uint8_t runEnabled = 1;
    uint8_t runAllowed = 1;
    uint32_t waitFrames = 0;
    uint32_t waitUntil = 0;
    // The running script file: its code and argument areas, with their sizes so that no read leaves them.
    const uint8_t* code = nullptr;
    uint32_t codeSize = 0;
    const uint8_t* argData = nullptr;
    uint32_t argSize = 0;
    uint32_t position = 0;
    uint16_t scriptNumber = 0;
};

// Allocates a thread record with both run switches on and links it to its node.
ScriptThread* CreateThreadRecord(EngineNode* node);

}  // namespace kavrin
