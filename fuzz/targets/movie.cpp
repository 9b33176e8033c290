// Movies: a whole-file image opened as packs hand movies over, its first frames decoded, a seek to the end and
// back, a little of its sound, and a rewind.
#include <algorithm>
#include <vector>

#include "fuzz_target.h"
#include "graphics/movie_decoder.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(movie) {
    MovieError error = MovieError::None;
    MovieOptions options;
    options.threads = 1;  // one thread: the same input decodes the same way every time
    auto movie = MovieDecoder::OpenMemory(std::vector<uint8_t>(data, data + size), error, options);
    if (!movie) return 0;
    const MovieInfo& info = movie->Info();
    // Pictures up to 8192 x 8192 are valid, but clearing and converting 256 MB per frame would leave no time for
    // other inputs: large ones are only opened.
    if (static_cast<int64_t>(info.width) * info.height > 512 * 512) return 0;
    MovieFrame frame;
    const int64_t first = std::min<int64_t>(info.frameCount, 3);
    for (int64_t i = 0; i < first; ++i) movie->DecodeFrame(i, frame);
    if (info.frameCount > 3) {
        movie->DecodeFrame(info.frameCount - 1, frame);
        movie->DecodeFrame(1, frame);
    }
    movie->NextFrame(frame, error);
    MovieSound sound;
    for (int i = 0; i < 4 && movie->NextSound(22050, sound, error); ++i) {
    }
    movie->Rewind();
    movie->NextFrame(frame, error);
    movie->NextSound(44100, sound, error);
    return 0;
}
