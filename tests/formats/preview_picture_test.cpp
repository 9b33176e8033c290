// The screen saver's preview picture: ImageMagick's 24-bit BMPs read to the same pixels it decodes, and
// every other kind of BMP is refused with a reason instead of being drawn wrongly.
#include "formats/preview_picture.h"

#include <gtest/gtest.h>

#include "support/bmp24.h"
#include "support/image_magick.h"
#include "support/test_engine.h"

namespace kavrin {
namespace {

uint32_t Colour(int x, int y) { return 0xC80000u | uint32_t(y * 10) << 8 | uint32_t(x * 10); }

std::string Bmp(int width, int height) { return test::Bmp24(width, height, Colour); }

// A valid BMP with one header field changed.
std::string Patched(size_t offset, uint32_t value, int bytes) {
    std::string b = Bmp(2, 2);
    for (int i = 0; i < bytes; ++i) b[offset + i] = static_cast<char>(value >> (8 * i));
    return b;
}

std::span<const uint8_t> Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(PreviewPicture, RowsComeOutTopDownWhicheverWayTheyAreStored) {
    for (int height : {3, -3}) {
        SCOPED_TRACE(height);
        // Width 3 makes rows of 9 bytes padded to 12: a reader that forgets the padding drifts.
        const std::string bytes = Bmp(3, height);
        PreviewPicture picture;
        std::string error;
        ASSERT_TRUE(ReadPreviewPicture(Span(bytes), picture, &error)) << error;
        EXPECT_EQ(picture.width, 3);
        EXPECT_EQ(picture.height, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(picture.pixels[y * 3 + x], 0xFF000000u | Colour(x, y)) << x << "," << y;
    }
}

TEST(PreviewPicture, OtherBmpsAreRefused) {
    struct Case {
        std::string bytes;
        const char* says;
    } cases[] = {
        {"PNG", "not a BMP"},
        {Bmp(2, 2).substr(0, 30), "cut short"},
        {Patched(28, 32, 2), "24-bit"},
        {Patched(30, 1, 4), "uncompressed"},
        {Patched(14, 108, 4), "40-byte header"},
        {Patched(10, 58, 4), "no palette"},
        {Bmp(0, 2), "1 to 4096"},
        {Bmp(2, 0), "1 to 4096"},
        {Bmp(4097, 1), "1 to 4096"},
        {Bmp(2, 3).substr(0, 54 + 8 * 2), "rows cut short"},
    };
    for (const Case& c : cases) {
        PreviewPicture picture;
        std::string error;
        EXPECT_FALSE(ReadPreviewPicture(Span(c.bytes), picture, &error)) << c.says;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// What ImageMagick writes for "BMP3" true colour is what a title's author will bundle.
TEST(PreviewPicture, ReadsImageMagicksBmpAsImageMagickDoes) {
    if (!test::HaveImageMagick()) GTEST_SKIP() << "ImageMagick (convert) is not installed";
    const std::string path = test::MakeTempDir("preview_bmp") + "/preview.bmp";
    ASSERT_TRUE(test::Convert({"-size", "37x21", "gradient:#FF8000-#0040C0", "-type", "TrueColor", "BMP3:" + path}));
    const std::string bytes = test::ReadFile(path);
    PreviewPicture picture;
    std::string error;
    ASSERT_TRUE(ReadPreviewPicture(Span(bytes), picture, &error)) << error;
    auto reference = test::DecodeWithImageMagick(path);
    ASSERT_TRUE(reference);
    ASSERT_EQ(picture.width, reference->width);
    ASSERT_EQ(picture.height, reference->height);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t p = picture.pixels[static_cast<size_t>(y) * picture.width + x];
            ASSERT_EQ((p >> 16) & 0xFF, reference->At(x, y, 0)) << x << "," << y;
            ASSERT_EQ((p >> 8) & 0xFF, reference->At(x, y, 1)) << x << "," << y;
            ASSERT_EQ(p & 0xFF, reference->At(x, y, 2)) << x << "," << y;
        }
}

}  // namespace
}  // namespace kavrin
