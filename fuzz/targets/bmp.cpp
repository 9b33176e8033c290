// BMP pictures: the whole file decoded from memory as a layer's picture is.
#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "graphics/bmp_decoder.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(bmp) {
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngine();
    fuzz::ForgetReports(*engine);
    DecodedImage image;
    DecodeBmp(*engine, {data, size}, "picture.bmp", image);
    return 0;
}
