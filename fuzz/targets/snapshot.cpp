// RestoreThreadSnapshot: a snapshot text (as a save file may hold one) restored into SYSTEM, then control-flow
// commands run on the restored stacks, as a script would go on after it. Input: a count k (low 4 bits), k
// bytes each choosing a command of probes.ks, then the snapshot text.
//
// A snapshot that restores must also write back the same text it restores from when taken again.
#include <string>
#include <vector>

#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "script/node.h"
#include "script/thread.h"
#include "script/thread_snapshot.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(snapshot) {
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngineWithTitle();
    static const std::vector<uint32_t> probes = fuzz::ProbePositions(*engine);
    static ScriptThread* const system = FindChild(*engine, &engine->threadRoot, "SYSTEM", 0)->As<ScriptThread>();
    fuzz::ForgetReports(*engine);
    fuzz::InputReader in(data, size);
    const std::span<const uint8_t> chosen = in.Take(in.Byte() & 15);
    const std::span<const uint8_t> rest = in.Rest();
    const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());

    const ScriptThread saved = *system;
    engine->currentThread = system;
    engine->currentThreadNode = system->node;
    if (RestoreThreadSnapshot(*engine, *system, text) == 0) {
        const std::string taken = WriteThreadSnapshot(*engine, *system);
        ScriptThread copy;
        engine->currentThread = &copy;
        if (RestoreThreadSnapshot(*engine, copy, taken) != 0 || WriteThreadSnapshot(*engine, copy) != taken)
            __builtin_trap();
        engine->currentThread = system;
    }
    for (uint8_t choice : chosen) fuzz::RunProbe(*engine, *system, probes[choice % probes.size()]);
    *system = saved;
    engine->currentThread = nullptr;
    engine->currentThreadNode = nullptr;
    return 0;
}
