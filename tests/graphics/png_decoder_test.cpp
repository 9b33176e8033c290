// The PNG decoder against the PNG test suite decoded by ImageMagick, and on damaged and oversized files.
#include "graphics/png_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine.h"
#include "support/image_magick.h"
#include "support/test_engine.h"

namespace kavrin {
namespace {

// PngSuite by Willem van Schaik (tests/data/pngsuite/LICENSE: free to copy and use).
std::string SuiteDir() { return test::SourceDir() + "/tests/data/pngsuite/png"; }

std::vector<std::string> SuiteFiles() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(SuiteDir(), error))
        if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t Big32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// The file gamma of a gAMA chunk, or 0 without one.
double FileGamma(const std::vector<uint8_t>& bytes) {
    for (size_t at = 8; at + 12 <= bytes.size();) {
        uint32_t length = Big32(&bytes[at]);
        if (std::equal(bytes.begin() + at + 4, bytes.begin() + at + 8, "gAMA") && length == 4 &&
            at + 12 <= bytes.size())
            return Big32(&bytes[at + 8]) / 100000.0;
        if (std::equal(bytes.begin() + at + 4, bytes.begin() + at + 8, "IDAT")) break;
        at += 12 + static_cast<size_t>(length);
    }
    return 0;
}

uint8_t Channel(uint32_t pixel, int byte) { return static_cast<uint8_t>(pixel >> (8 * byte)); }

// The pixel (x, y counted from the top) of a decoded picture.
uint32_t PixelAt(const DecodedImage& image, int x, int y) {
    return image.pixels[static_cast<size_t>(image.height - 1 - y) * image.width + x];
}

class PngSuite : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::is_directory(SuiteDir()))
            GTEST_SKIP() << "the PNG test suite is not at " << SuiteDir() << "; its tests are skipped";
        if (SuiteFiles().empty()) GTEST_SKIP() << "no PNG files in " << SuiteDir() << "; its tests are skipped";
        if (!test::HaveImageMagick()) GTEST_SKIP() << "ImageMagick (convert) is not installed";
        engine = test::MakeHeadlessEngine();
    }
    std::unique_ptr<Engine> engine;
};

// Every valid file gives ImageMagick's pixels after the decoder's own transformations: 16-bit samples cut to
// their high byte, grey widened to three colours, transparency chunks as alpha, and where the file states its
// gamma, correction for a screen gamma of 2.2. libpng's gamma tables may round one step differently, and for
// 16-bit samples they work from the high byte, so the result lies between the corrections of the two 8-bit
// neighbours.
TEST_F(PngSuite, ValidFilesMatchImageMagick) {
    for (const auto& name : SuiteFiles()) {
        if (name[0] == 'x') continue;
        SCOPED_TRACE(name);
        const std::string path = SuiteDir() + "/" + name;
        auto bytes = test::ReadBytes(path);
        DecodedImage image;
        ASSERT_EQ(DecodePng(*engine, bytes, name, image), 0);
        auto reference = test::DecodeWithImageMagick(path, 16);
        ASSERT_TRUE(reference);
        ASSERT_EQ(image.width, reference->width);
        ASSERT_EQ(image.height, reference->height);
        ASSERT_EQ(image.pixels.size(), static_cast<size_t>(image.width) * image.height);
        const uint8_t bitDepth = bytes[24], colorType = bytes[25];
        EXPECT_EQ(image.hasAlpha, (colorType & 4) != 0);

        const double gamma = FileGamma(bytes);
        auto corrected = [&](double level) {
            return static_cast<int>(std::lround(255.0 * std::pow(std::min(level, 1.0), 1.0 / (gamma * 2.2))));
        };
        int mismatches = 0;
        for (int y = 0; y < image.height && mismatches < 3; ++y) {
            for (int x = 0; x < image.width && mismatches < 3; ++x) {
                uint32_t pixel = PixelAt(image, x, y);
                for (int c = 0; c < 4; ++c) {
                    uint16_t sample = reference->At(x, y, c);
                    int low = sample >> 8, high = low;
                    if (c < 3 && gamma > 0) {
                        low = corrected(sample / 65535.0) - 1;
                        high = low + 2;
                        if (bitDepth == 16) {
                            low = std::min(low, corrected((sample >> 8) / 255.0) - 1);
                            high = std::max(high, corrected(((sample >> 8) + 1) / 255.0) + 1);
                        }
                    }
                    // Blue, green, red, alpha in memory; red, green, blue, alpha from ImageMagick.
                    int got = Channel(pixel, c == 3 ? 3 : 2 - c);
                    if (got < low || got > high) {
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got << " instead of "
                                      << low << ".." << high;
                        ++mismatches;
                        break;
                    }
                }
            }
        }
    }
}

// Every file meant to be broken fails with a report and leaves no picture behind.
TEST_F(PngSuite, BrokenFilesFailCleanly) {
    for (const auto& name : SuiteFiles()) {
        if (name[0] != 'x') continue;
        SCOPED_TRACE(name);
        auto bytes = test::ReadBytes(SuiteDir() + "/" + name);
        DecodedImage image;
        int before = engine->errors.reportCount;
        EXPECT_EQ(DecodePng(*engine, bytes, name, image), -1);
        EXPECT_EQ(engine->errors.reportCount, before + 1);
        EXPECT_EQ(engine->errors.lastNumber, 104010);
        EXPECT_TRUE(image.pixels.empty());
    }
}

// ---- Files made here ----

void AppendChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    auto put32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
    };
    put32(static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// An 8-bit RGB picture of the given size, every pixel (r, g, b); with `withData` false only the header.
std::vector<uint8_t> MakePng(uint32_t width, uint32_t height, bool withData, uint8_t r = 10, uint8_t g = 20,
                             uint8_t b = 30) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header = {static_cast<uint8_t>(width >> 24),
                                   static_cast<uint8_t>(width >> 16),
                                   static_cast<uint8_t>(width >> 8),
                                   static_cast<uint8_t>(width),
                                   static_cast<uint8_t>(height >> 24),
                                   static_cast<uint8_t>(height >> 16),
                                   static_cast<uint8_t>(height >> 8),
                                   static_cast<uint8_t>(height),
                                   8,
                                   2,
                                   0,
                                   0,
                                   0};
    AppendChunk(out, "IHDR", header);
    if (withData) {
        std::vector<uint8_t> raw;
        for (uint32_t y = 0; y < height; ++y) {
            raw.push_back(0);
            for (uint32_t x = 0; x < width; ++x) raw.insert(raw.end(), {r, g, b});
        }
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        std::vector<uint8_t> packed(size);
        compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
        packed.resize(size);
        AppendChunk(out, "IDAT", packed);
    }
    AppendChunk(out, "IEND", {});
    return out;
}

TEST(PngDecoder, SizeLimitIsCheckedFromTheHeader) {
    auto engine = test::MakeHeadlessEngine();
    struct Case {
        uint32_t width, height;
        bool withData;
        int result;
        int32_t error;
    };
    const Case cases[] = {
        {8193, 1, false, -1, 100091},
        {1, 8193, false, -1, 100091},
        {100000, 100000, false, -1, 100091},  // refused before anything of that size is allocated
        {8192, 1, true, 0, 0},
        {1, 8192, true, 0, 0},
        // A file far too small to hold its rows at deflate's best is damaged, refused before the buffer of
        // 256 MB its header asks for; one colour compressed close to that best still decodes.
        {8000, 8000, false, -1, 104010},
        {2000, 2000, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        engine->errors.lastNumber = 0;
        DecodedImage image;
        EXPECT_EQ(DecodePng(*engine, MakePng(c.width, c.height, c.withData), "big.png", image), c.result);
        EXPECT_EQ(engine->errors.lastNumber, c.error);
        if (c.result == 0) {
            EXPECT_EQ(image.width, static_cast<int32_t>(c.width));
            EXPECT_EQ(image.height, static_cast<int32_t>(c.height));
            EXPECT_EQ(image.pixels.back(), BgraPixel(10, 20, 30, 255));
            EXPECT_FALSE(image.hasAlpha);
        }
    }
}

TEST(PngDecoder, CutOffFilesFailWithoutReadingPastTheData) {
    auto engine = test::MakeHeadlessEngine();
    auto whole = MakePng(40, 30, true, 200, 100, 50);
    DecodedImage image;
    ASSERT_EQ(DecodePng(*engine, whole, "cut.png", image), 0);
    // The picture is complete once the image data ends; only the end chunk (12 bytes) may be missing.
    for (size_t length = 0; length + 12 < whole.size(); ++length) {
        // A separate buffer of exactly `length` bytes, so that the sanitizers see any read past it.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        engine->errors.lastNumber = 0;
        EXPECT_EQ(DecodePng(*engine, cut, "cut.png", image), -1) << "cut at " << length;
        EXPECT_EQ(engine->errors.lastNumber, 104010) << "cut at " << length;
    }
}

}  // namespace
}  // namespace kavrin
