// Flash movie headers and their expansion, for plain, zlib and LZMA movies, and damaged ones.
#include <gtest/gtest.h>

#include <span>

#include "formats/swf_header.h"
#include "support/test_engine.h"
#include "support/test_movies.h"
#include "support/test_swf.h"

namespace kavrin::formats {
namespace {

// The span borrows the string's storage, so it must not outlive s.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The parameter is the first signature byte: 'F' for plain, 'C' for zlib and 'Z' for LZMA.
class Compressions : public ::testing::TestWithParam<char> {};

TEST_P(Compressions, HeaderAndExpansionGiveThePlainMovie) {
    const std::string plain = test::PlainSwf(321, 640, 480, 9);
    const std::string file = test::CompressedSwf(plain, GetParam());
    ASSERT_FALSE(file.empty());
    SwfHeader header;
    ASSERT_EQ(ReadSwfHeader(Bytes(file), header), SwfError::None);
    EXPECT_EQ(header.compression, GetParam() == 'F' ? SwfCompression::None
                                  : GetParam() == 'C' ? SwfCompression::Zlib
                                                      : SwfCompression::Lzma);
    EXPECT_EQ(header.version, 9);
    // fileLength is the plain movie's size, even when the file itself is compressed.
    EXPECT_EQ(header.fileLength, plain.size());
    EXPECT_EQ(header.frameCount, 321);
    // The frame rate is 8.8 fixed point, so 24 frames per second is 24 << 8 = 6144.
    EXPECT_EQ(header.frameRate, 24 << 8);
    // Bounds are in twips, 20 per pixel, so 640 pixels is 12800.
    EXPECT_EQ(header.xMax, 640 * 20);
    EXPECT_EQ(header.yMax, 480 * 20);

    std::vector<uint8_t> expanded;
    ASSERT_EQ(ExpandSwf(Bytes(file), expanded, 1 << 20), SwfError::None);
    EXPECT_EQ(std::string(expanded.begin(), expanded.end()), plain);
    // A limit below the movie's size is no partial success.
    EXPECT_EQ(ExpandSwf(Bytes(file), expanded, plain.size() - 1), SwfError::TooLarge);

    // Cut short: a movie body that ends early is kept as far as it goes.
    const std::string cut = file.substr(0, file.size() - (file.size() - 17) / 3);
    EXPECT_EQ(ExpandSwf(Bytes(cut), expanded, 1 << 20), SwfError::None);
    EXPECT_LT(expanded.size(), plain.size());
    // Only bytes past the 8-byte signature, version and length are compared. What expanded holds
    // must be an exact prefix of the plain movie.
    EXPECT_EQ(std::string(expanded.begin() + 8, expanded.end()), plain.substr(8, expanded.size() - 8));
}

INSTANTIATE_TEST_SUITE_P(PlainZlibLzma, Compressions, ::testing::Values('F', 'C', 'Z'));

TEST(SwfHeader, DamagedFilesAreRefused) {
    const std::string plain = test::PlainSwf(3);
    std::string zlib = test::CompressedSwf(plain, 'C');
    zlib[9] = static_cast<char>(zlib[9] ^ 0x55);  // inside the zlib stream's header
    std::string lzma = test::CompressedSwf(plain, 'Z');
    lzma[12] = static_cast<char>(0xFF);  // properties no decoder takes
    const struct {
        std::string file;
        SwfError error;
    } cases[] = {
        {"", SwfError::Truncated},
        {"GIF89a........", SwfError::NotSwf},
        {"FWX\x0a\x10\0\0\0", SwfError::NotSwf},
        {"FWS\x0a\x10\0", SwfError::Truncated},
        {plain.substr(0, 12), SwfError::Truncated},
        {zlib, SwfError::Damaged},
        {lzma, SwfError::Damaged},
        {"ZWS\x0a\x10\0\0\0\0\0", SwfError::Truncated},
    };
    // Each refusal is expected to leave the header's frame count at 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.file));
        SwfHeader header;
        EXPECT_EQ(ReadSwfHeader(Bytes(c.file), header), c.error);
        EXPECT_EQ(header.frameCount, 0);
    }
}

// A movie that ffmpeg wrote (a video stream in the movie's own tags), read here and after compression.
TEST(SwfHeader, MovieFromFfmpeg) {
    // The test needs an external ffmpeg binary to write the movie and is skipped without it.
    if (!test::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed; run tools/setup";
    const std::string dir = test::MakeTempDir("swf_ffmpeg");
    ASSERT_TRUE(test::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=10", "-frames:v", "7", "-c:v", "flv",
                                 dir + "/movie.swf"}));
    const std::string plain = test::ReadFile(dir + "/movie.swf");
    // The same movie is checked as plain, zlib and LZMA, and must expand back to ffmpeg's exact
    // bytes.
    for (char kind : {'F', 'C', 'Z'}) {
        SCOPED_TRACE(kind);
        SwfHeader header;
        const std::string file = test::CompressedSwf(plain, kind);
        ASSERT_EQ(ReadSwfHeader(Bytes(file), header), SwfError::None);
        EXPECT_EQ(header.frameCount, 7);
        EXPECT_EQ(header.xMax, 32 * 20);
        std::vector<uint8_t> expanded;
        ASSERT_EQ(ExpandSwf(Bytes(file), expanded, 1 << 24), SwfError::None);
        EXPECT_EQ(std::string(expanded.begin(), expanded.end()), plain);
    }
}

}  // namespace
}  // namespace kavrin::formats
