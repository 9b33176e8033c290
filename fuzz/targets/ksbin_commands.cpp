// ksbin\ksc.kbn, the command table: loaded in a start, then the title's scripts loaded against it.
#include "fuzz_engine.h"
#include "fuzz_target.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(ksbin_commands) {
    auto engine = fuzz::MakeEngine();
    if (fuzz::LoadTitleWith(*engine, CompiledFile::CommandTable, {data, size})) fuzz::UseLoadedTitle(*engine);
    return 0;
}
