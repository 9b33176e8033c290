// The BMP and PNG writers: exact BMP bytes, PNG read back by our decoder and by ImageMagick.
#include "graphics/image_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "graphics/bmp_decoder.h"
#include "graphics/png_decoder.h"
#include "support/image_magick.h"
#include "support/test_engine.h"

namespace kavrin {
namespace {

// A 3 × 2 picture, rows bottom-up as a layer holds them; every pixel and channel differs.
constexpr int32_t kWidth = 3, kHeight = 2;
// Bottom row first. The alphas 0xFF, 0x80, 0x00, 0x01, 0x7F and 0xFE cover opaque, clear and
// in-between values.
const std::vector<uint32_t> kPixels = {
    BgraPixel(0x10, 0x20, 0x30, 0xFF), BgraPixel(0x40, 0x50, 0x60, 0x80), BgraPixel(0x70, 0x80, 0x90, 0x00),  // bottom
    BgraPixel(0xA0, 0xB0, 0xC0, 0x01), BgraPixel(0xD0, 0xE0, 0xF0, 0x7F), BgraPixel(0xFF, 0x00, 0x11, 0xFE),  // top
};

// Little-endian 32-bit read, as BMP fields are stored.
uint32_t Little32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 3]} << 24;
}
// Big-endian 32-bit read, as PNG fields are stored.
uint32_t Big32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

TEST(BmpWriter, HeaderAndBottomUpPixels) {
    // The first four pixels form a 2 × 2 picture: bottom row 0 and 1, top row 2 and 3.
    const std::vector<uint32_t> square(kPixels.begin(), kPixels.begin() + 4);
    const std::vector<uint8_t> bmp = EncodeBmp(square, 2, 2);
    // 54 header bytes plus 4 pixels of 4 bytes make 70. There is no row padding, since 32-bit rows
    // are always multiples of 4 bytes.
    ASSERT_EQ(bmp.size(), 70u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // The fields are file size, reserved, data offset 54, info header size 40, width, height, 1
    // plane and 32 bits per pixel. Compression, image size, both resolutions and both colour
    // counts are 0.
    struct Field {
        size_t at;
        int width;
        uint32_t value;
    } fields[] = {{2, 4, 70},  {6, 4, 0},  {10, 4, 54}, {14, 4, 40}, {18, 4, 2}, {22, 4, 2}, {26, 2, 1},
                  {28, 2, 32}, {30, 4, 0}, {34, 4, 0},  {38, 4, 0},  {42, 4, 0}, {46, 4, 0}, {50, 4, 0}};
    for (const Field& f : fields) {
        const uint32_t value = f.width == 2 ? bmp[f.at] | uint32_t{bmp[f.at + 1]} << 8 : Little32(bmp, f.at);
        EXPECT_EQ(value, f.value) << "offset " << f.at;
    }
    // The pixel bytes equal the uint32 values' memory in the same bottom-up row order. On a
    // little-endian host that is blue, green, red, alpha per pixel.
    EXPECT_TRUE(std::equal(bmp.begin() + 54, bmp.end(), reinterpret_cast<const uint8_t*>(square.data())));

    auto engine = test::MakeHeadlessEngine();
    DecodedImage decoded;
    ASSERT_EQ(DecodeBmp(*engine, bmp, "x.bmp", decoded), 0);
    EXPECT_EQ(decoded.width, 2);
    EXPECT_EQ(decoded.height, 2);
    // Only colour is compared; alpha is masked off on both sides.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(decoded.pixels[i] & 0xFFFFFF, square[i] & 0xFFFFFF) << i;
}

TEST(PngWriter, ReadsBackThroughOurDecoder) {
    const std::vector<uint8_t> png = EncodePng(kPixels, kWidth, kHeight);
    // The 8-byte signature plus the 25-byte IHDR chunk (length, type, 13 data bytes, CRC) make 33.
    ASSERT_GT(png.size(), 33u);
    // IHDR: size, 8 bits, colour type 6 (RGBA), compression 0, filter 0, no interlace.
    EXPECT_EQ(Big32(png, 16), uint32_t(kWidth));
    EXPECT_EQ(Big32(png, 20), uint32_t(kHeight));
    EXPECT_EQ(std::vector<uint8_t>(png.begin() + 24, png.begin() + 29), (std::vector<uint8_t>{8, 6, 0, 0, 0}));

    auto engine = test::MakeHeadlessEngine();
    DecodedImage decoded;
    ASSERT_EQ(DecodePng(*engine, png, "x.png", decoded), 0);
    EXPECT_EQ(decoded.width, kWidth);
    EXPECT_EQ(decoded.height, kHeight);
    // Every alpha, 0 included, comes back with its colour unchanged.
    EXPECT_EQ(decoded.pixels, kPixels);
}

TEST(PngWriter, MatchesImageMagick) {
    if (!test::HaveImageMagick()) GTEST_SKIP() << "ImageMagick (convert, identify) is not installed";
    const std::string path = test::MakeTempDir("png_writer_magick") + "/out.png";
    ASSERT_TRUE(WriteImageFile(path, EncodePng(kPixels, kWidth, kHeight)));

    auto picture = test::DecodeWithImageMagick(path);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, kWidth);
    ASSERT_EQ(picture->height, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The file runs top-down, so screen row 0 is kPixels row 1.
            const uint32_t p = kPixels[static_cast<size_t>(kHeight - 1 - y) * kWidth + x];  // file rows top-down
            // Bits 16–23 hold red, 8–15 green, 0–7 blue and 24–31 alpha.
            const uint16_t expected[4] = {uint16_t(p >> 16 & 0xFF), uint16_t(p >> 8 & 0xFF), uint16_t(p & 0xFF),
                                          uint16_t(p >> 24)};
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(picture->At(x, y, c), expected[c]) << x << "," << y << " channel " << c;
        }
    }
    // ImageMagick's verbose report must show this gamma, colour type 6, no interlace and bit depth
    // 8.
    auto verbose = test::IdentifyVerbose(path);
    ASSERT_TRUE(verbose);
    EXPECT_NE(verbose->find("Gamma: 0.4545"), std::string::npos) << *verbose;
    EXPECT_NE(verbose->find("png:IHDR.color_type: 6 (RGBA)"), std::string::npos) << *verbose;
    EXPECT_NE(verbose->find("png:IHDR.interlace_method: 0 (Not interlaced)"), std::string::npos) << *verbose;
    EXPECT_NE(verbose->find("png:IHDR.bit-depth-orig: 8"), std::string::npos) << *verbose;
}

TEST(ImageWriters, RefuseWhatCannotBeWritten) {
    EXPECT_TRUE(EncodeBmp(kPixels, 0, 2).empty());
    EXPECT_TRUE(EncodePng(kPixels, 3, 0).empty());
    // 4 × 2 needs 8 pixels, but kPixels holds 6.
    EXPECT_TRUE(EncodePng(kPixels, 4, 2).empty());  // more pixels than the buffer holds
    const std::string folder = test::MakeTempDir("image_writer_fail");
    // The parent folder does not exist.
    EXPECT_FALSE(WriteImageFile(folder + "/missing/out.bmp", {1, 2, 3}));
    EXPECT_FALSE(WriteImageFile(folder, {1, 2, 3}));  // a folder is no file
}

}  // namespace
}  // namespace kavrin
