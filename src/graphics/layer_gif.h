// The GIF frames a layer keeps after loading an animated picture, and the frame it currently shows.
#pragma once

#include <utility>
#include <vector>

#include "graphics/image_decode.h"
#include "graphics/layer.h"

namespace kavrin {

struct LayerGifFrames : LayerAttachment {
    explicit LayerGifFrames(std::vector<GifFrame> list) : frames(std::move(list)) {}
    std::vector<GifFrame> frames;
};

// The layer's GIF frames, or null when its picture is not a GIF.
inline const std::vector<GifFrame>* GifFramesOf(const Layer& layer) {
    const auto* held = dynamic_cast<const LayerGifFrames*>(layer.gifFrames.get());
    return held ? &held->frames : nullptr;
}

// The frame record of the layer's frameIndex, or null (no GIF frames, or the index is out of range).
inline const GifFrame* CurrentGifFrame(const Layer& layer) {
    const auto* frames = GifFramesOf(layer);
    if (!frames || layer.frameIndex < 0 || static_cast<size_t>(layer.frameIndex) >= frames->size()) return nullptr;
    return &(*frames)[static_cast<size_t>(layer.frameIndex)];
}

}  // namespace kavrin
