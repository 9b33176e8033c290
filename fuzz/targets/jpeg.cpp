// JPEG pictures: the whole file decoded from memory as a layer's picture is.
#include "fuzz_engine.h"
#include "fuzz_target.h"
#include "graphics/jpeg_decoder.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(jpeg) {
    static const std::unique_ptr<Engine> engine = fuzz::MakeEngine();
    fuzz::ForgetReports(*engine);
    DecodedImage image;
    DecodeJpeg(*engine, {data, size}, "picture.jpeg", image);
    return 0;
}
