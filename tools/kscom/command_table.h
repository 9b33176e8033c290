// The command table as the compiler knows it: parsed from the data file built into kscom.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::kscom {

inline constexpr int kCommandSlots = 91;
inline constexpr int kErrorTexts = 37;
inline constexpr int kKeyTableSize = 256;
inline constexpr int kFirstKeyNumber = 81;

enum ArgumentKind : uint8_t { kNumeric = 0, kString = 1, kRaw = 2 };

struct ArgumentSpec {
    std::string name;
    uint8_t kind = kNumeric;
    uint8_t checkClass = 0;
};

struct CommandSpec {
    std::string name;
    std::vector<ArgumentSpec> arguments;
};

struct CommandTable {
    std::array<CommandSpec, kCommandSlots> commands;
    std::array<std::string, kErrorTexts> errorTexts;
    std::array<uint8_t, kKeyTableSize> keys{};

    // Command number by script-level name (ASCII case ignored), or -1.
    int Find(std::string_view name) const;
    // Argument id within a command (ASCII case ignored), or -1.
    int FindArgument(int command, std::string_view name) const;
};

// Parses the data file; on a malformed line returns nothing and fills `error` with "line N: ...".
std::optional<CommandTable> ParseCommandTable(std::string_view text, std::string& error);
// The data file built into this program.
std::string_view BuiltInCommandText();

}  // namespace kavrin::kscom
