/*
 * Joins a layer name and its optional number into one name, then resolves it against the current
 * layer path; the name and number come either from the caller or from the current command's
 * arguments.
 */
#include "graphics/layer_naming.h"

#include <string>

#include "core/engine.h"
#include "script/arguments.h"
#include "script/variables.h"

namespace kavrin {

int ResolveLayerArgumentName(Engine& engine, std::string_view name, std::optional<int64_t> number,
                             ResolvedLayerPath& out) {
    std::string full(name);
    if (number) full += "." + IntegerText(*number);
    return ResolveLayerPath(engine, full, CurrentLayerPath(engine), out);
}

int ResolveLayerArguments(Engine& engine, int nameId, int numberId, ResolvedLayerPath& out) {
    std::optional<int64_t> number;
    // An absent number adds no suffix at all, which differs from a given number 0.
    if (ArgGiven(engine, numberId)) number = ArgInteger(engine, numberId);
    return ResolveLayerArgumentName(engine, ArgText(engine, nameId), number, out);
}

}  // namespace kavrin
