// ExpressionCode: one expression run by each evaluator entry point, over the fuzz title's variables. The first
// byte chooses the entry point, and whether the expression is read as an output reference or with variables
// disabled (as labels are resolved at load).
#include <string>

#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "script/evaluator.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(expression) {
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngineWithTitle();
    fuzz::ForgetReports(*engine);
    fuzz::InputReader in(data, size);
    const uint8_t choice = in.Byte();
    // The code ends where the input does, so that a read past it is a read past the allocation.
    const std::span<const uint8_t> code = in.Rest();
    const uint8_t* p = code.data();
    const uint32_t n = static_cast<uint32_t>(code.size());

    SetVariablesDisabled(*engine, (choice & 0x40) != 0);
    engine->evaluator.referenceMode = (choice & 0x80) != 0;
    std::string text;
    switch (choice & 0x0F) {
    case 0: EvalInteger(*engine, p, n); break;
    case 1: EvalRealTruncated(*engine, p, n); break;
    case 2: EvalIntegerAsReal(*engine, p, n); break;
    case 3: EvalReal(*engine, p, n); break;
    case 4: EvalString(*engine, p, n, text); break;
    case 5: EvalStringReal(*engine, p, n, text); break;
    default: {
        const uint8_t valueType = static_cast<uint8_t>((choice >> 4) & 3);  // 0 to 3; 0 runs as 1
        EvalNumericByType(*engine, valueType, p, n);
        EvalRealByType(*engine, valueType, p, n);
        EvalTextByType(*engine, valueType, p, n, text);
        break;
    }
    }
    engine->evaluator.referenceMode = false;
    SetVariablesDisabled(*engine, false);
    return 0;
}
