/*
 * Keeps a list of changed rectangles for each layer and redraws only those areas. MarkDirty and
 * MarkWholeDirty walk up from a changed node, storing rectangles in a fixed set of slots on each
 * ancestor; overlapping or bordering areas are merged, and a full set of slots spills into slot 0.
 * ComposeLayer then takes each used slot of a folder, clamps it to the buffer and blends the
 * children into it from bottom to top, recursing into child folders. Slots keep accumulating until
 * ResetDirtyLists clears them, so the order is mark, compose, reset.
 */
#include "graphics/compose.h"

#include <algorithm>

#include "core/engine.h"
#include "core/error.h"
#include "graphics/blend.h"
#include "graphics/blend_primitives.h"
#include "graphics/layer.h"
#include "graphics/layer_path.h"

namespace kavrin {

namespace {

// Grows `into` to the bounding box of both inclusive rectangles, gap included: x 0..4 united with
// 10..12 gives 0..12.
void Unite(LayerRect& into, const LayerRect& r) {
    into.left = std::min(into.left, r.left);
    into.top = std::min(into.top, r.top);
    into.right = std::max(into.right, r.right);
    into.bottom = std::max(into.bottom, r.bottom);
}

// Gives the layer's inclusive rectangle in its parent's coordinates: x 5 with width 10 gives left
// 5 and right 14.
LayerRect PlacementOf(const Layer& layer) {
    return LayerRect{layer.x, layer.y, layer.x + layer.width - 1, layer.y + layer.height - 1};
}

// The first area after a reset goes to slot 0. A later area merges into the first used slot it
// overlaps or borders on the left or top, or else takes a free slot. When every slot is taken, it
// is merged into slot 0, which can then cover much unchanged area.
void RecordDirty(Layer& parent, const LayerRect& r) {
    parent.needsCompose = 1;
    if (parent.dirtyCount == 0) {
        parent.dirtyRects[0] = r;
        parent.dirtyUsed[0] = 1;
        parent.dirtyCount = 1;
        return;
    }
    // Overlapping, or touching the left or top side of a slot, joins that slot.
    for (int j = 0; j < kDirtySlots; ++j) {
        LayerRect& s = parent.dirtyRects[j];
        // Example in x with the rows overlapping: slot 10..20 takes r 0..9, because 10 - 1 <= 9.
        // It does not take r 21..30, because 21 > 20, so that area needs another slot.
        if (parent.dirtyUsed[j] && s.left - 1 <= r.right && r.left <= s.right && s.top - 1 <= r.bottom &&
            r.top <= s.bottom) {
            Unite(s, r);
            return;
        }
    }
    for (int j = 0; j < kDirtySlots; ++j) {
        if (!parent.dirtyUsed[j]) {
            parent.dirtyRects[j] = r;
            parent.dirtyUsed[j] = 1;
            ++parent.dirtyCount;
            return;
        }
    }
    // All slots are full, so slot 0 absorbs r and dirtyCount is left unchanged.
    Unite(parent.dirtyRects[0], r);
}

bool Contains(const LayerRect& outer, const LayerRect& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// The bounds are inclusive, so rectangles sharing a single column or row count as intersecting.
bool Intersects(const LayerRect& a, const LayerRect& b) {
    return a.left <= b.right && a.top <= b.bottom && a.right >= b.left && a.bottom >= b.top;
}

// Nothing beneath this child needs drawing inside the area.
bool CoversOpaquely(const Layer& child, const LayerRect& area) {
    // A mask whose level is 256 is not applied, so it does not stop the child from covering.
    return child.visible == 1 && child.blendMode == 0 && child.opacity == 256 && child.hasAlpha == 0 &&
           (child.maskName.empty() || child.maskLevel == 256) && child.HasPixels() &&
           Contains(PlacementOf(child), area);
}

// Blends one child into the folder's buffer inside `area`; -1 after a reported failure.
int DrawChild(Engine& engine, Layer& folder, Layer& child, const LayerRect& area) {
    // A child is skipped when invisible, at zero effective opacity, or with a mask at level 0 or
    // below.
    const int opacity = EffectiveOpacity(child.opacity);
    if (!child.visible || opacity == 0 || (!child.maskName.empty() && child.maskLevel <= 0)) return 0;
    const LayerRect placement = PlacementOf(child);
    if (!Intersects(placement, area) || !child.HasPixels()) return 0;

    // The mask name is resolved against the current layer path. A folder, or a layer without
    // pixels, leaves the child drawn unmasked, but a mask of a different size is reported as an
    // error.
    const Layer* mask = nullptr;
    if (!child.maskName.empty() && child.maskLevel < 256) {
        ResolvedLayerPath resolved;
        if (ResolveLayerPath(engine, child.maskName, CurrentLayerPath(engine), resolved) != 0) return -1;
        if (!resolved.isFolder) mask = LayerOf(FindLayerQuietly(engine, resolved.path, 0));
        if (mask && (mask->width != child.width || mask->height != child.height)) {
            ReportErrorAt(
                engine, 100310, ErrorLevel::Command,
                {child.node->nodeName, child.width, child.height, mask->node->nodeName, mask->width, mask->height});
            return -1;
        }
        if (mask && !mask->HasPixels()) mask = nullptr;
    }

    const int mode = EffectiveBlendMode(child.blendMode);
    const int index = BlendRowIndex(mode, opacity);
    const BlendRowSet& rows = ActiveBlendRows();
    // The table is held by the engine and is rebuilt for each masked child, so it only ever fits
    // the child being drawn.
    if (mask) BuildMaskTable(child.maskLevel, child.maskSoftness, opacity, engine.graphics.maskTable);

    // Only the overlap of child and area is blended. cx is its first column inside the child: a
    // child at x 40 with cut left 50 gives cx 10.
    const LayerRect cut{std::max(placement.left, area.left), std::max(placement.top, area.top),
                        std::min(placement.right, area.right), std::min(placement.bottom, area.bottom)};
    const size_t bytes = static_cast<size_t>(cut.right - cut.left + 1) * 4;
    const int64_t cx = cut.left - child.x;
    // Memory order: the bottom row of the range first.
    for (int64_t py = cut.bottom; py >= cut.top; --py) {
        uint8_t* dst = folder.PixelAt(cut.left, py);
        const uint8_t* src = child.PixelAt(cx, py - child.y);
        if (mask) {
            const uint8_t* maskRow = mask->PixelAt(cx, py - child.y);
            auto row = child.hasAlpha ? rows.maskedAlpha[index] : rows.masked[index];
            row(dst, src, maskRow, bytes, engine.graphics.maskTable);
        } else {
            auto row = child.hasAlpha ? rows.alpha[index] : rows.plain[index];
            row(dst, src, bytes, opacity);
        }
    }
    return 0;
}

}  // namespace

// A placement lying wholly outside the parent's buffer is skipped for that parent, but the walk
// goes on, so the grandparent still records the parent's rectangle. The walk stops at the root, or
// where a node or its parent is not a layer.
void MarkDirty(EngineNode* node) {
    for (; node && node->parent; node = node->parent) {
        const Layer* layer = LayerOf(node);
        Layer* parent = LayerOf(node->parent);
        if (!layer || !parent) return;
        const LayerRect r = PlacementOf(*layer);
        if (r.left >= parent->width || r.top >= parent->height || r.right < 0 || r.bottom < 0) continue;
        RecordDirty(*parent, r);
    }
}

// Unlike MarkDirty, this also reaches the root, and it writes each node's own slot 0. On an empty
// list, slot 0 becomes 0 through the placement's right and bottom edges, which ComposeLayer clamps
// later. Otherwise slot 0 is widened, and the other slots are left untouched.
void MarkWholeDirty(EngineNode* node) {
    for (; node; node = node->parent) {
        Layer* layer = LayerOf(node);
        if (!layer) return;
        layer->needsCompose = 1;
        const LayerRect r = PlacementOf(*layer);
        if (layer->dirtyCount == 0) {
            layer->dirtyRects[0] = LayerRect{0, 0, r.right, r.bottom};
            layer->dirtyCount = 1;
        } else {
            Unite(layer->dirtyRects[0], r);
            ++layer->dirtyCount;
        }
        layer->dirtyUsed[0] = 1;
    }
}

int ComposeLayer(Engine& engine, int window, EngineNode* node, int nested) {
    Layer* folder = LayerOf(node);
    if (!folder || !folder->HasPixels()) return 0;
    // A window's root (nested 0) is flagged as having alpha; a folder composed inside another
    // (nested 1) is flagged as not having it.
    folder->hasAlpha = static_cast<uint8_t>(1 - nested);
    const int64_t maxX = folder->width - 1, maxY = folder->height - 1;
    // Slots are clamped in place: on a 640-wide buffer, left -20 becomes 0 and right 700 becomes
    // 639. Each slot then widens presentRect, which presentWhole sets once to the whole buffer.
    for (int j = 0; j < kDirtySlots; ++j) {
        if (!folder->dirtyUsed[j]) continue;
        LayerRect& area = folder->dirtyRects[j];
        area.left = std::clamp<int64_t>(area.left, 0, maxX);
        area.right = std::clamp<int64_t>(area.right, 0, maxX);
        area.top = std::clamp<int64_t>(area.top, 0, maxY);
        area.bottom = std::clamp<int64_t>(area.bottom, 0, maxY);
        Unite(folder->presentRect, area);
        if (folder->presentWhole) {
            folder->presentWhole = 0;
            folder->presentRect = LayerRect{0, 0, maxX, maxY};
        }

        // The search starts at the topmost child. Drawing begins at the first child that covers
        // the area opaquely, with nothing cleared; if none covers it, the area is zeroed and all
        // children are drawn.
        EngineNode* start = nullptr;
        for (EngineNode* child = node->lastChild; child; child = child->prevSibling) {
            const Layer* layer = LayerOf(child);
            if (layer && CoversOpaquely(*layer, area)) {
                start = child;
                break;
            }
        }
        if (!start) {
            const size_t bytes = static_cast<size_t>(area.right - area.left + 1) * 4;
            for (int64_t py = area.bottom; py >= area.top; --py) ZeroFillRow(folder->PixelAt(area.left, py), bytes);
            start = node->firstChild;
        }
        // Later siblings are drawn on top. A folder child is composed before it is drawn, and its
        // slots remain until ResetDirtyLists, so it is composed again for each slot here. Any
        // failure ends the whole composition with -1.
        for (EngineNode* child = start; child; child = child->nextSibling) {
            Layer* layer = LayerOf(child);
            if (!layer) continue;
            if (child->kind == 1 && ComposeLayer(engine, window, child, 1) != 0) return -1;
            if (DrawChild(engine, *folder, *layer, area) != 0) return -1;
        }
    }
    return 0;
}

// Called after composing: empties every slot and flag and puts presentRect back to the
// kEmptyRectLow/kEmptyRectHigh bounds. Children of folder nodes are reached even when the folder
// node has no layer.
void ResetDirtyLists(EngineNode* first) {
    for (EngineNode* node = first; node; node = node->nextSibling) {
        if (Layer* layer = LayerOf(node)) {
            layer->dirtyCount = 0;
            layer->needsCompose = 0;
            layer->dirtyUsed.fill(0);
            layer->presentRect = LayerRect{kEmptyRectLow, kEmptyRectLow, kEmptyRectHigh, kEmptyRectHigh};
        }
        if (node->kind == 1) ResetDirtyLists(node->firstChild);
    }
}

}  // namespace kavrin
