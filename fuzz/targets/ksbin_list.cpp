// ksbin\kst_list.kbn, the script list: script numbers and names, then the scripts loaded by number.
#include "fuzz_engine.h"
#include "fuzz_target.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(ksbin_list) {
    auto engine = fuzz::MakeEngine();
    if (fuzz::LoadTitleWith(*engine, CompiledFile::ScriptList, {data, size})) fuzz::UseLoadedTitle(*engine);
    return 0;
}
