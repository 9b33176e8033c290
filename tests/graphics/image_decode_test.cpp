// Choosing the decoder by file kind, and the kinds that are no still pictures.
#include "graphics/image_decode.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/engine.h"
#include "formats/file_kind.h"
#include "support/test_engine.h"

namespace kavrin {
namespace {

// A 1 × 1 BMP with one pixel of red 3, green 2, blue 1.
std::vector<uint8_t> TinyBmp() {
    std::vector<uint8_t> b(58, 0);
    b[0] = 'B', b[1] = 'M', b[10] = 54, b[14] = 40, b[18] = 1, b[22] = 1, b[26] = 1, b[28] = 24;
    b[54] = 1, b[55] = 2, b[56] = 3;
    return b;
}

TEST(DecodePicture, EachKindGoesToItsDecoder) {
    auto engine = test::MakeHeadlessEngine();
    DecodedImage image;
    ASSERT_EQ(DecodePicture(*engine, kKindBmp, TinyBmp(), "a.bmp", image), 0);
    EXPECT_EQ(image.pixels, std::vector<uint32_t>{BgraPixel(3, 2, 1, 255)});
    // The same bytes under another kind reach that kind's decoder, which refuses them with its own error.
    struct Case {
        uint8_t kind;
        int32_t error;
    };
    for (const auto& c : {Case{kKindPng, 104010}, Case{kKindJpeg, 100210}, Case{kKindGif, 100215},
                          Case{kKindPsd, 100220}, Case{kKindWav, 100030}, Case{kKindOgg, 100030},
                          Case{kKindAvi, 100030}, Case{kKindUnknown, 100030}, Case{200, 100030}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        engine->errors.lastNumber = 0;
        EXPECT_EQ(DecodePicture(*engine, c.kind, TinyBmp(), "a.x", image), -1);
        EXPECT_EQ(engine->errors.lastNumber, c.error);
    }
}

}  // namespace
}  // namespace kavrin
