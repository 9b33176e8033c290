// One fuzz target: a function that takes one input, fed by libFuzzer in a fuzz build (KAVRIN_LIBFUZZER) and by
// the replay test of the normal build, which runs every kept input of every target without libFuzzer.
//
//   KAVRIN_FUZZ_TARGET(pack_index) {  // data, size
//       ...
//       return 0;
//   }
//
// The name is the folder of the target's inputs: fuzz/corpus/<name>/ and fuzz/regressions/<name>/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavrin::fuzz {

using TargetFunction = int (*)(const uint8_t* data, size_t size);

// Records a target for the replay test; returns true so that it can initialise a static.
bool RegisterTarget(const char* name, TargetFunction function);

}  // namespace kavrin::fuzz

#ifdef KAVRIN_LIBFUZZER
#define KAVRIN_FUZZ_ENTRY(name)                                                           \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {             \
        return FuzzTarget_##name(data, size);                                            \
    }
#else
#define KAVRIN_FUZZ_ENTRY(name) \
    [[maybe_unused]] static const bool fuzzTargetRegistered_##name = ::kavrin::fuzz::RegisterTarget(#name, FuzzTarget_##name);
#endif

#define KAVRIN_FUZZ_TARGET(name)                                            \
    static int FuzzTarget_##name(const uint8_t* data, size_t size);         \
    KAVRIN_FUZZ_ENTRY(name)                                                 \
    static int FuzzTarget_##name([[maybe_unused]] const uint8_t* data, [[maybe_unused]] size_t size)
