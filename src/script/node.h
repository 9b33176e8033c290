// EngineNode: the named, ordered tree node shared by the thread, layer, sound and menu trees.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kavrin {

struct Engine;

// What a node carries: a ScriptThread, a Layer, a sound channel or a menu item.
struct NodePayload {
    virtual ~NodePayload() = default;
};

struct EngineNode {
    EngineNode() = default;
    ~EngineNode();
    EngineNode(const EngineNode&) = delete;
    EngineNode& operator=(const EngineNode&) = delete;

    EngineNode* firstChild = nullptr;
    EngineNode* lastChild = nullptr;
    EngineNode* prevSibling = nullptr;
    EngineNode* nextSibling = nullptr;
    EngineNode* parent = nullptr;
    std::string nodeName;
    int32_t nameLength = 0;
    int32_t nameSum = 0;
    int32_t childCount = 0;
    int64_t orderKey = 0;
    uint8_t kind = 0;  // 0 leaf, 1 group
    std::unique_ptr<NodePayload> payload;

    // Bumped whenever the child list changes, so a walk by position can reuse its last step safely.
    uint64_t childListVersion = 0;

    void SetName(std::string_view name);
    template <typename T>
    T* As() const {
        return static_cast<T*>(payload.get());
    }
};

// Sum of the bytes of a name, each taken as a signed 8-bit value.
int32_t NameChecksum(std::string_view name);

EngineNode* FindGroupChild(EngineNode* group, std::string_view name);
// Walks the components before the last "/"; reports 100230 with a missing component.
EngineNode* ResolveGroupPath(Engine& engine, std::string_view path, EngineNode* root);
// filter: 0 leaves only, 1 groups only, anything else either kind.
EngineNode* FindChild(Engine& engine, EngineNode* root, std::string_view path, int filter);
// As FindChild, but a missing group on the way is no error: simply none.
EngineNode* FindChildQuietly(EngineNode* root, std::string_view path, int filter);
// The text after the last "/" of a path (the whole path when it has none).
std::string_view LeafName(std::string_view path);
void InsertChild(EngineNode* group, EngineNode* node, int64_t orderKey);
void UnlinkNode(EngineNode* node);
// The i-th child (1-based) of a group by position, or null when there is no such position.
EngineNode* ChildAt(EngineNode* group, int32_t position);
// Frees a node that is not linked into a tree, with everything below it.
void DestroyTree(EngineNode* node);

}  // namespace kavrin
