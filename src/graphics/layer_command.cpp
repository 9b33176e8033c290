#include "graphics/layer_command.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"
#include "formats/file_kind.h"
#include "graphics/compose.h"
#include "graphics/gif_decoder.h"
#include "graphics/image_decode.h"
#include "graphics/layer.h"
#include "graphics/layer_gif.h"
#include "graphics/layer_movie.h"
#include "graphics/layer_naming.h"
#include "graphics/layer_operators.h"
#include "graphics/layer_path.h"
#include "graphics/load_layer_image.h"
#include "script/arguments.h"

namespace kavrin {

namespace {

// Argument ids of LAYER.
enum : int {
    kName = 0,
    kNo = 1,
    kShow = 2,
    kOpacity = 3,
    kX = 4,
    kY = 5,
    kWidth = 6,
    kHeight = 7,
    kOrder = 8,
    kFile = 9,
    kAlphaName = 10,
    kAlphaNo = 11,
    kMaskLevel = 13,
    kMaskName = 14,
    kMaskNo = 15,
    kMaskSoft = 16,
    kBlend = 17,
    kFrame = 18,
};

const char kAlphaSizeMessage[] = "レイヤ画像とマスクレイヤ画像のサイズが異なります。";

// A value for a 16-bit field: kept as given where it fits, else the nearest 16-bit value.
int16_t Field16(int64_t value) {
    return static_cast<int16_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// A size argument; values that are no usable size become 0, which the buffer allocation refuses.
int32_t Side(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

// The blue bytes of the alpha layer become this layer's alpha. 1 applied, 0 nothing to apply (no such layer),
// -1 failure: a path error, or layers of different sizes (a message box, and the engine stops).
int ApplyAlphaLayer(Engine& engine, Layer& layer) {
    ResolvedLayerPath source;
    if (ResolveLayerArguments(engine, kAlphaName, kAlphaNo, source) != 0) return -1;
    const Layer* alpha = LayerOf(FindLayerQuietly(engine, source.path, 0));
    if (!alpha) return 0;
    if (alpha->width != layer.width || alpha->height != layer.height) {
        engine.platform->ShowMessageBox(-1, kAlphaSizeMessage, "", platform::MessageBoxButtons::Ok,
                                        platform::MessageBoxIcon::None);
        engine.run.quitRequested = true;
        return -1;
    }
    if (!alpha->HasPixels() || !layer.HasPixels()) return 0;
    const size_t count = static_cast<size_t>(layer.width) * static_cast<size_t>(layer.height);
    const uint8_t* from = alpha->Bytes();
    uint8_t* to = layer.Bytes();
    for (size_t i = 0; i < count; ++i) to[4 * i + 3] = from[4 * i];
    // Not a filter: the same file named again keeps these pixels, alpha and all, and is not read again.
    layer.hasAlpha = 1;
    return 1;
}

// A folder layer takes a new size: cleared, wholly dirty and composed again at once.
int ResizeFolder(Engine& engine, EngineNode* node, int32_t width, int32_t height) {
    Layer& layer = *LayerOf(node);
    MarkWholeDirty(node);
    if (ResizeLayerBuffer(engine, layer, width, height) != 0) return -1;
    layer.presentWhole = 1;
    layer.dirtyUsed.fill(0);
    layer.dirtyRects[0] = LayerRect{0, 0, width - 1, height - 1};
    layer.dirtyUsed[0] = 1;
    layer.dirtyCount = 1;
    MarkWholeDirty(node);
    return ComposeLayer(engine, 0, node, 1);
}

// The picture of an image layer is cut or extended to a new size: its top-left part is kept, new pixels are
// opaque black.
int CutPicture(Engine& engine, Layer& layer, int32_t width, int32_t height) {
    Layer fresh;
    if (ResizeLayerBuffer(engine, fresh, width, height) != 0) return -1;
    std::fill_n(fresh.pixels.begin(), static_cast<size_t>(width) * height, BgraPixel(0, 0, 0, 255));
    if (layer.HasPixels()) {
        const int32_t columns = std::min(width, layer.width), rows = std::min(height, layer.height);
        for (int32_t py = 0; py < rows; ++py)
            std::copy_n(layer.PixelAt(0, py), static_cast<size_t>(columns) * 4, fresh.PixelAt(0, py));
    }
    layer.pixels.swap(fresh.pixels);
    layer.width = width;
    layer.height = height;
    return 0;
}

// Stores value in field and notes a change when it differs.
template <typename T>
void StoreIfChanged(T& field, T value, bool& changed) {
    if (value == field) return;
    field = std::move(value);
    changed = true;
}

}  // namespace

int HandleLayer(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    ResolvedLayerPath target;
    if (ResolveLayerArguments(engine, kName, kNo, target) != 0) return -1;
    // A folder missing on the way is reported by the lookup itself.
    const int reportsBefore = engine.errors.reportCount;
    EngineNode* node = FindLayer(engine, target.path, target.isFolder ? 1 : 0);
    if (!node && engine.errors.reportCount != reportsBefore) return -1;

    const bool hasFile = ArgGiven(engine, kFile);
    const bool hasWidth = ArgGiven(engine, kWidth), hasHeight = ArgGiven(engine, kHeight);
    bool changed = false;
    std::optional<int64_t> key;
    if (ArgGiven(engine, kNo)) key = ArgInteger(engine, kNo);
    if (ArgGiven(engine, kOrder)) {
        key = OrderOperator(node ? node->orderKey : 1, ArgOperator(engine, kOrder), ArgInteger(engine, kOrder));
        if (node && SetLayerOrder(node, *key)) changed = true;
    }

    if (!node) {
        if (target.isFolder) {
            if (hasFile) {
                ReportErrorAt(engine, 101280, ErrorLevel::Command, {target.path});
                return -1;
            }
            if (!key) {
                ReportErrorAt(engine, 100240, ErrorLevel::Command, {target.path});
                return -1;
            }
            if (!hasWidth || !hasHeight) {
                ReportErrorAt(engine, 100241, ErrorLevel::Command, {target.path});
                return -1;
            }
            node = CreateFolderLayer(engine, target.path, Side(ArgInteger(engine, kWidth)),
                                     Side(ArgInteger(engine, kHeight)), static_cast<int32_t>(*key));
        } else {
            if (!hasFile) {
                // Option byte 0 at 0 lets scripts change layers that may not exist without an error.
                if (engine.commandOptions[0] == 0) return 0;
                ReportErrorAt(engine, 101230, ErrorLevel::Command, {target.path});
                return -1;
            }
            if (!key) {
                ReportErrorAt(engine, 100240, ErrorLevel::Command, {target.path});
                return -1;
            }
            node = CreateImageLayer(engine, target.path, *key);
        }
        if (!node) return -1;
    }
    Layer& layer = *LayerOf(node);
    const bool isFolder = node->kind == 1;
    // A command that fails part-way still shows what it changed before.
    auto fail = [&] {
        if (changed) MarkDirty(node);
        return -1;
    };

    if (hasFile) {
        if (isFolder) {
            ReportErrorAt(engine, 101280, ErrorLevel::Command, {target.path});
            return fail();
        }
        MarkDirty(node);
        changed = true;
        if (LoadLayerImage(engine, layer, ArgText(engine, kFile)) != 0) {
            engine.run.quitRequested = true;
            return fail();
        }
    }

    if (ArgGiven(engine, kAlphaName)) {
        const int applied = ApplyAlphaLayer(engine, layer);
        if (applied < 0) return fail();
        if (applied > 0) changed = true;
    }

    if (ArgGiven(engine, kMaskName) || ArgGiven(engine, kMaskNo)) {
        std::string mask(ArgText(engine, kMaskName));
        if (ArgGiven(engine, kMaskNo)) mask += "." + std::to_string(ArgInteger(engine, kMaskNo));
        mask.resize(dbcs::CutLength(mask, kLayerPathLimit));
        StoreIfChanged(layer.maskName, std::move(mask), changed);
    }

    if (ArgGiven(engine, kShow)) {
        const auto visible = static_cast<uint8_t>(ArgInteger(engine, kShow));
        StoreIfChanged(layer.visible, visible, changed);
    }

    if (ArgGiven(engine, kOpacity)) {
        const int16_t opacity =
            Field16(ClampedOperator(layer.opacity, ArgOperator(engine, kOpacity), ArgInteger(engine, kOpacity)));
        StoreIfChanged(layer.opacity, opacity, changed);
    }

    int64_t x = layer.x, y = layer.y;
    if (ArgGiven(engine, kX))
        x = static_cast<int32_t>(PlainOperator(layer.x, ArgOperator(engine, kX), ArgInteger(engine, kX)));
    if (ArgGiven(engine, kY))
        y = static_cast<int32_t>(PlainOperator(layer.y, ArgOperator(engine, kY), ArgInteger(engine, kY)));
    if (x != layer.x || y != layer.y) {
        // The area it leaves; the area it comes to is marked at the end.
        if (isFolder)
            MarkWholeDirty(node);
        else
            MarkDirty(node);
        layer.x = x;
        layer.y = y;
        changed = true;
    }

    if (isFolder) {
        if (hasWidth && ResizeFolder(engine, node, Side(ArgInteger(engine, kWidth)), layer.height) != 0) return fail();
        if (hasHeight && ResizeFolder(engine, node, layer.width, Side(ArgInteger(engine, kHeight))) != 0) return fail();
    } else if (hasWidth || hasHeight) {
        if (!hasFile) {
            ReportErrorAt(engine, 100244, ErrorLevel::Command);
            return fail();
        }
        if (!hasWidth || !hasHeight) {
            ReportErrorAt(engine, 100243, ErrorLevel::Command);
            return fail();
        }
        if (CutPicture(engine, layer, Side(ArgInteger(engine, kWidth)), Side(ArgInteger(engine, kHeight))) != 0)
            return fail();
        MarkDirty(node);
    }

    if (ArgGiven(engine, kMaskLevel)) {
        const int16_t level =
            Field16(ClampedOperator(layer.maskLevel, ArgOperator(engine, kMaskLevel), ArgInteger(engine, kMaskLevel)));
        StoreIfChanged(layer.maskLevel, level, changed);
    }
    if (ArgGiven(engine, kMaskSoft)) {
        const int16_t softness = Field16(ArgInteger(engine, kMaskSoft));
        StoreIfChanged(layer.maskSoftness, softness, changed);
    }
    if (ArgGiven(engine, kBlend)) {
        const auto mode = static_cast<uint8_t>(ArgInteger(engine, kBlend));
        StoreIfChanged(layer.blendMode, mode, changed);
    }

    if (ArgGiven(engine, kFrame)) {
        const int64_t frame = PlainOperator(layer.frameIndex, ArgOperator(engine, kFrame), ArgInteger(engine, kFrame));
        const int32_t previous = layer.frameIndex;
        layer.frameIndex = static_cast<int32_t>(frame);
        if (frame < 0 || frame >= layer.frameCount) {
            ReportErrorAt(engine, 100160, ErrorLevel::Command, {frame, layer.frameCount - 1});
            return fail();
        }
        if (layer.frameIndex != previous) changed = true;
        if (layer.fileKind == kKindAvi) {
            // Showing a movie frame always counts, even the one already shown. A frame the decoder cannot give
            // leaves the last one on the layer.
            ShowMovieFrame(engine, layer);
            changed = true;
        } else if (layer.fileKind == kKindGif && layer.HasPixels()) {
            if (const GifFrame* shown = CurrentGifFrame(layer)) {
                ShowGifFrame(*shown, layer.width, layer.height,
                             std::span<uint32_t>(layer.pixels.data(), static_cast<size_t>(layer.width) * layer.height));
                changed = true;
            }
        }
    }

    if (changed) MarkDirty(node);
    return 0;
}

int HandleLayerDel(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    ResolvedLayerPath target;
    if (ResolveLayerArguments(engine, 0, 1, target) != 0) return -1;
    // A missing layer, also one below a missing folder, is no error.
    EngineNode* node = FindLayerQuietly(engine, target.path, target.isFolder ? 1 : 0);
    if (!node) return 0;
    MarkDirty(node);
    DestroyLayer(engine, node);
    return 0;
}

}  // namespace kavrin
