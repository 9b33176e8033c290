// The one message of the engine: the queue of characters and control codes scripts fill, and where the
// renderer stands in it.
#pragma once

#include <array>
#include <cstdint>

namespace kavrin {

inline constexpr int kMessageCapacity = 8192;
inline constexpr int kMessageKeys = 8;  // four advance keys, then four hurry keys
inline constexpr int64_t kNoKey = 1023;

struct MessageState {
    // The target layer is the graphics state's textTarget: destroying the layer clears it there.
    int32_t charDelay = 0;  // milliseconds before a two-byte character; one-byte characters wait half
    int32_t newLineAfter = 1;
    int32_t clearPageAfter = 1;
    int32_t waitAfter = 1;
    int32_t penX = 0, penY = 0;
    int32_t active = 1;
    int32_t styleSize = 20;
    int32_t size = 20;
    uint32_t colour = 0xffffff;
    uint8_t bold = 0;
    uint8_t blend = 0;
    uint8_t antialias = 1;
    int8_t waiting = 0;
    bool finished = true;
    bool restartTimer = false;
    std::array<char, kMessageCapacity> chars{};
    std::array<char, kMessageCapacity> codes{};
    std::array<int16_t, kMessageCapacity> sizes{};
    std::array<int16_t, kMessageCapacity> delays{};
    std::array<uint32_t, kMessageCapacity> colours{};
    std::array<uint8_t, kMessageCapacity> bolds{};
    int32_t byteCount = 0;
    int32_t codeCount = 0;
    int32_t bytePos = 0;
    int32_t codePos = 0;
    bool instant = false;
    uint32_t charClock = 0;
    std::array<int64_t, kMessageKeys> keys{1, 13, kNoKey, kNoKey, 17, kNoKey, kNoKey, kNoKey};
};

}  // namespace kavrin
