/*
 * Turns a script's layer name into a path from the layer root. Plain names are appended to the
 * base; names with '.', '/' or ':' are rooted or joined to the base, then walked to drop '.' and
 * apply '..'. Separator searches go through the two-byte-character helpers, so a trail byte equal
 * to '/' or ' ' is not taken as one. Failures report 100242 with the name as given.
 */
#include "graphics/layer_path.h"

#include <algorithm>

#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"

namespace kavrin {

namespace {

bool HasComponentSpace(std::string_view text) { return dbcs::FindFirst(text, ' ') != std::string_view::npos; }

bool ContainsPathMark(std::string_view text) {
    return dbcs::FindFirst(text, '.') != std::string_view::npos || dbcs::FindFirst(text, '/') != std::string_view::npos ||
           dbcs::FindFirst(text, ':') != std::string_view::npos;
}

int Refuse(Engine& engine, std::string_view name) {
    ReportErrorAt(engine, 100242, ErrorLevel::Command, {name});
    return -1;
}

// Longest component of a finished path, stepping over two-byte characters.
size_t LongestComponent(std::string_view path) {
    size_t longest = 0, start = 0;
    // The step advances by whole characters, and by 1 at the end, so i == size is visited once to
    // close the last component.
    for (size_t i = 0; i <= path.size(); i += i < path.size() ? dbcs::CharLength(path, i) : 1) {
        if (i == path.size() || path[i] == '/') {
            longest = std::max(longest, i - start);
            start = i + 1;
        }
    }
    return longest;
}

int Finish(Engine& engine, std::string_view name, std::string text, ResolvedLayerPath& out) {
    out.isFolder = false;
    // A real trailing slash, not the second byte of a two-byte character.
    if (!text.empty() && dbcs::FindLast(text, '/') == text.size() - 1) {
        text.pop_back();
        out.isFolder = true;
    }
    // The limits are checked after the folder slash is removed, so that slash does not count
    // toward the 260 bytes.
    if (text.size() > kLayerPathLimit || LongestComponent(text) > kLayerNameLimit) return Refuse(engine, name);
    out.path = std::move(text);
    return 0;
}

}  // namespace

int ResolveLayerPath(Engine& engine, std::string_view name, std::string_view base, ResolvedLayerPath& out) {
    if (!ContainsPathMark(name)) {
        if (HasComponentSpace(name)) return Refuse(engine, name);
        std::string text(base);
        text += '/';
        text += name;
        return Finish(engine, name, std::move(text), out);
    }
    std::string text;
    // ":/a" and ":a" both start at the root; a leading "/" alone is still joined to the base, so
    // "/a" means base/a.
    if (name.substr(0, 2) == ":/") {
        text = name.substr(2);
    } else if (name.substr(0, 1) == ":") {
        text = name.substr(1);
    } else {
        text = base;
        text += '/';
        text += name.substr(name.substr(0, 1) == "/" ? 1 : 0);
    }
    // Walk component by component; a component ends at its slash (or the end of the text).
    std::string result;
    size_t start = 0;
    const std::string_view walk(text);
    while (start < walk.size()) {
        size_t slash = dbcs::FindFirst(walk, '/', start);
        const bool hasSlash = slash != std::string_view::npos;
        const size_t end = hasSlash ? slash : walk.size();
        std::string_view component = walk.substr(start, end - start);
        if (HasComponentSpace(component)) return Refuse(engine, name);
        // A final "." or ".." with no slash after it is appended like any other name.
        if (hasSlash && component == ".") {
            // dropped
        } else if (hasSlash && component == "..") {
            // Remove the last collected component and its slash, if any.
            if (!result.empty()) {
                std::string_view kept(result);
                // Here result always ends in '/', because components before a slash are kept with
                // it; for example "a/b/" becomes "a/".
                kept.remove_suffix(1);  // its slash
                size_t previous = dbcs::FindLast(kept, '/');
                result.resize(previous == std::string_view::npos ? 0 : previous + 1);
            }
        } else {
            result.append(component);
            if (hasSlash) result += '/';
        }
        start = hasSlash ? end + 1 : end;
    }
    return Finish(engine, name, std::move(result), out);
}

const std::string& CurrentLayerPath(const Engine& engine) { return engine.graphics.currentLayerPath; }

void SetCurrentLayerPath(Engine& engine, std::string_view path) {
    engine.graphics.currentLayerPath.assign(path.substr(0, dbcs::CutLength(path, kLayerNameLimit)));
}

}  // namespace kavrin
