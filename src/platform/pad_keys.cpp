/*
 * Merges the buttons of all pads into one set of held keys and reports each key whose state
 * changed since the previous Update.
 */
#include "platform/pad_keys.h"

namespace kavrin::platform {

std::vector<PadKeyState::Change> PadKeyState::Update(std::span<const uint32_t> padButtons) {
    // A key is down when any pad holds any button mapped to it; X sets two keys.
    std::array<bool, 256> now{};
    for (uint32_t buttons : padButtons)
        for (const PadKey& key : kPadKeys)
            if (buttons & (1u << key.button)) now[key.virtualKey] = true;
    std::vector<Change> changes;
    for (int vk = 0; vk < 256; ++vk)
        if (now[vk] != down_[vk]) changes.push_back({vk, now[vk]});
    down_ = now;
    return changes;
}

}  // namespace kavrin::platform
