// The title's fixed settings (ksbin\kscfg.kbn).
#pragma once

namespace kavrin {

struct Engine;

// 0 on success; non-zero after a reported failure (start-up then stops).
int LoadConfiguration(Engine& engine);

}  // namespace kavrin
