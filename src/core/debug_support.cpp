#include "core/debug_support.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine.h"

namespace kavrin {

bool OpenInEditor(Engine& engine) {
    const ErrorState& e = engine.errors;
    if (!e.errorFileKnown) return false;
    // The desktop here has no "associated program"; the user's editor setting plays that role,
    // and "+LINE FILE" is what the common terminal and desktop editors understand.
    const char* editor = std::getenv("VISUAL");
    if (!editor || !*editor) editor = std::getenv("EDITOR");
    if (!editor || !*editor) return false;
    std::string path = engine.paths.exeDir + e.errorFile;
    return platform::StartProgram(editor, {"+" + std::to_string(e.errorLine), path});
}

}  // namespace kavrin
