// The JPEG decoder against JPEGs made by ImageMagick, compared with ImageMagick's decoding, and damaged files.
#include "graphics/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine.h"
#include "support/image_magick.h"
#include "support/test_engine.h"

namespace kavrin {
namespace {

// Rows are stored bottom row first, so row y counted from the top sits at stored row height - 1 -
// y; for the 61 x 43 test picture, (x, 0) reads index 42 * 61 + x.
uint32_t PixelAt(const DecodedImage& image, int x, int y) {
    return image.pixels[static_cast<size_t>(image.height - 1 - y) * image.width + x];
}

// The offset of the frame header's height field (after the first start-of-frame marker), or 0.
size_t FrameSizeOffset(const std::vector<uint8_t>& bytes) {
    // The scan starts at byte 2, past the two-byte start-of-image marker, so a real result is at
    // least 7 and 0 can mean "none". The height field is 5 bytes past the marker: 2 marker bytes,
    // 2 length bytes and 1 precision byte. The big-endian width follows at i + 7, and the bound i
    // + 9 < size keeps both fields inside the data.
    for (size_t i = 2; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC1 || bytes[i + 1] == 0xC2)) return i + 5;
    return 0;
}

// Each test gets its own temporary folder named after the test, with a 61 x 43 PNG drawn by
// ImageMagick as the source of every JPEG. Neither side is a multiple of 8, so the last column and
// row of blocks are partial.
class JpegFromImageMagick : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveImageMagick()) GTEST_SKIP() << "ImageMagick (convert) is not installed";
        engine = test::MakeHeadlessEngine();
        dir = test::MakeTempDir(std::string("jpeg_decoder_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        source = dir + "/source.png";
        ASSERT_TRUE(test::Convert({"-size", "61x43", "gradient:red-blue", "-fill", "yellow", "-draw",
                                   "circle 20,20 30,25", "-fill", "green", "-draw", "rectangle 40,5 55,30", source}));
    }
    // Converts the source with the given options into dir/name and returns the written bytes. It
    // uses EXPECT, not ASSERT, because ASSERT cannot return a value from a non-void function, so a
    // failed conversion is recorded and the test goes on.
    std::vector<uint8_t> Make(const std::string& name, std::vector<std::string> options) {
        std::vector<std::string> args = {source};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(dir + "/" + name);
        EXPECT_TRUE(test::Convert(args));
        return test::ReadBytes(dir + "/" + name);
    }
    std::unique_ptr<Engine> engine;
    std::string dir, source;
};

// Both decode with libjpeg; only a decoder's own rounding may differ, by a step or two.
TEST_F(JpegFromImageMagick, ColourAndGreyMatchImageMagick) {
    struct Made {
        const char* name;
        std::vector<std::string> options;
        bool grey;
    };
    // The options give 4:2:0-free 1x1 sampling, a progressive file through "-interlace Plane", and
    // a single-channel grey file.
    const Made made[] = {
        {"colour.jpg", {"-quality", "90"}, false},
        {"colour444.jpg", {"-quality", "75", "-sampling-factor", "1x1"}, false},
        {"progressive.jpg", {"-quality", "85", "-interlace", "Plane"}, false},
        {"grey.jpg", {"-colorspace", "Gray", "-quality", "90"}, true},
    };
    for (const auto& m : made) {
        SCOPED_TRACE(m.name);
        auto bytes = Make(m.name, m.options);
        DecodedImage image;
        ASSERT_EQ(DecodeJpeg(*engine, bytes, m.name, image), 0);
        EXPECT_FALSE(image.hasAlpha);
        auto reference = test::DecodeWithImageMagick(dir + "/" + m.name);
        ASSERT_TRUE(reference);
        ASSERT_EQ(image.width, reference->width);
        ASSERT_EQ(image.height, reference->height);
        int worst = 0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                uint32_t p = PixelAt(image, x, y);
                // JPEG carries no alpha, so every pixel's top byte must be opaque; red sits in
                // bits 16..23, green in 8..15 and blue in 0..7.
                ASSERT_EQ(p >> 24, 255u);
                const int got[3] = {static_cast<int>(p >> 16 & 255), static_cast<int>(p >> 8 & 255),
                                    static_cast<int>(p & 255)};
                if (m.grey) {
                    EXPECT_EQ(got[0], got[1]);
                    EXPECT_EQ(got[1], got[2]);
                }
                // worst is the largest absolute difference over every channel of every pixel, so
                // one pixel that is off by 3 fails the whole file.
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - reference->At(x, y, c)));
            }
        }
        EXPECT_LE(worst, 2);
    }
}

TEST_F(JpegFromImageMagick, DamagedFilesFailWithTheirErrors) {
    auto whole = Make("colour.jpg", {"-quality", "90"});
    // Cut anywhere, even just before the end marker: failure, never a half-grey picture or a read past the data.
    for (size_t length = 0; length + 1 < whole.size(); ++length) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        DecodedImage image;
        // Cleared before each call, so an error number left by the previous length cannot pass the
        // check.
        engine->errors.lastNumber = 0;
        EXPECT_EQ(DecodeJpeg(*engine, cut, "cut.jpg", image), -1) << "cut at " << length;
        EXPECT_EQ(engine->errors.lastNumber, 100210) << "cut at " << length;
        EXPECT_TRUE(image.pixels.empty());
    }

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<int32_t> errors;
    };
    auto wide = whole, high = whole;
    size_t at = FrameSizeOffset(whole);
    ASSERT_NE(at, 0u);
    // The field is big-endian: 0x20 * 256 + 0x01 = 8193, one more than 8192.
    high[at] = 0x20, high[at + 1] = 0x01;      // 8193 rows
    wide[at + 2] = 0x20, wide[at + 3] = 0x01;  // 8193 columns
    auto cmyk = Make("cmyk.jpg", {"-colorspace", "CMYK"});
    // Each list holds the error numbers reported in order: the count must equal the number of new
    // reports, and its last entry must be the last number reported.
    const Case cases[] = {
        {"8193 high", high, {100091, 100210}},
        {"8193 wide", wide, {100091, 100210}},
        {"four components", cmyk, {100210}},
        {"not a JPEG", std::vector<uint8_t>(100, 0x42), {100210}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedImage image;
        // reportCount accumulates over the whole test, so only the growth during this call is
        // compared.
        int before = engine->errors.reportCount;
        EXPECT_EQ(DecodeJpeg(*engine, c.bytes, "bad.jpg", image), -1);
        EXPECT_EQ(engine->errors.reportCount - before, static_cast<int>(c.errors.size()));
        EXPECT_EQ(engine->errors.lastNumber, c.errors.back());
    }
}

}  // namespace
}  // namespace kavrin
