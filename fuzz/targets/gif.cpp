// GIF pictures: the whole file decoded from memory, then every frame drawn in turn as an animated layer shows it.
#include <vector>

#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "graphics/gif_decoder.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(gif) {
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngine();
    fuzz::ForgetReports(*engine);
    DecodedImage image;
    if (DecodeGif(*engine, {data, size}, "picture.gif", image) != 0) return 0;
    std::vector<uint32_t> pixels = image.pixels;
    for (const GifFrame& frame : image.gifFrames) ShowGifFrame(frame, image.width, image.height, pixels);
    return 0;
}
