// ksbin\ksl.kbn, the label table: loaded as in a start, then SYSTEM started at its label, every script loaded
// (constant labels resolved against it) and labels looked up.
#include "fuzz_engine.h"
#include "fuzz_target.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(ksbin_labels) {
    // One engine for all inputs: the file replaces the whole table.
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngineWithTitle();
    fuzz::ForgetReports(*engine);
    if (LoadCompiledFile(*engine, CompiledFile::Labels, {data, size}) == 0) fuzz::UseLoadedTitle(*engine);
    return 0;
}
