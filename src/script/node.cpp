/*
 * Maintains the trees of EngineNode. Each group has a doubly linked child list, kept in ascending
 * orderKey. Nodes are found by a slash-separated path, and the byte sum of a name is compared
 * before the full name. A node owns its children, so deleting it deletes everything below it.
 * InsertChild and UnlinkNode keep childCount up to date and bump childListVersion. Code that walks
 * children by position, through ChildAt, uses that version to notice when the list has changed.
 */
#include "script/node.h"

#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"

namespace kavrin {

// Each child's own destructor frees its children in turn, so one delete frees the whole subtree.
// The next pointer is saved before each delete. The node is not removed from its parent's list
// here.
EngineNode::~EngineNode() {
    EngineNode* child = firstChild;
    while (child) {
        EngineNode* next = child->nextSibling;
        delete child;
        child = next;
    }
}

void EngineNode::SetName(std::string_view name) {
    // A name is stored cut to its first 255 bytes. nameLength and nameSum are cached from the
    // stored name.
    nodeName.assign(name.substr(0, std::min<size_t>(name.size(), 255)));
    nameLength = static_cast<int32_t>(nodeName.size());
    nameSum = NameChecksum(nodeName);
}

int32_t NameChecksum(std::string_view name) {
    int32_t sum = 0;
    // Each byte counts as signed, so byte 0x81 adds −127, and "AB" sums to 65 + 66 = 131.
    // Different names can share a sum, so callers compare the full name after the sum matches.
    for (char c : name) sum += static_cast<int8_t>(c);
    return sum;
}

EngineNode* FindGroupChild(EngineNode* group, std::string_view name) {
    int32_t sum = NameChecksum(name);
    for (EngineNode* child = group->firstChild; child; child = child->nextSibling) {
        // Children of kind 0 (leaves) are skipped, so a leaf never stands in for a group of the
        // same name.
        if (child->nameSum == sum && child->kind != 0 && child->nodeName == name) return child;
    }
    return nullptr;
}

EngineNode* ResolveGroupPath(Engine& engine, std::string_view path, EngineNode* root) {
    EngineNode* current = root;
    size_t start = 0;
    // Advancing by dbcs::CharLength means the trailing byte of a double-byte character is never
    // tested as a separator.
    for (size_t i = 0; i < path.size(); i += dbcs::CharLength(path, i)) {
        if (path[i] != '/') continue;
        // For "a/b/c" this resolves the group "a", then "b" inside it. The text after the last
        // slash is never looked up here. A leading or doubled slash yields an empty component,
        // which is looked up like any other name.
        std::string_view component = path.substr(start, i - start);
        current = FindGroupChild(current, component);
        if (!current) {
            // The first component that is not found is reported, at level Ends, and the walk stops
            // there.
            ReportErrorAt(engine, 100230, ErrorLevel::Ends, {component});
            return nullptr;
        }
        start = i + 1;
    }
    return current;
}

std::string_view LeafName(std::string_view path) {
    size_t slash = dbcs::FindLast(path, '/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

EngineNode* FindChild(Engine& engine, EngineNode* root, std::string_view path, int filter) {
    EngineNode* group = ResolveGroupPath(engine, path, root);
    if (!group) return nullptr;
    std::string_view leaf = LeafName(path);
    int32_t sum = NameChecksum(leaf);
    for (EngineNode* child = group->firstChild; child; child = child->nextSibling) {
        if (child->nameSum != sum) continue;
        // With filter 0 only kind-0 children match, and with filter 1 only kind 1. Any other
        // filter value accepts both kinds.
        if (filter == 0 && child->kind != 0) continue;
        if (filter == 1 && child->kind != 1) continue;
        if (child->nodeName == leaf) return child;
    }
    return nullptr;
}

// Follows the same path walk and leaf search as FindChild, but reports nothing. The leaf is the
// text after the last separator found by this walk.
EngineNode* FindChildQuietly(EngineNode* root, std::string_view path, int filter) {
    EngineNode* group = root;
    size_t start = 0;
    for (size_t i = 0; i < path.size(); i += dbcs::CharLength(path, i)) {
        if (path[i] != '/') continue;
        group = FindGroupChild(group, path.substr(start, i - start));
        if (!group) return nullptr;
        start = i + 1;
    }
    const std::string_view leaf = path.substr(start);
    const int32_t sum = NameChecksum(leaf);
    for (EngineNode* child = group->firstChild; child; child = child->nextSibling) {
        if (child->nameSum != sum) continue;
        if ((filter == 0 && child->kind != 0) || (filter == 1 && child->kind != 1)) continue;
        if (child->nodeName == leaf) return child;
    }
    return nullptr;
}

void InsertChild(EngineNode* group, EngineNode* node, int64_t orderKey) {
    node->parent = group;
    node->orderKey = orderKey;
    EngineNode* at = group->firstChild;
    while (at && at->orderKey < orderKey) at = at->nextSibling;
    if (at) {
        // Before the first child whose key is greater or equal: the newest of equal keys comes first.
        node->nextSibling = at;
        node->prevSibling = at->prevSibling;
        if (at->prevSibling) {
            at->prevSibling->nextSibling = node;
        } else {
            group->firstChild = node;
        }
        at->prevSibling = node;
    } else {
        // When no key is greater or equal, including an empty list, the node is appended at the
        // end.
        node->prevSibling = group->lastChild;
        node->nextSibling = nullptr;
        if (group->lastChild) {
            group->lastChild->nextSibling = node;
        } else {
            group->firstChild = node;
        }
        group->lastChild = node;
    }
    ++group->childCount;
    // Any insertion invalidates a position walk that is in progress.
    ++group->childListVersion;
}

void UnlinkNode(EngineNode* node) {
    EngineNode* parent = node->parent;
    // A node without a parent is left untouched and counts nothing.
    if (!parent) return;
    if (node->prevSibling) {
        node->prevSibling->nextSibling = node->nextSibling;
    } else {
        parent->firstChild = node->nextSibling;
    }
    if (node->nextSibling) {
        node->nextSibling->prevSibling = node->prevSibling;
    } else {
        parent->lastChild = node->prevSibling;
    }
    // The node is fully detached, so it can be inserted again or freed alone by DestroyTree.
    node->prevSibling = node->nextSibling = nullptr;
    node->parent = nullptr;
    --parent->childCount;
    ++parent->childListVersion;
}

EngineNode* ChildAt(EngineNode* group, int32_t position) {
    // Steps through the list from the first child, so the cost grows with the position.
    if (position < 1 || position > group->childCount) return nullptr;
    EngineNode* child = group->firstChild;
    for (int32_t i = 1; i < position && child; ++i) child = child->nextSibling;
    return child;
}

// Because the destructor does not unlink, the node must already be out of any parent's list.
void DestroyTree(EngineNode* node) { delete node; }

}  // namespace kavrin
