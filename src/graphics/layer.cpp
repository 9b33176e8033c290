/*
 * Builds, resizes, finds, reorders and destroys the layer tree, where each EngineNode under
 * engine.layerRoot carries a Layer record as its payload. Creation goes through CreateLayerNode:
 * it resolves the parent group, links the node at its order-key position and attaches a record,
 * and it undoes the link if the record cannot be made. Folder layers then get a zeroed buffer and
 * are marked wholly dirty. Destruction empties folders first and clears the window-root,
 * text-target and drag-map pointers to a node before unlinking and deleting it.
 */
#include "graphics/layer.h"

#include <new>

#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"
#include "graphics/compose.h"

namespace kavrin {

namespace {

// Larger buffers than this are refused as out of memory rather than attempted.
constexpr int64_t kMaxBufferBytes = int64_t{1} << 30;

}  // namespace

Layer* CreateLayerRecord(Engine& engine, EngineNode* node) {
    Layer* layer = new (std::nothrow) Layer();
    if (!layer) {
        ReportErrorAt(engine, 100010, ErrorLevel::Ends);
        return nullptr;
    }
    layer->node = node;
    // The node takes ownership of the record, so deleting the node frees it.
    node->payload.reset(layer);
    return layer;
}

int ResizeLayerBuffer(Engine& engine, Layer& layer, int32_t width, int32_t height) {
    // One row more than the height, plus 4 bytes: 10 × 5 gives (5 + 1) * 10 * 4 + 4 = 244 bytes,
    // which is 61 uint32 values. The size is computed in 64 bits, and a non-positive side or more
    // than 1 GiB is reported as out of memory.
    const int64_t bytes = (static_cast<int64_t>(height) + 1) * width * 4 + 4;
    if (width < 1 || height < 1 || bytes > kMaxBufferBytes) {
        ReportErrorAt(engine, 104030, ErrorLevel::Ends);
        return -1;
    }
    try {
        // The new buffer is built first and then swapped in, so on any failure the layer keeps its
        // old pixels and size.
        std::vector<uint32_t> fresh(static_cast<size_t>(bytes / 4));
        layer.pixels.swap(fresh);
    } catch (const std::bad_alloc&) {
        ReportErrorAt(engine, 104030, ErrorLevel::Ends);
        return -1;
    }
    layer.width = width;
    layer.height = height;
    return 0;
}

namespace {

// A node of the given kind under the path's parent, with its record; null after a reported failure. A node never
// stays in the tree without its record.
EngineNode* CreateLayerNode(Engine& engine, std::string_view path, uint8_t kind, int64_t orderKey) {
    EngineNode* parent = ResolveGroupPath(engine, path, &engine.layerRoot);
    if (!parent) return nullptr;
    EngineNode* node = new (std::nothrow) EngineNode();
    if (!node) {
        ReportErrorAt(engine, 100010, ErrorLevel::Ends);
        return nullptr;
    }
    node->kind = kind;
    node->SetName(LeafName(path));
    InsertChild(parent, node, orderKey);
    // The node is already linked when the record is made, so a failure has to unlink it before
    // deleting it.
    if (!CreateLayerRecord(engine, node)) {
        UnlinkNode(node);
        delete node;
        return nullptr;
    }
    return node;
}

}  // namespace

EngineNode* CreateImageLayer(Engine& engine, std::string_view path, int64_t orderKey) {
    return CreateLayerNode(engine, path, 0, orderKey);
}

EngineNode* CreateFolderLayer(Engine& engine, std::string_view path, int32_t width, int32_t height,
                              int64_t orderKey) {
    if (path.empty()) {
        ReportErrorAt(engine, 900020, ErrorLevel::Ends);
        return nullptr;
    }
    EngineNode* node = CreateLayerNode(engine, path, 1, orderKey);
    if (!node) return nullptr;
    Layer* layer = LayerOf(node);
    // A buffer failure removes the node again, record included, so no folder without pixels stays
    // in the tree.
    if (ResizeLayerBuffer(engine, *layer, width, height) != 0) {
        UnlinkNode(node);
        delete node;
        return nullptr;
    }
    layer->presentWhole = 1;
    // Slot 0 holds the full inclusive rectangle: 640 × 480 gives 0, 0 to 639, 479.
    layer->dirtyRects[0] = LayerRect{0, 0, width - 1, height - 1};
    layer->dirtyUsed[0] = 1;
    MarkWholeDirty(node);
    return node;
}

EngineNode* FindLayer(Engine& engine, std::string_view path, int kindFilter) {
    return FindChild(engine, &engine.layerRoot, path, kindFilter);
}

EngineNode* FindLayerQuietly(Engine& engine, std::string_view path, int kindFilter) {
    return FindChildQuietly(&engine.layerRoot, path, kindFilter);
}

bool SetLayerOrder(EngineNode* node, int64_t orderKey) {
    // The same key moves nothing and returns false. A node without a parent only stores the key;
    // any other node is unlinked and reinserted, so the sibling order follows the key.
    if (node->orderKey == orderKey) return false;
    EngineNode* parent = node->parent;
    if (!parent) {
        node->orderKey = orderKey;
        return true;
    }
    UnlinkNode(node);
    InsertChild(parent, node, orderKey);
    return true;
}

void DestroyFolderContents(Engine& engine, EngineNode* node) {
    while (EngineNode* child = node->firstChild) DestroyLayer(engine, child);
}

void DestroyLayer(Engine& engine, EngineNode* node) {
    // Children go first, so their own window-root, text-target and drag-map references are cleared
    // too.
    if (node->kind == 1) DestroyFolderContents(engine, node);
    if (Layer* layer = LayerOf(node)) {
        if (layer->isWindowRoot) {
            layer->isWindowRoot = 0;
            for (auto& window : engine.windows)
                if (window.rootLayer == node) window.rootLayer = nullptr;
        }
        if (layer->isTextTarget) {
            layer->isTextTarget = 0;
            engine.graphics.textTarget = nullptr;
        }
    }
    // Checked for every node, whether or not it has a record.
    if (engine.desktop.dragMap == node) {
        engine.desktop.dragMap = nullptr;
        engine.desktop.dragMapEnabled = false;
    }
    UnlinkNode(node);
    delete node;  // frees the record, its buffer and attachments with it
}

void CreateScreenLayer(Engine& engine) {
    // Needs windows[0] to exist with its size already set.
    const WindowRecord& main = engine.windows[0];
    Layer* root = LayerOf(&engine.layerRoot);
    // An existing root record is reused; only its size is updated to match window 0.
    if (!root) root = CreateLayerRecord(engine, &engine.layerRoot);
    if (!root) return;
    root->width = main.width;
    root->height = main.height;
    // The screen folder sits directly under the root with order key 1 and the window's size; on
    // failure window 0 keeps no root layer.
    EngineNode* screen = CreateFolderLayer(engine, "W0", main.width, main.height, 1);
    if (!screen) return;
    engine.windows[0].rootLayer = screen;
    LayerOf(screen)->isWindowRoot = 1;
}

}  // namespace kavrin
