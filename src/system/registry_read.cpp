#include "system/registry_read.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/engine.h"
#include "formats/dbcs.h"
#include "script/arguments.h"
#include "system/modal_box.h"
#include "system/registry_file.h"

namespace kavrin {

namespace {

// A program's buffer for the value's data; larger data cannot be read into it.
constexpr size_t kValueBufferBytes = 1024;

constexpr std::array<const char*, 7> kRootPrefixes = {
    "HKEY_CLASSES_ROOT\\", "HKEY_CURRENT_USER\\",    "HKEY_LOCAL_MACHINE\\", "HKEY_USERS\\",
    "HKEY_PERFORMANCE_DATA\\", "HKEY_CURRENT_CONFIG\\", "HKEY_DYN_DATA\\",
};

struct Source {
    std::string path;
    std::string wineRoot;  // empty: the keys name their roots
};

std::vector<Source> Sources(const Engine& engine) {
    std::vector<Source> sources = {{engine.paths.exeDir + kTitleRegistryFile, ""}};
    std::string prefix;
    if (const char* wine = std::getenv("WINEPREFIX"); wine && *wine) {
        prefix = wine;
    } else if (const char* home = std::getenv("HOME"); home && *home && !engine.platform->IsHeadless()) {
        // A headless run reads only a prefix it is given: what it reads must not depend on the machine.
        prefix = std::string(home) + "/.wine";
    }
    if (!prefix.empty()) {
        sources.push_back({prefix + "/user.reg", "HKEY_CURRENT_USER"});
        sources.push_back({prefix + "/system.reg", "HKEY_LOCAL_MACHINE"});
        sources.push_back({prefix + "/userdef.reg", "HKEY_USERS\\.Default"});
    }
    return sources;
}

// The keys a path stands for, in the order they are asked: the classes root is the current user's classes
// over the machine's.
std::vector<std::string> KeyPaths(std::string_view key) {
    std::vector<std::string> keys = {std::string(key)};
    constexpr std::string_view kClasses = "HKEY_CLASSES_ROOT";
    if (key.substr(0, kClasses.size()) == kClasses) {
        const std::string rest(key.substr(kClasses.size()));
        keys.push_back("HKEY_CURRENT_USER\\Software\\Classes" + rest);
        keys.push_back("HKEY_LOCAL_MACHINE\\Software\\Classes" + rest);
    }
    return keys;
}

bool Covers(std::string_view wineRoot, std::string_view key) {
    if (wineRoot.empty()) return true;
    return dbcs::EqualsIgnoringCase(key.substr(0, wineRoot.size()), wineRoot) &&
           (key.size() == wineRoot.size() || key[wineRoot.size()] == '\\');
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kRegistryFileLimit) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return true;
}

void ShowFailure(Engine& engine, const char* text) {
    ModalBoxScope modal(engine);
    engine.platform->ShowMessageBox(0, text, "", platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::None);
}

// A failed read leaves the element empty: 0, 0.0 or the empty text.
void ClearOutput(Engine& engine, const VariableReference& out) {
    const Variable* v = FindVariable(engine, out.number);
    if (!v) return;
    if (v->type == kTypeString) SetString(engine, out.number, out.offset, "");
    else SetInteger(engine, out.number, out.offset, 0);
}

}  // namespace

RegistryReadResult ReadRegistryValue(Engine& engine, std::string_view key, std::string_view name, std::string& bytes) {
    // A root is there even where no file names it; the two that only a running system fills are not.
    const bool rootAlone = key.find('\\') == std::string_view::npos;
    bool keyFound = rootAlone && key != "HKEY_PERFORMANCE_DATA" && key != "HKEY_DYN_DATA";
    const std::vector<Source> sources = Sources(engine);
    std::vector<std::vector<uint8_t>> files(sources.size());
    std::vector<bool> read(sources.size(), false), present(sources.size(), false);
    for (const std::string& path : KeyPaths(key)) {
        for (size_t s = 0; s < sources.size(); ++s) {
            if (!Covers(sources[s].wineRoot, path)) continue;
            if (!read[s]) {
                read[s] = true;
                present[s] = ReadWholeFile(sources[s].path, files[s]);
            }
            if (!present[s]) continue;
            RegistryLookup lookup;
            lookup.key = path;
            std::string error;
            if (!ReadRegistryFile(files[s], sources[s].wineRoot, engine.options.codePage, lookup, error)) continue;
            keyFound = keyFound || lookup.keyFound;
            if (const RegistryValue* value = FindRegistryValue(lookup, name)) {
                bytes = RegistryValueBytes(*value, engine.options.codePage);
                return RegistryReadResult::Found;
            }
        }
    }
    return keyFound ? RegistryReadResult::NoValue : RegistryReadResult::NoKey;
}

int HandleRegRead(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    if (!ArgGiven(engine, 2)) return 0;
    const std::string path = dbcs::ReplaceChar(ArgText(engine, 0), '/', '\\');
    const char* prefix = nullptr;
    for (const char* p : kRootPrefixes)
        if (path.rfind(p, 0) == 0) prefix = p;
    if (!prefix) return 0;

    const int codePage = engine.options.codePage;
    std::string key = platform::ToUtf8(path, codePage);
    // The prefix's backslash alone names the root; one closing a longer path names the same key.
    if (key.back() == '\\') key.pop_back();
    const VariableReference out = ArgReference(engine, 2);
    std::string bytes;
    switch (ReadRegistryValue(engine, key, platform::ToUtf8(ArgText(engine, 1), codePage), bytes)) {
    case RegistryReadResult::NoKey:
        ShowFailure(engine, "Registry Open Error.");
        ClearOutput(engine, out);
        return 0;
    case RegistryReadResult::NoValue:
        ShowFailure(engine, "RegQueryValueEx Error1.");
        ClearOutput(engine, out);
        return 0;
    case RegistryReadResult::Found: break;
    }
    if (bytes.size() > kValueBufferBytes) {
        ShowFailure(engine, "RegQueryValueEx Error1.");
        ClearOutput(engine, out);
        return 0;
    }
    // The buffer is read as text: up to its first zero byte. A number element keeps its value.
    const Variable* v = FindVariable(engine, out.number);
    if (v && v->type == kTypeString) SetString(engine, out.number, out.offset, bytes.substr(0, bytes.find('\0')));
    return 0;
}

}  // namespace kavrin
