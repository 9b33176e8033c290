// ksbin\kst.kbn, the summary: its variable count sizes the table that the declarations of ksv.kbn go into.
#include "fuzz_engine.h"
#include "fuzz_target.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(ksbin_summary) {
    // One engine for all inputs: a summary makes the table anew. The declarations that follow leave the
    // system variables out, which would cost each input most of its time.
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngineWithTitle();
    fuzz::ForgetReports(*engine);
    if (LoadCompiledFile(*engine, CompiledFile::Summary, {data, size}) != 0) return 0;
    engine->scripts.variableFile = formats::VariableFile{};
    if (LoadCompiledFile(*engine, CompiledFile::Variables, fuzz::TitleVariablesWithoutSystem()) == 0)
        fuzz::UseLoadedTitle(*engine);
    return 0;
}
