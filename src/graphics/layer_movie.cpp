#include "graphics/layer_movie.h"

#include <algorithm>
#include <limits>
#include <new>

#include "core/engine.h"
#include "core/error.h"
#include "formats/file_kind.h"
#include "graphics/compose.h"

namespace kavrin {

namespace {

void ReleaseSurface(MovieResources& resources) { std::vector<uint32_t>().swap(resources.surface.pixels); }

// The decoder's reason for refusing a movie as the layer's error, reported before the caller's 100216. A file
// that is no movie at all has no reason of its own.
void ReportOpenError(Engine& engine, MovieError error, const std::string& name) {
    switch (error) {
    case MovieError::None:
    case MovieError::OpenFailed: break;
    case MovieError::NoVideoStream: ReportErrorAt(engine, 104010, ErrorLevel::Command, {name}); break;
    case MovieError::NoStreamInfo: ReportErrorAt(engine, 100140, ErrorLevel::Command); break;
    case MovieError::NoFrames: ReportErrorAt(engine, 100150, ErrorLevel::Command); break;
    case MovieError::TooLarge: ReportErrorAt(engine, 100091, ErrorLevel::Command, {name}); break;
    case MovieError::DecoderFailed: ReportErrorAt(engine, 100130, ErrorLevel::Command); break;
    case MovieError::NoConverter: ReportErrorAt(engine, 100120, ErrorLevel::Command); break;
    case MovieError::NoMemory: ReportErrorAt(engine, 100010, ErrorLevel::Ends); break;
    }
}

// The surface's picture (the movie's size) into the layer's buffer; scaled by nearest pixels when a command gave
// the layer another size.
void CopyToLayer(const MovieFrame& surface, int movieWidth, int movieHeight, Layer& layer) {
    const size_t count = static_cast<size_t>(layer.width) * layer.height;
    if (surface.pixels.size() != static_cast<size_t>(movieWidth) * movieHeight || layer.pixels.size() < count) return;
    if (layer.width == movieWidth && layer.height == movieHeight) {
        std::copy_n(surface.pixels.begin(), count, layer.pixels.begin());
        return;
    }
    for (int32_t y = 0; y < layer.height; ++y) {
        const auto sourceRow = static_cast<size_t>(static_cast<int64_t>(y) * movieHeight / layer.height);
        const uint32_t* source = surface.pixels.data() + sourceRow * movieWidth;
        uint32_t* target = layer.pixels.data() + static_cast<size_t>(y) * layer.width;
        for (int32_t x = 0; x < layer.width; ++x)
            target[x] = source[static_cast<int64_t>(x) * movieWidth / layer.width];
    }
}

}  // namespace

LayerMovie::LayerMovie(std::unique_ptr<MovieDecoder> movie, std::shared_ptr<MovieResources> shared)
    : decoder(std::move(movie)), resources(std::move(shared)) {
    ++resources->useCount;
}

LayerMovie::~LayerMovie() {
    // The last movie layer gone, nobody needs the surface until a movie is opened again.
    if (--resources->useCount == 0) ReleaseSurface(*resources);
}

bool HasMovieExtension(std::string_view name) {
    for (const char* ending : {".mp4", ".m4v", ".mov", ".mkv", ".webm", ".mpg", ".mpeg", ".ogv", ".wmv", ".flv"})
        if (HasEnding(name, ending)) return true;
    return false;
}

int OpenLayerMovie(Engine& engine, Layer& layer, std::vector<uint8_t> bytes, const std::string& name) {
    MovieError error = MovieError::None;
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::OpenMemory(std::move(bytes), error);
    if (!decoder) {
        ReportOpenError(engine, error, name);
        return -1;
    }
    const MovieInfo info = decoder->Info();
    std::shared_ptr<MovieResources>& shared = engine.graphics.movies;
    try {
        if (!shared) shared = std::make_shared<MovieResources>();
        // Frame 0 is drawn into the surface at once: a movie whose first frame cannot be had is refused here,
        // before the layer changes.
        shared->surface.pixels.reserve(static_cast<size_t>(info.width) * info.height);
    } catch (const std::bad_alloc&) {
        ReportOpenError(engine, MovieError::NoMemory, name);
        return -1;
    }
    error = decoder->DecodeFrame(0, shared->surface);
    if (error != MovieError::None) {
        // A movie that cannot give its first frame was never opened: nothing shared changes for it.
        ReportOpenError(engine, error == MovieError::NoMemory ? error : MovieError::DecoderFailed, name);
        if (shared->useCount == 0) ReleaseSurface(*shared);
        return -1;
    }
    auto held = std::make_unique<LayerMovie>(std::move(decoder), shared);
    if (ResizeLayerBuffer(engine, layer, info.width, info.height) != 0) return -1;
    // The layer shows frame 0 from the start, as a picture would, rather than an empty buffer.
    CopyToLayer(shared->surface, info.width, info.height, layer);
    layer.gifFrames.reset();
    layer.movie = std::move(held);  // the layer's previous movie, if any, is let go only now
    layer.frameIndex = 0;
    layer.frameCount = static_cast<int32_t>(std::min<int64_t>(info.frameCount, std::numeric_limits<int32_t>::max()));
    return 0;
}

int ShowMovieFrame(Engine& engine, Layer& layer) {
    (void)engine;
    LayerMovie* movie = MovieOf(layer);
    if (!movie || !layer.HasPixels()) return -1;
    const MovieInfo& info = movie->decoder->Info();
    MovieFrame& surface = movie->resources->surface;
    if (movie->decoder->DecodeFrame(layer.frameIndex, surface) != MovieError::None) return -1;
    CopyToLayer(surface, info.width, info.height, layer);
    MarkDirty(layer.node);
    return 0;
}

void ReleaseMovieResources(Engine& engine) {
    if (engine.graphics.movies) ReleaseSurface(*engine.graphics.movies);
    engine.graphics.movies.reset();
}

}  // namespace kavrin
