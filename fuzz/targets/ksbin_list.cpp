// ksbin\kst_list.kbn, the script list: script numbers and names, then the scripts loaded by number.
#include "fuzz_engine.h"
#include "fuzz_target.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(ksbin_list) {
    // One engine for all inputs: the file replaces the whole list.
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngineWithTitle();
    fuzz::ForgetReports(*engine);
    if (LoadCompiledFile(*engine, CompiledFile::ScriptList, {data, size}) == 0) fuzz::UseLoadedTitle(*engine);
    return 0;
}
