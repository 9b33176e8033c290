// How layer commands name their layer: a name, optionally numbered ("chara" and 3 make "chara.3"),
// resolved against the current layer path.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "graphics/layer_path.h"

namespace kavrin {

struct Engine;

// name + "." + number (when there is one) resolved against the current layer path; a trailing "/" makes a
// folder-layer path. 0, or -1 after the path error was reported.
int ResolveLayerArgumentName(Engine& engine, std::string_view name, std::optional<int64_t> number,
                             ResolvedLayerPath& out);
// The same for the name and number arguments `nameId` and `numberId` of the current command.
int ResolveLayerArguments(Engine& engine, int nameId, int numberId, ResolvedLayerPath& out);

}  // namespace kavrin
