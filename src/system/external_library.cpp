#include "system/external_library.h"

#include <algorithm>
#include <array>

#include "core/engine.h"
#include "formats/dbcs.h"
#include "script/arguments.h"
#include "system/modal_box.h"

namespace kavrin {

namespace {

bool EndsWithDll(std::string_view name) {
    return name.size() >= 4 && dbcs::EqualsIgnoringCase(name.substr(name.size() - 4), ".dll");
}

// Loads the library on the first DLLCALL that finds one; later calls use it whatever name they give.
bool LoadLibraryOnce(Engine& engine, std::string_view scriptName) {
    if (engine.externalLibrary.IsOpen()) return true;
    std::string reported, file, error;
    bool loaded = false;
    if (ExternalLibraryFile(scriptName, reported, file)) {
        // The title's files are found without regard to ASCII case on the desktop it was made for.
        loaded = engine.externalLibrary.Open(engine.paths.exeDir + file, error);
        const std::string lower = dbcs::LowerAscii(file);
        if (!loaded && lower != file) loaded = engine.externalLibrary.Open(engine.paths.exeDir + lower, error);
    }
    if (loaded) return true;
    {
        ModalBoxScope modal(engine);
        engine.platform->ShowMessageBox(0, platform::ToUtf8(reported, engine.options.codePage) + " ファイルが見つかりませんでした。",
                                        "", platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::None);
    }
    engine.run.quitRequested = true;
    return false;
}

}  // namespace

bool ExternalLibraryFile(std::string_view scriptName, std::string& reportedName, std::string& fileName) {
    reportedName = std::string(scriptName);
    if (!EndsWithDll(reportedName)) reportedName += ".dll";
    fileName = reportedName.substr(0, reportedName.size() - 4) + ".so";
    // '/' is never the second byte of a two-byte character; '\\' can be, and is then no separator.
    return fileName.find('/') == std::string::npos && dbcs::FindFirst(fileName, '\\') == std::string::npos &&
           fileName.find("..") == std::string::npos && fileName.find('\0') == std::string::npos;
}

int HandleDllCall(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    if (!LoadLibraryOnce(engine, ArgText(engine, 0))) return -1;
    const auto function =
        reinterpret_cast<ExternalFunction>(engine.externalLibrary.Function(std::string(ArgText(engine, 1))));
    if (!function) return 0;

    const uint64_t value = static_cast<uint64_t>(ArgInteger(engine, 2));
    std::array<char, kExternalTextBytes> text{};
    const std::string_view given = ArgText(engine, 4);
    std::copy_n(given.begin(), std::min(given.size(), text.size() - 1), text.begin());
    int64_t result = 0;
    std::array<char, kExternalTextBytes> output{};
    // The handles stand for things a library cannot reach here: they only tell that an engine and its main
    // window are there.
    const uintptr_t instance = 1;
    const uintptr_t window = engine.windows[0].created ? 1 : 0;
    function(instance, window, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32), text.data(), &result,
             output.data());

    if (ArgGiven(engine, 8) && StoreCommandNumber(engine, ArgReference(engine, 8), result) != 0) return -1;
    if (ArgGiven(engine, 10)) {
        const auto end = std::find(output.begin(), output.end(), '\0');
        return StoreCommandText(engine, ArgReference(engine, 10), std::string_view(output.data(), end - output.begin()));
    }
    return 0;
}

}  // namespace kavrin
