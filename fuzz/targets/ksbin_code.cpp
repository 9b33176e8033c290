// ksbin\kst%05d.kbn, one script's code: descrambled, its constant labels resolved and its file variables
// declared. The first byte chooses the script (main.ks or other.ks, which has a file variable).
#include "fuzz_engine.h"
#include "fuzz_target.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(ksbin_code) {
    // One engine for all inputs: the file replaces the script's code and declares its file variables anew.
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngineWithTitle();
    fuzz::ForgetReports(*engine);
    fuzz::InputReader in(data, size);
    const uint32_t script = in.Byte() & 1;
    LoadScriptCode(*engine, script, in.Rest());
    return 0;
}
