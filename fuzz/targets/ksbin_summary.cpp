// ksbin\kst.kbn, the summary: its variable count sizes the table every later file declares into.
#include "fuzz_engine.h"
#include "fuzz_target.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(ksbin_summary) {
    auto engine = fuzz::MakeEngine();
    if (fuzz::LoadTitleWith(*engine, CompiledFile::Summary, {data, size})) fuzz::UseLoadedTitle(*engine);
    return 0;
}
