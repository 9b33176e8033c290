// ksbin\kse.kbn, the error message formats: loaded as in a start, then every format filled in by a report.
#include <string>

#include "core/error.h"
#include "formats/dbcs.h"
#include "fuzz_engine.h"
#include "fuzz_target.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(ksbin_errors) {
    // One engine for all inputs: the file replaces the whole table, and a refused one is never used.
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngineWithTitle();
    fuzz::ForgetReports(*engine);
    if (LoadCompiledFile(*engine, CompiledFile::ErrorMessages, {data, size}) != 0) return 0;
    // A format from the file may ask for more arguments, or other kinds, than a report gives. Every format is
    // filled in as a report fills it; one goes through a whole report (the terminal line too).
    bool reported = false;
    for (const auto& [number, format] : engine->errors.table) {
        if (number == 0) continue;
        const std::string message = FormatMessage(ErrorFormat(*engine, number), {"name", 12, "more"});
        dbcs::CutLength(message, kMessageLimit);
        if (!reported) ReportError(*engine, number, ErrorLevel::GoesOn, {"name", 12, "more"});
        reported = true;
    }
    return 0;
}
