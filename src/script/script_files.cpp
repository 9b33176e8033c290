#include "script/script_files.h"

#include "core/engine.h"

namespace kavrin {

const std::string* ScriptName(const Engine& engine, uint32_t scriptNumber) {
    if (!engine.scripts.listLoaded || scriptNumber >= engine.scripts.names.size()) return nullptr;
    return &engine.scripts.names[scriptNumber];
}

}  // namespace kavrin
