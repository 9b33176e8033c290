// FetchArguments: the argument records of one instruction, evaluated by the kinds and checks of the command
// table, then read back through every accessor. Input: command number, argument count, a byte whose low bit
// chooses FetchGosubArguments, then 12 bytes per record, then the argument area.
#include <string>
#include <vector>

#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "script/arguments.h"
#include "script/node.h"
#include "script/thread.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(arguments) {
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngineWithTitle();
    static ScriptThread* const thread = FindChild(*engine, &engine->threadRoot, "SYSTEM", 0)->As<ScriptThread>();
    fuzz::ForgetReports(*engine);
    fuzz::InputReader in(data, size);
    const uint8_t command = in.Byte();
    const uint8_t count = in.Byte();
    const bool gosub = (in.Byte() & 1) != 0;
    // Records and argument area each in an allocation of their own size: a read past either is caught.
    const std::span<const uint8_t> records = in.Take(12u * count);
    const std::vector<uint8_t> code(records.begin(), records.end());
    const std::span<const uint8_t> argData = in.Rest();

    const ScriptThread saved = *thread;
    thread->code = code.data();
    thread->codeSize = static_cast<uint32_t>(code.size());
    thread->argData = argData.data();
    thread->argSize = static_cast<uint32_t>(argData.size());
    thread->position = 0;
    engine->currentThread = thread;
    engine->currentThreadNode = thread->node;
    engine->currentOpcode = command;
    engine->currentArgCount = count;

    if ((gosub ? FetchGosubArguments(*engine) : FetchArguments(*engine)) == 0) {
        for (int id = 0; id < kArgumentIds; ++id) {
            if (!ArgGiven(*engine, id)) continue;
            ArgInteger(*engine, id);
            ArgText(*engine, id);
            ArgRawCode(*engine, id);
            ArgReference(*engine, id);
            ArgValueType(*engine, id);
            ArgReal(*engine, id);
        }
    }
    *thread = saved;
    engine->currentThread = nullptr;
    engine->currentThreadNode = nullptr;
    return 0;
}
