// ksbin\kse.kbn, the error message formats: loaded in a start, then every format filled in by a report.
#include "core/error.h"
#include "fuzz_engine.h"
#include "fuzz_target.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(ksbin_errors) {
    auto engine = fuzz::MakeEngine();
    if (!fuzz::LoadTitleWith(*engine, CompiledFile::ErrorMessages, {data, size})) return 0;
    // A format from the file may ask for more arguments, or other kinds, than a report gives.
    for (const auto& [number, format] : engine->errors.table)
        if (number != 0) ReportError(*engine, number, ErrorLevel::GoesOn, {"name", 12, "more"});
    fuzz::UseLoadedTitle(*engine);
    return 0;
}
