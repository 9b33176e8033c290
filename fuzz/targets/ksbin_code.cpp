// ksbin\kst%05d.kbn, one script's code: descrambled, its constant labels resolved and its file variables
// declared. The first byte chooses the script (main.ks or other.ks, which has a file variable).
#include "fuzz_engine.h"
#include "fuzz_target.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(ksbin_code) {
    auto engine = fuzz::MakeEngineWithTitle();
    fuzz::InputReader in(data, size);
    const uint32_t script = in.Byte() & 1;
    LoadScriptCode(*engine, script, in.Rest());
    return 0;
}
