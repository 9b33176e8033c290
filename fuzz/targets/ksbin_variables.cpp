// ksbin\ksv.kbn, the variable declarations: global ones at the start, file variables as each script loads.
#include "fuzz_engine.h"
#include "fuzz_target.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(ksbin_variables) {
    auto engine = fuzz::MakeEngine();
    if (fuzz::LoadTitleWith(*engine, CompiledFile::Variables, {data, size})) fuzz::UseLoadedTitle(*engine);
    return 0;
}
