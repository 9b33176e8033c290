// PNG pictures: the whole file decoded from memory as a layer's picture is.
#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "graphics/png_decoder.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(png) {
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngine();
    fuzz::ForgetReports(*engine);
    DecodedImage image;
    DecodePng(*engine, {data, size}, "picture.png", image);
    return 0;
}
