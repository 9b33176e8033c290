#include "graphics/layer_get_command.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "core/engine.h"
#include "core/error.h"
#include "graphics/layer.h"
#include "graphics/layer_gif.h"
#include "graphics/layer_naming.h"
#include "script/arguments.h"
#include "script/variables.h"

namespace kavrin {

namespace {

enum Slot : int {
    kName = 0,
    kNo = 1,
    kExist = 2,
    kShow = 3,
    kOpacity = 4,
    kX = 5,
    kY = 6,
    kOrder = 7,
    kMaskLevel = 9,
    kMaskName = 10,
    kMaskSoft = 11,
    kBlend = 12,
    kFrame = 13,
    kFrames = 14,
    kWidth = 15,
    kHeight = 16,
    kLoop = 17,
    kDelay = 18,
    kPointColor = 19,
    kPointAlpha = 20,
    kPointArgb = 21,
    kPixelColor = 22,
    kBounds = 23,
    kVar = 24,
    kPx = 25,
    kPy = 26
};

// When several queries are given, the first of this list is answered.
constexpr int kQueryOrder[] = {kExist, kShow,  kOpacity,    kMaskName,   kMaskLevel, kMaskSoft,   kX,
                               kY,     kOrder, kBlend,      kFrame,      kFrames,    kWidth,      kHeight,
                               kLoop,  kDelay, kPointColor, kPointAlpha, kPointArgb, kPixelColor, kBounds};

uint8_t TypeOf(const Engine& engine, const VariableReference& out) {
    const Variable* v = FindVariable(engine, out.number);
    return v ? v->type : static_cast<uint8_t>(kTypeNone);
}

// A missing layer leaves 0, 0.0 or the empty text, whatever was asked.
void ClearOutput(Engine& engine, const VariableReference& out) {
    const uint8_t type = TypeOf(engine, out);
    if (type == kTypeString)
        SetString(engine, out.number, out.offset, "");
    else if (type == kTypeInteger || type == kTypeReal)
        SetInteger(engine, out.number, out.offset, 0);
}

// The layer's pixel at (px, py), py from the top; null outside the layer or without a pixel buffer.
const uint8_t* PixelInside(const Layer& layer, int64_t px, int64_t py) {
    if (px < 0 || py < 0 || px >= layer.width || py >= layer.height) return nullptr;
    if (layer.pixels.size() < static_cast<size_t>(layer.width) * static_cast<size_t>(layer.height)) return nullptr;
    return layer.PixelAt(px, py);
}

int64_t ColourOf(const uint8_t* pixel) { return pixel[0] + pixel[1] * 256 + pixel[2] * 65536; }

// The layer's pixel under a point of window 0 (the mouse unless px and py say otherwise), or null when the
// point lies outside the client area or outside the part of the layer its ancestors leave visible.
const uint8_t* PixelUnderWindowPoint(Engine& engine, const EngineNode& node, const Layer& layer) {
    const WindowRecord& window = engine.windows[0];
    const int64_t x = ArgGiven(engine, kPx) ? ArgInteger(engine, kPx) : window.mouseX;
    const int64_t y = ArgGiven(engine, kPy) ? ArgInteger(engine, kPy) : window.mouseY;
    if (x < 0 || y < 0 || x >= window.width || y >= window.height) return nullptr;
    int64_t left = 0, top = 0, right = static_cast<int64_t>(layer.width) - 1,
            bottom = static_cast<int64_t>(layer.height) - 1;
    int64_t originX = 0, originY = 0;  // the layer's own top-left corner in window coordinates
    for (const EngineNode* step = &node; step && step != &engine.layerRoot; step = step->parent) {
        const Layer* at = LayerOf(step);
        if (!at) return nullptr;
        left = std::max<int64_t>(left + at->x, 0);
        top = std::max<int64_t>(top + at->y, 0);
        right += at->x;
        bottom += at->y;
        originX += at->x;
        originY += at->y;
        if (const Layer* parent = LayerOf(step->parent)) {
            right = std::min<int64_t>(right, static_cast<int64_t>(parent->width) - 1);
            bottom = std::min<int64_t>(bottom, static_cast<int64_t>(parent->height) - 1);
        }
    }
    if (x < left || x > right || y < top || y > bottom) return nullptr;
    // Counted from the layer's own corner, so that a layer cut off at the left or top still answers with the
    // pixel that is shown at the point.
    return PixelInside(layer, x - originX, y - originY);
}

// Edge of the area whose alpha is not 0: 1 top row, 2 bottom row, 3 left column, 4 right column.
int64_t AlphaBound(const Layer& layer, int64_t selector) {
    if (selector < 1 || selector > 4) return 0;
    if (!PixelInside(layer, 0, 0)) return -1;
    int64_t top = -1, bottom = -1, left = -1, right = -1;
    for (int64_t py = 0; py < layer.height; ++py) {
        for (int64_t px = 0; px < layer.width; ++px) {
            if (layer.PixelAt(px, py)[3] == 0) continue;
            if (top < 0) top = py;
            bottom = py;
            if (left < 0 || px < left) left = px;
            right = std::max(right, px);
        }
    }
    const int64_t edges[] = {top, bottom, left, right};
    return edges[selector - 1];
}

}  // namespace

int HandleLayerGet(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    ResolvedLayerPath path;
    if (ResolveLayerArguments(engine, kName, kNo, path) != 0) return -1;
    const VariableReference out = ArgReference(engine, kVar);
    EngineNode* node = FindLayer(engine, path.path, path.isFolder ? 1 : 0);
    const Layer* layer = LayerOf(node);
    if (!ArgGiven(engine, kVar)) return 0;  // nowhere to answer
    if (!layer) {
        ClearOutput(engine, out);
        return 0;
    }
    const int* query =
        std::find_if(std::begin(kQueryOrder), std::end(kQueryOrder), [&](int id) { return ArgGiven(engine, id); });
    if (query == std::end(kQueryOrder)) return 0;
    const GifFrame* gif = CurrentGifFrame(*layer);
    int64_t value = 0;
    switch (*query) {
    case kExist: value = 1; break;
    case kShow: value = layer->visible; break;
    case kOpacity: value = layer->opacity; break;
    case kMaskName: return StoreCommandText(engine, out, layer->maskName);
    case kMaskLevel: value = layer->maskLevel; break;
    case kMaskSoft: value = layer->maskSoftness; break;
    case kX: value = layer->x; break;
    case kY: value = layer->y; break;
    case kOrder: value = node->orderKey; break;
    case kBlend: value = layer->blendMode; break;
    case kFrame: value = layer->frameIndex; break;
    case kFrames: value = layer->frameCount; break;
    case kWidth: value = layer->width; break;
    case kHeight: value = layer->height; break;
    case kLoop: value = gif ? gif->loopCount : 0; break;
    case kDelay: value = gif ? gif->delay : 0; break;
    case kPointColor:
    case kPointAlpha:
    case kPointArgb: {
        const uint8_t* pixel = PixelUnderWindowPoint(engine, *node, *layer);
        if (!pixel)
            value = -1;
        else if (*query == kPointColor)
            value = ColourOf(pixel);
        else if (*query == kPointAlpha)
            value = pixel[3];
        else
            value =
                static_cast<int32_t>(static_cast<uint32_t>(ColourOf(pixel)) | static_cast<uint32_t>(pixel[3]) << 24);
        break;
    }
    case kPixelColor: {
        if (!ArgGiven(engine, kPx) || !ArgGiven(engine, kPy)) {
            ReportErrorAt(engine, 101295, ErrorLevel::Command);
            return -1;
        }
        const uint8_t* pixel = PixelInside(*layer, ArgInteger(engine, kPx), ArgInteger(engine, kPy));
        value = pixel ? ColourOf(pixel) : -1;
        break;
    }
    case kBounds: value = AlphaBound(*layer, ArgGiven(engine, kPx) ? ArgInteger(engine, kPx) : 0); break;
    default: break;
    }
    return StoreCommandNumber(engine, out, value);
}

}  // namespace kavrin
