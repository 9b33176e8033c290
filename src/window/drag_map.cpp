/*
 * Window events note a left click under a mutex, and the next input sampling takes it and tests it
 * against the drag map layer. A click on a pixel that is not black asks for a caption drag. A
 * newer click replaces one not yet tested.
 */
#include "window/drag_map.h"

#include <vector>

#include "core/engine.h"
#include "graphics/layer.h"
#include "input/input.h"

namespace kavrin {

void NoteDragMapClick(Engine& engine, int window, int x, int y) {
    std::lock_guard<std::mutex> lock(engine.desktop.clickMutex);
    engine.desktop.clickWindow = window;
    engine.desktop.clickX = x;
    engine.desktop.clickY = y;
}

bool DragMapHit(const EngineNode* node, int x, int y) {
    const Layer* layer = LayerOf(node);
    if (!layer || !layer->HasPixels()) return false;
    // The chain from the topmost layer below the layer root down to the drag map.
    std::vector<const Layer*> chain;
    // The walk stops below the root, whose parent is null. Any node on the way without a layer
    // makes the point miss.
    for (const EngineNode* n = node; n && n->parent; n = n->parent) {
        const Layer* l = LayerOf(n);
        if (!l) return false;
        chain.push_back(l);
    }
    int64_t left = 0, top = 0;
    // Offsets add up from the outermost layer inward: a child at (5, 5) inside a layer at (10, 0)
    // starts at client (15, 5).
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        left += (*it)->x;
        top += (*it)->y;
        if (x < left || y < top || x >= left + (*it)->width || y >= top + (*it)->height) return false;
    }
    const uint8_t* pixel = layer->PixelAt(x - left, y - top);
    return pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0;
}

void TestDragMapClick(Engine& engine) {
    int window = -1, x = 0, y = 0;
    {
        std::lock_guard<std::mutex> lock(engine.desktop.clickMutex);
        // Swapping in -1 consumes the pending click, so each click is tested only once.
        std::swap(window, engine.desktop.clickWindow);
        x = engine.desktop.clickX;
        y = engine.desktop.clickY;
    }
    if (window < 0 || !engine.desktop.dragMapEnabled || !engine.desktop.dragMap) return;
    if (DragMapHit(engine.desktop.dragMap, x, y)) RequestCaptionDrag(engine, window, x, y);
}

}  // namespace kavrin
