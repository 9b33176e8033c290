// Loading a picture file named by a script into a layer: finding the file (with the title's extension order
// when the name has no picture extension), decoding it and taking its pixels, size and GIF frames, or opening it
// as a movie (layer_movie.h).
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

struct Engine;
struct Layer;

// The file-name form of a script's picture name: "." and ".." components resolved, a leading ":", ":/" or "/"
// dropped, ASCII capitals to small letters and "/" to "\" (second bytes of two-byte characters untouched).
std::string NormalisePictureName(std::string_view name);

// Fills the layer from the picture `name`. An empty name makes it one opaque black pixel. Loading the file the
// layer already shows, with pixels no command altered since, does nothing. 0 on success; -1 after a reported
// failure (100100 nothing found, the decoders' errors; for movies the decoder's reason, then 100216).
int LoadLayerImage(Engine& engine, Layer& layer, std::string_view name);

}  // namespace kavrin
