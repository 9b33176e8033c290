// Registry files as REGREAD reads them: the first byte picks the key looked up and whether the file is one of
// a Wine prefix (keys relative to the current user); the rest is the file. Every value found is then turned
// into the bytes a script receives.
#include "fuzz_target.h"
#include "system/registry_file.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(registry) {
    if (size == 0) return 0;
    static const char* const kKeys[] = {"HKEY_CURRENT_USER\\Software\\Kavrin", "HKEY_CURRENT_USER",
                                        "HKEY_LOCAL_MACHINE\\Software\\Classes\\.txt", "A\\B"};
    RegistryLookup lookup;
    lookup.key = kKeys[data[0] & 3];
    const bool wine = (data[0] & 4) != 0;
    std::string error;
    ReadRegistryFile({data + 1, size - 1}, wine ? "HKEY_CURRENT_USER" : "", (data[0] & 8) ? 936 : 932, lookup, error);
    for (const auto& [name, value] : lookup.values) {
        if (FindRegistryValue(lookup, name) == nullptr) __builtin_trap();
        RegistryValueBytes(value, 932);
    }
    return 0;
}
