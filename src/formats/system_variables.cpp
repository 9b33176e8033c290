/*
 * Builds a table of system-variable entries once per run and answers look-ups by number. Each
 * entry holds a number, a name, a type code, dimensions and a writable flag. BuildCatalogue starts
 * from a fixed list, appends numbered ranges whose names it generates, and sorts everything by
 * number. SystemVariables keeps the result in a function-local static, built on its first call.
 * FindSystemVariable binary-searches that table, which works only because it is sorted.
 */
#include "formats/system_variables.h"

#include <algorithm>
#include <deque>
#include <string>

namespace kavrin::formats {

namespace {

// Type codes stored in SystemVariableInfo::type: 1 integer, 2 real, 3 string.
constexpr uint8_t kInt = 1, kReal = 2, kStr = 3;
constexpr int32_t kKeyCodes = 1024;
constexpr int32_t kJoysticks = 16;
// 32 buttons for each joystick, so the one dimension of joy_button and its relatives spans 16 × 32
// = 512 elements.
constexpr int32_t kJoystickButtons = kJoysticks * 32;

std::vector<SystemVariableInfo> BuildCatalogue() {
    std::vector<SystemVariableInfo> v = {
        {0, "time", kInt, {16}, false},
        {1, "timer", kInt, {2}, false},
        {2, "os", kInt, {}, false},
        {3, "directx", kInt, {}, false},
        {4, "sound", kInt, {}, false},
        {5, "memory_total", kInt, {}, false},
        {6, "memory_load", kInt, {}, false},
        {7, "memory_free", kInt, {}, false},
        {9, "readonly", kInt, {}, false},
        {10, "pi", kReal, {}, false},
        {11, "debug", kInt, {}, false},
        {12, "args", kStr, {9}, false},
        {13, "argc", kInt, {}, false},
        {14, "drop", kStr, {65536}, false},
        {15, "drop_count", kInt, {}, true},
        {32, "loop", kInt, {}, false},
        {33, "max", kInt, {}, false},
        {34, "param_int", kInt, {9}, false},
        {35, "param_real", kReal, {9}, false},
        {36, "param_str", kStr, {9}, false},
        {38, "result_int", kInt, {9}, false},
        {39, "result_real", kReal, {9}, false},
        {40, "result_str", kStr, {9}, false},
        {50, "exe_dir", kStr, {}, false},
        {51, "project_dir", kStr, {}, false},
        {52, "version", kInt, {}, false},
        {53, "screen_bpp", kInt, {}, false},
        {54, "screen_width", kInt, {}, false},
        {55, "screen_height", kInt, {}, false},
        {56, "maximize_request", kInt, {}, true},
        {57, "close_request", kInt, {}, true},
        {58, "message_text", kStr, {}, true},
        {59, "message_codes", kStr, {}, true},
        {60, "summary_value", kInt, {}, false},
        {61, "thread_name", kStr, {}, false},
        {62, "thread_count", kInt, {}, false},
        {63, "char", kStr, {256}, false},
        {64, "layer_path", kStr, {}, true},
        {65, "sound_path", kStr, {}, false},
        {66, "thread_path", kStr, {}, false},
        {67, "menu_path", kStr, {}, true},
        {68, "menu_command", kInt, {}, true},
        {69, "mouse_x0", kInt, {}, false},
        {70, "mouse_x1", kInt, {}, false},
        {71, "mouse_x2", kInt, {}, false},
        {72, "mouse_x3", kInt, {}, false},
        {73, "mouse_y0", kInt, {}, false},
        {74, "mouse_y1", kInt, {}, false},
        {75, "mouse_y2", kInt, {}, false},
        {76, "mouse_y3", kInt, {}, false},
        {77, "joystick_count", kInt, {}, false},
        {78, "key", kInt, {kKeyCodes}, true},
        {79, "last_key", kInt, {}, true},
        {80, "last_button", kInt, {}, true},
    };
    // Names of the numbered ranges are built once and kept for the run.
    static std::deque<std::string> names;  // a deque keeps its texts in place as it grows
    // Returns a view of the copy kept in the static deque. A view of the local argument would
    // dangle once the lambda returns.
    auto named = [&](std::string text) -> std::string_view {
        names.push_back(std::move(text));
        return names.back();
    };
    static const char* const kDirections[4] = {"up", "down", "left", "right"};
    // The name suffix counts from the range start: 81 gives key0 and 209 gives key128, so the
    // range holds 129 entries.
    for (int n = 81; n <= 209; ++n) v.push_back({uint16_t(n), named("key" + std::to_string(n - 81)), kInt, {}, true});
    // kDirections is indexed by n − 210, so 210 is joy_up and 213 is joy_right. Each is
    // dimensioned by joystick.
    for (int n = 210; n <= 213; ++n)
        v.push_back({uint16_t(n), named(std::string("joy_") + kDirections[n - 210]), kInt, {kJoysticks}, true});
    v.push_back({214, "joy_button", kInt, {kJoystickButtons}, true});
    // Entry 343 (n − 215 = 128) is writable though nothing reads it.
    for (int n = 215; n <= 343; ++n)
        v.push_back({uint16_t(n), named("press" + std::to_string(n - 215)), kInt, {}, true});
    // The same direction order, offset from 344: 344 gives joy_press_up.
    for (int n = 344; n <= 347; ++n)
        v.push_back({uint16_t(n), named(std::string("joy_press_") + kDirections[n - 344]), kInt, {kJoysticks}, true});
    v.push_back({348, "joy_button_press", kInt, {kJoystickButtons}, true});
    // 349 to 476 give keycode0 to keycode127. These entries are read-only, unlike the key and
    // press ranges.
    for (int n = 349; n <= 476; ++n)
        v.push_back({uint16_t(n), named("keycode" + std::to_string(n - 349)), kInt, {}, false});
    for (int n = 477; n <= 480; ++n)
        v.push_back({uint16_t(n), named(std::string("joy_code_") + kDirections[n - 477]), kInt, {kJoysticks}, false});
    v.push_back({481, "joy_button_code", kInt, {kJoystickButtons}, false});
    // Sorting puts the fixed list and the appended ranges into one ascending order, which
    // lower_bound in FindSystemVariable requires.
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return v;
}

}  // namespace

std::span<const SystemVariableInfo> SystemVariables() {
    // Built on the first call; C++ initialises a function-local static once, even when several
    // threads call at the same time.
    static const std::vector<SystemVariableInfo> catalogue = BuildCatalogue();
    return catalogue;
}

const SystemVariableInfo* FindSystemVariable(uint16_t number) {
    auto all = SystemVariables();
    // Finds the first entry whose number is not below the one asked for. For example, 8 is not
    // listed, so the search lands on 9, the numbers differ, and the result is null.
    auto it = std::lower_bound(all.begin(), all.end(), number,
                               [](const SystemVariableInfo& e, uint16_t n) { return e.number < n; });
    return it != all.end() && it->number == number ? &*it : nullptr;
}

}  // namespace kavrin::formats
