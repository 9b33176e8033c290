// ksbin\ksv.kbn, the variable declarations: global ones at the start, file variables as each script loads.
#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "script/variables.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(ksbin_variables) {
    // One engine for all inputs, its variable table made anew for each as the summary makes it in a start.
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngineWithTitle();
    static const uint32_t count = static_cast<uint32_t>(engine->variables.entries.size() - 1);
    fuzz::ForgetReports(*engine);
    CreateVariableTable(*engine, count);
    engine->scripts.variableFile = formats::VariableFile{};
    if (LoadCompiledFile(*engine, CompiledFile::Variables, {data, size}) == 0) fuzz::UseLoadedTitle(*engine);
    return 0;
}
