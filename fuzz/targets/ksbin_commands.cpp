// ksbin\ksc.kbn, the command table: loaded as in a start, then the title's scripts loaded against it.
#include "fuzz_engine.h"
#include "fuzz_target.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(ksbin_commands) {
    // One engine for all inputs (a fresh one spends its time on the system variables): the file replaces the
    // table, which is cleared first so that a refused file leaves nothing for the next input.
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngineWithTitle();
    fuzz::ForgetReports(*engine);
    engine->scripts.commandTable = formats::CommandTableFile{};
    if (LoadCompiledFile(*engine, CompiledFile::CommandTable, {data, size}) == 0) fuzz::UseLoadedTitle(*engine);
    return 0;
}
