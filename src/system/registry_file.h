// Registry files in the text formats that are exported from a Windows registry (REGEDIT4 and "Windows Registry
// Editor Version 5.00") and Wine's own registry files: read-only look-ups of one key's values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrin {

// Larger files are not read (a Wine prefix's system.reg takes a few megabytes).
inline constexpr size_t kRegistryFileLimit = 64u << 20;

// Value types by the registry's numbers.
enum RegistryType : uint32_t {
    kRegistryString = 1,
    kRegistryExpandString = 2,
    kRegistryBinary = 3,
    kRegistryDword = 4,
    kRegistryMultiString = 7,
    kRegistryQword = 11,
};

struct RegistryValue {
    uint32_t type = kRegistryString;
    // String types (1, 2, 7): UTF-8 without the terminator; a multi-string's parts each end in '\0'.
    std::string text;
    // Every other type: the data as stored.
    std::vector<uint8_t> bytes;
    bool operator==(const RegistryValue&) const = default;
};

// One look-up: the key wanted, and what a file says of it.
struct RegistryLookup {
    // The full path from the root's name, parts separated by '\\', UTF-8 ("HKEY_CURRENT_USER\\Software\\X").
    // Keys are compared without regard to ASCII case, as the registry does.
    std::string key;
    bool keyFound = false;  // the key is in the file, or a key below it (which makes it exist)
    // The key's values in file order: the name as written ("" for the default value "@") and the value.
    std::vector<std::pair<std::string, RegistryValue>> values;
};

// Reads one registry file and adds what it holds of `lookup.key` to `lookup`. The file is UTF-16LE with a
// byte-order mark, UTF-8, or 8-bit text in `codePage`. A Wine file's keys are relative to `wineRoot` (for
// example "HKEY_CURRENT_USER" for user.reg). Lines that cannot be read are passed over; false (with the
// reason in `error`) only for a file that is too large or is no registry file at all.
bool ReadRegistryFile(std::span<const uint8_t> bytes, std::string_view wineRoot, int codePage, RegistryLookup& lookup,
                      std::string& error);

// The value named `name` (without regard to ASCII case) among those found, or null.
const RegistryValue* FindRegistryValue(const RegistryLookup& lookup, std::string_view name);

// The data as a program that asks for 8-bit text receives it: strings converted to `codePage` and
// terminated by a zero byte, other types as stored.
std::string RegistryValueBytes(const RegistryValue& value, int codePage);

}  // namespace kavrin
