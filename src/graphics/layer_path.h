// Layer paths: resolving the names scripts give against the current layer path.
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

struct Engine;

struct ResolvedLayerPath {
    std::string path;       // from the layer root, no leading or trailing "/"
    bool isFolder = false;  // the name ended in "/" (or was empty)
};

inline constexpr size_t kLayerPathLimit = 260;
inline constexpr size_t kLayerNameLimit = 255;

// Resolves `name` against `base`. ":" or ":/" starts at the layer root, "." and ".." step within the
// path, a trailing "/" names a folder layer. A space in a component, a component longer than 255 bytes
// or a result longer than 260 bytes fails with error 100242; the result is then -1.
int ResolveLayerPath(Engine& engine, std::string_view name, std::string_view base, ResolvedLayerPath& out);

// The current layer path (system variable 64): the base of every layer path in script commands.
const std::string& CurrentLayerPath(const Engine& engine);
// Replaces it; text beyond 255 bytes is cut off without splitting a two-byte character.
void SetCurrentLayerPath(Engine& engine, std::string_view path);

}  // namespace kavrin
