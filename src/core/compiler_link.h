// Development start: a title whose compiled files are not packed gets them from the script compiler.
#pragma once

namespace kavrin {

struct Engine;

// 0 when the compiled files are in memory; 1 when start-up must stop; −1 when the exchange failed.
int RunCompilerLink(Engine& engine);

}  // namespace kavrin
