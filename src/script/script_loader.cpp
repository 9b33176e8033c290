#include "script/script_loader.h"

#include "core/engine.h"
#include "core/error.h"
#include "script/scheduler.h"

namespace kavrin {

int LoadScriptFiles(Engine& engine) {
    FileInfo info;
    if (ReadWholeFile(engine, info, "ksbin\\kse.kbn", true) != 0) return -1;
    SetUpDispatchTables(engine);
    return 0;
}

int LoadScript(Engine&, uint32_t) { return 0; }

int FindLabel(const Engine&, std::string_view) { return -1; }

int StartSystemThread(Engine& engine) {
    int label = FindLabel(engine, "SYSTEM_START");
    EngineNode* system = FindChild(engine, &engine.threadRoot, "SYSTEM", 0);
    if (!system || label < 0) return -1;
    return 0;
}

}  // namespace kavrin
