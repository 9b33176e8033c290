// Data appended to the engine program: the KS_RES record says where the program itself ends.
#pragma once

#include <cstdint>

namespace kavrin {

struct Engine;

// The value of the KS_RES record: the engine program's own size, patched in by the build.
uint32_t ResourceRecordValue();

// Reads the KS_RES record and the "KSER" block behind the program, as start-up does.
void DetectAppendedData(Engine& engine);

}  // namespace kavrin
