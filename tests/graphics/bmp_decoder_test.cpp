// The BMP decoder against BMP files written by ImageMagick in each variant, compared with ImageMagick's own
// decoding, and on damaged files.
#include "graphics/bmp_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine.h"
#include "support/image_magick.h"
#include "support/test_engine.h"

namespace kavrin {
namespace {

uint32_t Little32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t PixelAt(const DecodedImage& image, int x, int y) {
    return image.pixels[static_cast<size_t>(image.height - 1 - y) * image.width + x];
}

// Compares every pixel with ImageMagick's decoding of the same file; alpha only where the picture has it.
// ImageMagick widens 4-bit channels by a shift alone (15 becomes 240); the decoder repeats the bits so that full
// scale stays full (15 becomes 255): with `fourBitChannels` the reference is widened the same way.
void ExpectSameAsImageMagick(const DecodedImage& image, const test::RgbaPicture& reference, bool compareAlpha,
                             bool fourBitChannels) {
    auto sample = [&](int x, int y, int c) {
        auto v = static_cast<uint8_t>(reference.At(x, y, c));
        return fourBitChannels ? static_cast<uint8_t>(v | v >> 4) : v;
    };
    ASSERT_EQ(image.width, reference.width);
    ASSERT_EQ(image.height, reference.height);
    int mismatches = 0;
    for (int y = 0; y < image.height && mismatches < 3; ++y) {
        for (int x = 0; x < image.width && mismatches < 3; ++x) {
            uint32_t p = PixelAt(image, x, y);
            uint32_t expected =
                BgraPixel(sample(x, y, 0), sample(x, y, 1), sample(x, y, 2), compareAlpha ? sample(x, y, 3) : 255);
            if (p != expected) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << p << " instead of " << expected;
                ++mismatches;
            }
        }
    }
}

class BmpFromImageMagick : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveImageMagick()) GTEST_SKIP() << "ImageMagick (convert) is not installed";
        engine = test::MakeHeadlessEngine();
        dir = test::MakeTempDir(std::string("bmp_decoder_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        source = dir + "/source.png";
        // An odd width so that every row needs padding; a gradient, a shape and half-transparent alpha.
        ASSERT_TRUE(
            test::Convert({"-size", "37x23", "gradient:red-blue", "-fill", "yellow", "-draw", "circle 10,10 15,15",
                           "-alpha", "set", "-channel", "A", "-fx", "0.3+0.6*i/w", "+channel", source}));
    }
    // Makes a BMP from the source picture with the given options; returns its bytes.
    std::vector<uint8_t> Make(const std::string& file, std::vector<std::string> options) {
        std::vector<std::string> args = {source};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(file.find(':') == std::string::npos
                           ? dir + "/" + file
                           : file.substr(0, file.find(':') + 1) + dir + "/" + file.substr(file.find(':') + 1));
        EXPECT_TRUE(test::Convert(args));
        return test::ReadBytes(dir + "/" + file.substr(file.find(':') + 1));
    }
    std::unique_ptr<Engine> engine;
    std::string dir, source;
};

struct Variant {
    const char* file;  // with ImageMagick's format prefix
    std::vector<std::string> options;
    uint16_t bits;
    uint32_t headerSize;
    bool hasAlpha;
};

const Variant kVariants[] = {
    {"BMP3:p1.bmp", {"-alpha", "off", "-colors", "2", "-type", "Palette"}, 1, 40, false},
    {"BMP3:p4.bmp", {"-alpha", "off", "-colors", "16", "-type", "Palette"}, 4, 40, false},
    {"BMP3:p8.bmp", {"-alpha", "off", "-colors", "200", "-type", "Palette", "-compress", "none"}, 8, 40, false},
    {"BMP3:rgb24.bmp", {"-alpha", "off", "-type", "TrueColor"}, 24, 40, false},
    {"BMP2:core24.bmp", {"-alpha", "off", "-type", "TrueColor"}, 24, 12, false},
    {"BMP3:argb32.bmp", {"-define", "bmp3:alpha=true"}, 32, 40, true},
    {"BMP:fields32.bmp", {}, 32, 124, true},
    {"BMP:rgb565.bmp", {"-alpha", "off", "-define", "bmp:subtype=RGB565"}, 16, 124, false},
    {"BMP:rgb555.bmp", {"-alpha", "off", "-define", "bmp:subtype=RGB555"}, 16, 124, false},
    {"BMP:argb1555.bmp", {"-define", "bmp:subtype=ARGB1555"}, 16, 124, true},
    {"BMP:argb4444.bmp", {"-define", "bmp:subtype=ARGB4444"}, 16, 124, true},
};

TEST_F(BmpFromImageMagick, EveryVariantMatchesImageMagick) {
    for (const auto& v : kVariants) {
        SCOPED_TRACE(v.file);
        auto bytes = Make(v.file, v.options);
        ASSERT_GT(bytes.size(), 54u);
        // The file is the variant meant.
        ASSERT_EQ(Little32(bytes, 14), v.headerSize);
        ASSERT_EQ(v.headerSize == 12 ? bytes[24] : bytes[28], v.bits);
        DecodedImage image;
        ASSERT_EQ(DecodeBmp(*engine, bytes, v.file, image), 0);
        EXPECT_EQ(image.hasAlpha, v.hasAlpha);
        std::string path = dir + "/" + std::string(v.file).substr(std::string(v.file).find(':') + 1);
        auto reference = test::DecodeWithImageMagick(path);
        ASSERT_TRUE(reference);
        ExpectSameAsImageMagick(image, *reference, v.hasAlpha,
                                v.bits == 16 && v.options.back() == "bmp:subtype=ARGB4444");
    }
}

// Rows stored top-down (negative height) give the same picture as the bottom-up file they came from.
TEST_F(BmpFromImageMagick, TopDownRows) {
    for (const char* file : {"BMP3:p4.bmp", "BMP3:rgb24.bmp", "BMP3:argb32.bmp"}) {
        SCOPED_TRACE(file);
        const Variant& v = *std::find_if(std::begin(kVariants), std::end(kVariants),
                                         [&](const Variant& x) { return std::string(x.file) == file; });
        auto bottomUp = Make(v.file, v.options);
        DecodedImage expected, got;
        ASSERT_EQ(DecodeBmp(*engine, bottomUp, file, expected), 0);
        const uint32_t offset = Little32(bottomUp, 10);
        const int32_t height = static_cast<int32_t>(Little32(bottomUp, 22));
        const size_t stride = (bottomUp.size() - offset) / static_cast<size_t>(height);
        std::vector<uint8_t> topDown(bottomUp.begin(), bottomUp.begin() + offset);
        Put32(topDown, 22, static_cast<uint32_t>(-height));
        for (int32_t row = height - 1; row >= 0; --row) {
            auto start = bottomUp.begin() + offset + static_cast<std::ptrdiff_t>(stride * static_cast<size_t>(row));
            topDown.insert(topDown.end(), start, start + static_cast<std::ptrdiff_t>(stride));
        }
        ASSERT_EQ(DecodeBmp(*engine, topDown, file, got), 0);
        EXPECT_EQ(got.width, expected.width);
        EXPECT_EQ(got.height, expected.height);
        EXPECT_EQ(got.pixels, expected.pixels);
        EXPECT_EQ(got.hasAlpha, expected.hasAlpha);
    }
}

// 16-bit pixels without masks are 5-5-5; the same rows as ImageMagick's 5-5-5 file with its masks.
TEST_F(BmpFromImageMagick, SixteenBitsWithoutMasks) {
    auto withMasks = Make("BMP:rgb555.bmp", {"-alpha", "off", "-define", "bmp:subtype=RGB555"});
    DecodedImage expected, got;
    ASSERT_EQ(DecodeBmp(*engine, withMasks, "rgb555.bmp", expected), 0);
    const uint32_t offset = Little32(withMasks, 10);
    std::vector<uint8_t> plain(withMasks.begin(), withMasks.begin() + 54);
    Put32(plain, 10, 54);
    Put32(plain, 14, 40);
    Put32(plain, 30, 0);  // no compression, no masks
    plain.insert(plain.end(), withMasks.begin() + offset, withMasks.end());
    ASSERT_EQ(DecodeBmp(*engine, plain, "plain555.bmp", got), 0);
    EXPECT_EQ(got.pixels, expected.pixels);
    EXPECT_FALSE(got.hasAlpha);
}

// A 32-bit file keeps its alpha bytes exactly as stored, even fully transparent ones.
TEST_F(BmpFromImageMagick, ThirtyTwoBitsKeepStoredAlpha) {
    auto bytes = Make("BMP3:argb32.bmp", {"-define", "bmp3:alpha=true"});
    const uint32_t offset = Little32(bytes, 10);
    bytes[offset + 3] = 0;     // first stored pixel (bottom-left): alpha 0
    bytes[offset + 7] = 0x7F;  // second: alpha 127
    DecodedImage image;
    ASSERT_EQ(DecodeBmp(*engine, bytes, "argb32.bmp", image), 0);
    EXPECT_TRUE(image.hasAlpha);
    EXPECT_EQ(image.pixels[0], Little32(bytes, offset));
    EXPECT_EQ(image.pixels[0] >> 24, 0u);
    EXPECT_EQ(image.pixels[1] >> 24, 0x7Fu);
}

TEST_F(BmpFromImageMagick, RunLengthCompressionIsRefused) {
    auto bytes = Make("BMP3:rle8.bmp", {"-alpha", "off", "-colors", "200", "-type", "Palette", "-compress", "RLE"});
    ASSERT_EQ(Little32(bytes, 30), 1u);
    DecodedImage image;
    EXPECT_EQ(DecodeBmp(*engine, bytes, "rle8.bmp", image), -1);
    EXPECT_EQ(engine->errors.lastNumber, 100090);
}

// Every cut before the last row's pixels fails with a report; the data is never read past.
TEST_F(BmpFromImageMagick, CutOffFilesFail) {
    for (const auto& v : kVariants) {
        SCOPED_TRACE(v.file);
        auto whole = Make(v.file, v.options);
        const uint64_t width = Little32(whole, 18);
        const uint64_t rowBytes = (width * v.bits + 7) / 8, stride = (width * v.bits + 31) / 32 * 4;
        const size_t complete = whole.size() - static_cast<size_t>(stride - rowBytes);
        if (v.headerSize == 12) continue;  // the core header stores 16-bit sizes at other places
        for (size_t length = 0; length < complete; ++length) {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            DecodedImage image;
            engine->errors.lastNumber = 0;
            ASSERT_EQ(DecodeBmp(*engine, cut, v.file, image), -1) << "cut at " << length;
            EXPECT_NE(engine->errors.lastNumber, 0);
        }
        DecodedImage image;
        std::vector<uint8_t> lastRowUnpadded(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(complete));
        EXPECT_EQ(DecodeBmp(*engine, lastRowUnpadded, v.file, image), 0);
    }
}

// ---- Headers made here ----

// A 24-bit file with a 40-byte header and the given fields; `pixelBytes` of zeros after the headers.
std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression, size_t pixelBytes,
                             uint32_t dataOffset = 54) {
    std::vector<uint8_t> b(54 + pixelBytes, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, dataOffset);
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<uint32_t>(width));
    Put32(b, 22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bits);
    b[29] = static_cast<uint8_t>(bits >> 8);
    Put32(b, 30, compression);
    return b;
}

TEST(BmpDecoder, HeaderChecksReportTheirErrors) {
    auto engine = test::MakeHeadlessEngine();
    auto wrongSignature = MakeBmp(2, 2, 24, 0, 16);
    wrongSignature[1] = 'X';
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t error;
    };
    const Case cases[] = {
        {"signature", wrongSignature, 100070},
        {"empty file", {}, 100070},
        {"data offset below 11", MakeBmp(2, 2, 24, 0, 16, 10), 100080},
        {"8193 wide", MakeBmp(8193, 1, 24, 0, 0), 100091},
        {"8193 high", MakeBmp(1, 8193, 24, 0, 0), 100091},
        {"8193 high, top-down", MakeBmp(1, -8193, 24, 0, 0), 100091},
        {"most negative height", MakeBmp(1, INT32_MIN, 24, 0, 0), 100091},
        {"8192 square without its pixels", MakeBmp(8192, 8192, 24, 0, 16), 104010},
        {"zero width", MakeBmp(0, 2, 24, 0, 16), 104010},
        {"negative width", MakeBmp(-2, 2, 24, 0, 16), 104010},
        {"7 bits per pixel", MakeBmp(2, 2, 7, 0, 16), 100090},
        {"RLE4", MakeBmp(2, 2, 4, 2, 16), 100090},
        {"JPEG inside", MakeBmp(2, 2, 24, 4, 16), 100090},
        {"bit fields on 24 bits", MakeBmp(2, 2, 24, 3, 16), 100090},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedImage image;
        engine->errors.lastNumber = 0;
        EXPECT_EQ(DecodeBmp(*engine, c.bytes, "bad.bmp", image), -1);
        EXPECT_EQ(engine->errors.lastNumber, c.error);
    }
}

TEST(BmpDecoder, LargestSizeAndPaletteEdges) {
    auto engine = test::MakeHeadlessEngine();
    DecodedImage image;
    // 8192 pixels wide at one bit: the widest accepted row.
    auto wide = MakeBmp(8192, 1, 1, 0, 8 + 1024);
    Put32(wide, 10, 62);
    Put32(wide, 46, 2);
    wide[54] = 1, wide[55] = 2, wide[56] = 3;  // entry 0: blue 1, green 2, red 3
    wide[58] = 4, wide[59] = 5, wide[60] = 6;
    wide[62] = 0x80;  // first pixel uses entry 1
    ASSERT_EQ(DecodeBmp(*engine, wide, "wide.bmp", image), 0);
    EXPECT_EQ(image.width, 8192);
    EXPECT_EQ(image.pixels[0], BgraPixel(6, 5, 4, 255));
    EXPECT_EQ(image.pixels[1], BgraPixel(3, 2, 1, 255));
    EXPECT_FALSE(image.hasAlpha);

    // An index past the stored entries is opaque black, not a read past the palette.
    auto shortPalette = MakeBmp(1, 1, 8, 0, 8);
    Put32(shortPalette, 10, 58);
    Put32(shortPalette, 46, 1);
    shortPalette[54] = 9;
    shortPalette[58] = 200;
    ASSERT_EQ(DecodeBmp(*engine, shortPalette, "short.bmp", image), 0);
    EXPECT_EQ(image.pixels[0], BgraPixel(0, 0, 0, 255));
}

}  // namespace
}  // namespace kavrin
