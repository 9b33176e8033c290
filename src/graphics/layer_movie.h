// Movie layers: a layer that shows frames of a movie. Each movie layer owns its decoder; all of them share one
// conversion surface that frames are decoded into before they are copied into the layer's buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/layer.h"
#include "graphics/movie_decoder.h"

namespace kavrin {

struct Engine;

// What all movie layers share. The surface is sized for the largest movie opened while movie layers exist (a
// later, larger movie enlarges it) and released when the last movie layer lets go of its movie, and at shut-down.
struct MovieResources {
    int useCount = 0;  // movie layers holding a movie
    MovieFrame surface;
};

// A layer's open movie.
struct LayerMovie : LayerAttachment {
    LayerMovie(std::unique_ptr<MovieDecoder> movie, std::shared_ptr<MovieResources> shared);
    ~LayerMovie() override;
    std::unique_ptr<MovieDecoder> decoder;
    std::shared_ptr<MovieResources> resources;
};

inline LayerMovie* MovieOf(Layer& layer) { return dynamic_cast<LayerMovie*>(layer.movie.get()); }

// True for names that end in a movie container's extension other than ".avi" (".mp4", ".webm", ...): such files
// load into layers as movies although their file kind is unknown.
bool HasMovieExtension(std::string_view name);

// Opens the movie image `bytes` (the file `name`) for the layer: size and frame count from its video stream,
// frame 0 shown. On failure the decoder's reason is reported (104010, 100140, 100150, 100091, 100130, 100120,
// 100010) and the layer keeps its pixels and its previous movie, if any; the caller adds 100216.
int OpenLayerMovie(Engine& engine, Layer& layer, std::vector<uint8_t> bytes, const std::string& name);

// Shows the layer's frame `frameIndex` (decoded into the shared surface, copied into the layer's buffer, scaled
// when the layer's size is not the movie's) and marks the layer dirty. A frame that cannot be decoded leaves the
// last frame shown; -1 then, 0 when shown.
int ShowMovieFrame(Engine& engine, Layer& layer);

// Frees the shared surface; movie layers that still exist keep working and get a fresh one. Called at shut-down.
void ReleaseMovieResources(Engine& engine);

}  // namespace kavrin
