// ksbin\ksl.kbn, the label table: loaded in a start, then SYSTEM started at its label and labels looked up.
#include "fuzz_engine.h"
#include "fuzz_target.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(ksbin_labels) {
    auto engine = fuzz::MakeEngine();
    if (fuzz::LoadTitleWith(*engine, CompiledFile::Labels, {data, size})) fuzz::UseLoadedTitle(*engine);
    return 0;
}
