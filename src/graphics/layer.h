// Layers: the records of the layer tree, their pixel buffers, and finding, ordering, creating and
// destroying them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/node.h"

namespace kavrin {

struct Engine;

// Inclusive rectangle in a layer's own pixel coordinates, y downwards.
struct LayerRect {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
};

inline constexpr int kDirtySlots = 16;
inline constexpr int64_t kEmptyRectLow = 999999999;
inline constexpr int64_t kEmptyRectHigh = -999999999;

// Something a decoder keeps with a layer (GIF frames, an open movie); released with the layer.
struct LayerAttachment {
    virtual ~LayerAttachment() = default;
};

struct Layer : NodePayload {
    EngineNode* node = nullptr;
    uint8_t isWindowRoot = 0;
    uint8_t isTextTarget = 0;
    int32_t dirtyCount = 0;
    LayerRect presentRect{kEmptyRectLow, kEmptyRectLow, kEmptyRectHigh, kEmptyRectHigh};
    std::array<LayerRect, kDirtySlots> dirtyRects{};
    std::array<uint8_t, kDirtySlots> dirtyUsed{};
    uint8_t presentWhole = 0;
    std::string maskName;
    int64_t x = 0, y = 0;
    int32_t width = 1, height = 1;
    int16_t opacity = 256;
    int16_t maskLevel = 256;
    int16_t maskSoftness = 0;
    uint8_t hasAlpha = 0;
    uint8_t blendMode = 0;
    uint8_t visible = 1;
    int32_t frameIndex = 0;
    int32_t frameCount = 1;
    uint8_t bitsPerPixel = 32;
    // Blue, green, red, alpha per pixel, straight alpha, rows bottom-up, stride width * 4. Holds
    // (height + 1) * width * 4 + 4 bytes, of which the first width * height * 4 are pixels; empty = no buffer.
    std::vector<uint32_t> pixels;
    std::string fileName;
    uint8_t fileKind = 0;
    uint8_t pixelsChanged = 0;
    uint8_t needsCompose = 0;
    std::unique_ptr<LayerAttachment> gifFrames;
    std::unique_ptr<LayerAttachment> movie;

    bool HasPixels() const { return !pixels.empty(); }
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(pixels.data()); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(pixels.data()); }
    // The pixel at (px, py), py counted from the top.
    uint8_t* PixelAt(int64_t px, int64_t py) {
        return Bytes() + ((static_cast<int64_t>(height) - 1 - py) * width + px) * 4;
    }
    const uint8_t* PixelAt(int64_t px, int64_t py) const {
        return Bytes() + ((static_cast<int64_t>(height) - 1 - py) * width + px) * 4;
    }
};

inline Layer* LayerOf(const EngineNode* node) { return node ? node->As<Layer>() : nullptr; }

// A fresh record with the defaults, linked to the node both ways; null (error 100010) when out of memory.
Layer* CreateLayerRecord(Engine& engine, EngineNode* node);
// An image layer at a resolved path with a fresh record and no pixels yet; null on failure.
EngineNode* CreateImageLayer(Engine& engine, std::string_view path, int64_t orderKey);
// A folder layer at a resolved path, cleared to black with alpha 0 and wholly dirty; null on failure.
EngineNode* CreateFolderLayer(Engine& engine, std::string_view path, int32_t width, int32_t height, int64_t orderKey);
// A new zeroed buffer of the given size (the old content is gone); -1 (error 104030) when it cannot be had.
int ResizeLayerBuffer(Engine& engine, Layer& layer, int32_t width, int32_t height);
// kindFilter: 0 image layers only, 1 folder layers only, anything else either kind.
EngineNode* FindLayer(Engine& engine, std::string_view path, int kindFilter);
// As FindLayer, but a missing folder on the way is no error: simply none.
EngineNode* FindLayerQuietly(Engine& engine, std::string_view path, int kindFilter);
// Moves the node among its siblings to its place for the new key; true when the key changed.
bool SetLayerOrder(EngineNode* node, int64_t orderKey);
// Unlinks and frees a layer and everything below it, releasing window roots and the text target.
void DestroyLayer(Engine& engine, EngineNode* node);
void DestroyFolderContents(Engine& engine, EngineNode* node);

// The layer root with its full-window record and the screen layer "W0", presented in window 0.
void CreateScreenLayer(Engine& engine);

}  // namespace kavrin
