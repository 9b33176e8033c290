#include "graphics/load_layer_image.h"

#include <algorithm>
#include <memory>

#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"
#include "formats/file_kind.h"
#include "graphics/image_decode.h"
#include "graphics/layer.h"
#include "graphics/layer_gif.h"
#include "graphics/layer_movie.h"
#include "graphics/layer_path.h"

namespace kavrin {

namespace {

// Names that end in one of these (or in another movie container's extension) are taken as they are; others are
// tried with the title's extension order.
bool HasPictureExtension(std::string_view name) {
    for (const char* ending : {".bmp", ".png", ".jpg", ".jpeg", ".jpe", ".gif", ".avi"})
        if (HasEnding(name, ending)) return true;
    return HasMovieExtension(name);
}

// The extension of a code of the title's picture order; null for codes that are skipped.
const char* OrderExtension(uint8_t code) {
    static const char* const kExtensions[] = {".bmp", ".png", ".jpg", ".gif", ".avi"};
    return code >= 1 && code <= 5 ? kExtensions[code - 1] : nullptr;
}

// True when the file exists in one of the places files are found. A name too long for the layer's file-name
// field is never found.
bool Exists(Engine& engine, std::string_view name) {
    if (name.size() > kLayerPathLimit) return false;
    FileInfo info;
    // -2 (a pack that holds the name cannot be opened) counts as found: the read then reports it.
    return LocateFile(engine, info, name) != 0;
}

// The layer no longer shows frames of an animation or a movie.
void ForgetFrames(Layer& layer) {
    layer.frameCount = 1;
    layer.frameIndex = 0;
    layer.gifFrames.reset();
    layer.movie.reset();
}

// A load is over: its pixels are the file's, and the time it took does not make the next frame late.
void FinishLoad(Engine& engine, Layer& layer, uint8_t kind) {
    layer.fileKind = kind;
    layer.pixelsChanged = 0;
    engine.graphics.pacer.referenceTime = engine.platform->Milliseconds();
}

int TakePicture(Engine& engine, Layer& layer, DecodedImage& image) {
    if (ResizeLayerBuffer(engine, layer, image.width, image.height) != 0) return -1;
    const size_t count = std::min(image.pixels.size(), static_cast<size_t>(image.width) * image.height);
    std::copy_n(image.pixels.begin(), count, layer.pixels.begin());
    layer.hasAlpha = image.hasAlpha ? 1 : 0;
    ForgetFrames(layer);
    if (!image.gifFrames.empty()) {
        layer.frameCount = static_cast<int32_t>(image.gifFrames.size());
        layer.gifFrames = std::make_unique<LayerGifFrames>(std::move(image.gifFrames));
    }
    return 0;
}

}  // namespace

std::string NormalisePictureName(std::string_view name) {
    std::string_view text = name;
    if (text.substr(0, 2) == ":/")
        text.remove_prefix(2);
    else if (!text.empty() && (text[0] == ':' || text[0] == '/'))
        text.remove_prefix(1);
    std::string result;
    size_t start = 0;
    while (start < text.size()) {
        const size_t slash = dbcs::FindFirst(text, '/', start);
        const bool hasSlash = slash != std::string_view::npos;
        const size_t end = hasSlash ? slash : text.size();
        const std::string_view component = text.substr(start, end - start);
        if (hasSlash && component == ".") {
            // dropped
        } else if (hasSlash && component == "..") {
            if (!result.empty()) {
                std::string_view kept(result);
                kept.remove_suffix(1);
                const size_t previous = dbcs::FindLast(kept, '/');
                result.resize(previous == std::string_view::npos ? 0 : previous + 1);
            }
        } else {
            result.append(component);
            if (hasSlash) result += '/';
        }
        start = hasSlash ? end + 1 : end;
    }
    return dbcs::NormalisePath(result);
}

int LoadLayerImage(Engine& engine, Layer& layer, std::string_view name) {
    if (name.empty()) {
        if (ResizeLayerBuffer(engine, layer, 1, 1) != 0) return -1;
        layer.pixels[0] = BgraPixel(0, 0, 0, 255);
        layer.fileName.clear();
        layer.hasAlpha = 0;
        ForgetFrames(layer);
        FinishLoad(engine, layer, 0);
        return 0;
    }

    const std::string normal = NormalisePictureName(name);
    std::string located;
    if (HasPictureExtension(normal)) {
        if (Exists(engine, normal)) located = normal;
    } else {
        for (size_t i = 0; i < 5 && located.empty(); ++i) {
            const char* extension = OrderExtension(engine.config.pictureOrder[i]);
            if (extension && Exists(engine, normal + extension)) located = normal + extension;
        }
    }
    if (located.empty()) {
        ReportErrorAt(engine, 100100, ErrorLevel::Command, {normal});
        return -1;
    }
    if (located == layer.fileName && layer.pixelsChanged == 0) return 0;

    layer.hasAlpha = 0;
    layer.fileName = located;
    // Until this load succeeds the pixels are not the named file's: the same name loads again next time.
    layer.pixelsChanged = 1;
    FileInfo info;
    if (ReadWholeFile(engine, info, located, true) != 0) return -1;
    // Packs and the preload table record a kind; files on disk and the compiler's files are known by their name.
    uint8_t kind = info.fileKind != kKindUnknown ? info.fileKind : FileKindByName(located);
    // Other movie containers have no kind of their own (packs record them as unknown); as layers they are movies.
    if (kind == kKindUnknown && HasMovieExtension(located)) kind = kKindAvi;
    if (kind == kKindAvi) {
        if (OpenLayerMovie(engine, layer, std::move(info.fileData), located) != 0) {
            ReportErrorAt(engine, 100216, ErrorLevel::Command, {located});
            return -1;
        }
        FinishLoad(engine, layer, kind);
        return 0;
    }
    DecodedImage image;
    if (DecodePicture(engine, kind, info.fileData, located, image) != 0) return -1;
    info.fileData = {};
    if (TakePicture(engine, layer, image) != 0) return -1;
    FinishLoad(engine, layer, kind);
    return 0;
}

}  // namespace kavrin
