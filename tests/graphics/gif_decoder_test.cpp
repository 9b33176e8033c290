// The GIF decoder: files built here byte by byte for each rule, GIFs made by ImageMagick compared frame by frame
// with ImageMagick's decoding, and damaged files.
#include "graphics/gif_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/engine.h"
#include "support/image_magick.h"
#include "support/test_engine.h"

namespace kavrin {
namespace {

using Rgb = std::array<uint8_t, 3>;

// Writes GIF files. The image data is real LZW, kept at 9-bit codes by a clear code every 200 indices.
class GifBuilder {
public:
    // Writes the 6-byte signature, the screen size and the screen's packed byte. With a palette
    // that byte is 0x80 plus the table's size field, so kGlobal's four colours give 0x81. The
    // background index and aspect bytes stay 0.
    GifBuilder(int width, int height, const std::vector<Rgb>& globalPalette = {}) {
        Text("GIF89a");
        U16(width);
        U16(height);
        bytes.push_back(globalPalette.empty() ? 0 : static_cast<uint8_t>(0x80 | TableBits(globalPalette)));
        bytes.push_back(0);
        bytes.push_back(0);
        Table(globalPalette);
    }
    // Graphic control extension: 0x21, label 0xF9, block size 4, then the packed byte, the delay,
    // the transparent index and the 0 terminator. Disposal is shifted left by 2 above the
    // transparency flag in bit 0, so Control(true, 2, 12, 2) packs 0x09. It affects the Image
    // calls that follow it.
    GifBuilder& Control(bool transparent, uint8_t transparentIndex, uint16_t delay = 0, uint8_t disposal = 0) {
        bytes.insert(bytes.end(), {0x21, 0xF9, 4, static_cast<uint8_t>(disposal << 2 | (transparent ? 1 : 0))});
        U16(delay);
        bytes.insert(bytes.end(), {transparentIndex, 0});
        return *this;
    }
    // The length byte is the identifier's own size, 11 for "NETSCAPE2.0" or "ImageMagick". The
    // data then follows as sub-blocks.
    GifBuilder& Application(const std::string& identifier, const std::vector<std::vector<uint8_t>>& blocks) {
        bytes.insert(bytes.end(), {0x21, 0xFF, static_cast<uint8_t>(identifier.size())});
        Text(identifier);
        SubBlocks(blocks);
        return *this;
    }
    // One sub-block: 1, then the count low byte first, so Loop(5) writes {1, 5, 0}.
    GifBuilder& Loop(uint16_t count) {
        return Application("NETSCAPE2.0", {{1, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)}});
    }
    // Unlike Application, this writes no fixed header block. Every block, a plain-text extension's
    // 12-byte header included, comes from `blocks`.
    GifBuilder& Extension(uint8_t label, const std::vector<std::vector<uint8_t>>& blocks) {
        bytes.insert(bytes.end(), {0x21, label});
        SubBlocks(blocks);
        return *this;
    }
    // `indices` are width × height in display order, rows top-down.
    GifBuilder& Image(int left, int top, int width, int height, const std::vector<uint8_t>& indices,
                      const std::vector<Rgb>& localPalette = {}, bool interlaced = false) {
        // Image separator ',' (0x2C), then the frame rectangle, each field low byte first.
        bytes.push_back(',');
        U16(left);
        U16(top);
        U16(width);
        U16(height);
        // 0x80 marks a local table and carries its size field in the low bits; 0x40 marks
        // interlacing.
        bytes.push_back(static_cast<uint8_t>((localPalette.empty() ? 0 : 0x80 | TableBits(localPalette)) |
                                             (interlaced ? 0x40 : 0)));
        Table(localPalette);
        std::vector<uint8_t> ordered;
        if (interlaced) {
            // Rows are written in four passes: every 8th row from 0, every 8th from 4, every 4th
            // from 2, every 2nd from 1. For height 5 the order is rows 0, 4, 2, 1, 3.
            for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = start; y < height; y += step)
                    ordered.insert(ordered.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
        } else {
            ordered = indices;
        }
        // Minimum code size 8 makes clear 256 and end 257, and new table entries start at 258.
        // Codes therefore stay 9 bits wide until the decoder's table reaches 512.
        bytes.push_back(8);
        std::vector<uint8_t> packed;
        uint32_t buffer = 0;
        int count = 0;
        // Each 9-bit code is packed low bit first after the bits already held. Whole bytes leave
        // the buffer at once, so at most 7 bits stay between calls and 7 + 9 fits in 32 bits.
        auto code = [&](uint32_t c) {
            buffer |= c << count;
            count += 9;
            while (count >= 8) {
                packed.push_back(static_cast<uint8_t>(buffer));
                buffer >>= 8;
                count -= 8;
            }
        };
        // Only literal codes are sent. A clear before each run of 200 holds the decoder's table
        // down: after a clear the first literal adds no entry and the next 199 add one each. The
        // next free code then reaches 457, below the 512 at which codes widen to 10 bits.
        for (size_t i = 0; i < ordered.size(); ++i) {
            if (i % 200 == 0) code(256);
            code(ordered[i]);
        }
        // After the end code, leftover bits go out as a last partial byte. An empty frame writes
        // only this code: 9 bits in 2 bytes.
        code(257);
        if (count) packed.push_back(static_cast<uint8_t>(buffer));
        std::vector<std::vector<uint8_t>> blocks;
        // Data sub-blocks hold at most 255 bytes, the most their length byte can count.
        for (size_t i = 0; i < packed.size(); i += 255)
            blocks.emplace_back(packed.begin() + static_cast<std::ptrdiff_t>(i),
                                packed.begin() + static_cast<std::ptrdiff_t>(std::min(packed.size(), i + 255)));
        SubBlocks(blocks);
        return *this;
    }
    // Appends the trailer ';' (0x3B) to `bytes` and returns a copy. A second call appends a second
    // trailer, so a test that keeps building reads `bytes` instead.
    std::vector<uint8_t> Finish() {
        bytes.push_back(';');
        return bytes;
    }

    // Public so a test can take the file without its trailer, or append hand-written bytes after
    // the header.
    std::vector<uint8_t> bytes;

private:
    // Little-endian 16-bit field; only the low 16 bits of `v` are kept.
    void U16(int v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void Text(const std::string& t) { bytes.insert(bytes.end(), t.begin(), t.end()); }
    // Returns the size field N of a colour table, which stands for 2^(N+1) entries: the smallest N
    // with 2 << N at least the palette size. Two colours give 0, four give 1, five give 2.
    static int TableBits(const std::vector<Rgb>& palette) {
        int bits = 0;
        while ((size_t{2} << bits) < palette.size()) ++bits;
        return bits;
    }
    // Writes 2 << TableBits entries and pads past the palette with black. An empty palette writes
    // nothing, matching the cleared table flag.
    void Table(const std::vector<Rgb>& palette) {
        if (palette.empty()) return;
        size_t entries = size_t{2} << TableBits(palette);
        for (size_t i = 0; i < entries; ++i) {
            Rgb c = i < palette.size() ? palette[i] : Rgb{0, 0, 0};
            bytes.insert(bytes.end(), c.begin(), c.end());
        }
    }
    // Each block is preceded by its length byte, and a 0 length ends the run.
    void SubBlocks(const std::vector<std::vector<uint8_t>>& blocks) {
        for (const auto& b : blocks) {
            bytes.push_back(static_cast<uint8_t>(b.size()));
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        bytes.push_back(0);
    }
};

// Decoded rows are stored bottom-up, so y counted from the top selects row height - 1 - y. On a 4
// × 3 image, (1, 1) is index 1 × 4 + 1 = 5.
uint32_t PixelAt(const DecodedImage& image, int x, int y) {
    return image.pixels[static_cast<size_t>(image.height - 1 - y) * image.width + x];
}

// In kGlobal, index 0 is red, 1 green, 2 blue and 3 white. BgraPixel takes red, green, blue,
// alpha.
const std::vector<Rgb> kGlobal = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
const std::vector<Rgb> kLocal = {{10, 20, 30}, {40, 50, 60}};

class GifDecoder : public ::testing::Test {
protected:
    void SetUp() override { engine = test::MakeHeadlessEngine(); }
    std::unique_ptr<Engine> engine;
};

TEST_F(GifDecoder, PalettesAndFramesDrawnOverEachOther) {
    // Frame 0 covers the 4 × 3 screen with a local palette; frame 1 (2 × 1 at 1, 1) has none and so uses the
    // global palette, although the frame before it had a local one.
    std::vector<uint8_t> first(12, 1);
    // Frame 0's indices are all 1, the local colour (40, 50, 60). Frame 1's indices 2 and 3 are
    // blue and white from kGlobal.
    auto bytes = GifBuilder(4, 3, kGlobal).Image(0, 0, 4, 3, first, kLocal).Image(1, 1, 2, 1, {2, 3}).Finish();
    DecodedImage image;
    ASSERT_EQ(DecodeGif(*engine, bytes, "a.gif", image), 0);
    ASSERT_EQ(image.gifFrames.size(), 2u);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 3);
    EXPECT_FALSE(image.hasAlpha);
    // Frame 0 is shown after loading.
    for (uint32_t p : image.pixels) EXPECT_EQ(p, BgraPixel(40, 50, 60, 255));
    // ShowGifFrame draws one frame's rectangle over the pixels as they stand. Frame 1 at (1, 1)
    // covers (1, 1) and (2, 1).
    ShowGifFrame(image.gifFrames[1], image.width, image.height, image.pixels);
    EXPECT_EQ(PixelAt(image, 1, 1), BgraPixel(0, 0, 255, 255));
    EXPECT_EQ(PixelAt(image, 2, 1), BgraPixel(255, 255, 255, 255));
    // Outside frame 1's rectangle frame 0's pixels stay: no disposal.
    for (auto [x, y] : {std::pair{0, 0}, {3, 0}, {0, 1}, {3, 1}, {0, 2}, {2, 2}})
        EXPECT_EQ(PixelAt(image, x, y), BgraPixel(40, 50, 60, 255)) << x << "," << y;
    // And frame 0 drawn again covers it all again.
    ShowGifFrame(image.gifFrames[0], image.width, image.height, image.pixels);
    EXPECT_EQ(PixelAt(image, 1, 1), BgraPixel(40, 50, 60, 255));
}

TEST_F(GifDecoder, GraphicControlLoopAndTransparency) {
    // The first control block sets transparent index 2, delay 12 and disposal 2, and the loop
    // count comes from the extension before it.
    auto bytes = GifBuilder(2, 1, kGlobal)
                     .Loop(5)
                     .Control(true, 2, 12, 2)
                     .Image(0, 0, 2, 1, {2, 1})
                     .Image(0, 0, 2, 1, {0, 2})  // the control values stay in force
                     .Control(false, 0, 30, 1)
                     .Image(0, 0, 1, 1, {2})
                     .Finish();
    DecodedImage image;
    ASSERT_EQ(DecodeGif(*engine, bytes, "t.gif", image), 0);
    ASSERT_EQ(image.gifFrames.size(), 3u);
    const GifFrame& f0 = image.gifFrames[0];
    EXPECT_TRUE(f0.transparent);
    EXPECT_EQ(f0.transparentIndex, 2);
    EXPECT_EQ(f0.delay, 12);
    EXPECT_EQ(f0.disposal, 2);
    EXPECT_EQ(f0.loopCount, 5);
    EXPECT_TRUE(image.gifFrames[1].transparent);
    EXPECT_EQ(image.gifFrames[1].delay, 12);
    EXPECT_FALSE(image.gifFrames[2].transparent);
    EXPECT_EQ(image.gifFrames[2].delay, 30);
    // Alpha follows the last control block read, which has no transparency.
    EXPECT_FALSE(image.hasAlpha);
    // Frame 0's index 2 is its transparent index, so its blue stays but with alpha 0. Index 1 is
    // drawn as opaque green.
    EXPECT_EQ(PixelAt(image, 0, 0), BgraPixel(0, 0, 255, 0));
    EXPECT_EQ(PixelAt(image, 1, 0), BgraPixel(0, 255, 0, 255));
    ShowGifFrame(image.gifFrames[2], image.width, image.height, image.pixels);
    EXPECT_EQ(PixelAt(image, 0, 0), BgraPixel(0, 0, 255, 255));

    // Transparency in the control block alone sets hasAlpha, although the only pixel, index 1, is
    // not the transparent index 0. `image` still holds the three frames above and is decoded into
    // again.
    auto single = GifBuilder(1, 1, kGlobal).Control(true, 0).Image(0, 0, 1, 1, {1}).Finish();
    ASSERT_EQ(DecodeGif(*engine, single, "s.gif", image), 0);
    EXPECT_TRUE(image.hasAlpha);
    EXPECT_EQ(image.gifFrames[0].loopCount, 1);  // no looping extension
}

TEST_F(GifDecoder, InterlacedRowsLandWhereTheyBelong) {
    // These heights leave some of the four passes empty or one row long. Heights 9 and 17 start a
    // second round of the 8-row passes.
    for (int height : {1, 2, 3, 5, 8, 9, 17}) {
        SCOPED_TRACE(height);
        std::vector<uint8_t> indices;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 3; ++x) indices.push_back(static_cast<uint8_t>((y + x) % 4));
        DecodedImage plain, interlaced;
        ASSERT_EQ(
            DecodeGif(*engine, GifBuilder(3, height, kGlobal).Image(0, 0, 3, height, indices).Finish(), "p.gif", plain),
            0);
        ASSERT_EQ(DecodeGif(*engine, GifBuilder(3, height, kGlobal).Image(0, 0, 3, height, indices, {}, true).Finish(),
                            "i.gif", interlaced),
                  0);
        // The frame's indices come back in display order, equal to the plain input.
        EXPECT_EQ(interlaced.gifFrames[0].indices, indices);
        EXPECT_EQ(interlaced.pixels, plain.pixels);
    }
}

TEST_F(GifDecoder, FramesReachingOutsideTheScreenAreClipped) {
    // The 5 × 4 frame at (2, 1) on the 4 × 3 screen keeps only its own columns 0–1 and rows 0–1,
    // that is screen x 2–3 and y 1–2. The kept indices are big[0], big[1], big[5], big[6], which
    // are 0, 1, 1, 2.
    std::vector<uint8_t> big(5 * 4);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i % 4);
    auto bytes = GifBuilder(4, 3, kGlobal)
                     .Image(2, 1, 5, 4, big, {}, true)
                     .Image(9, 9, 2, 2, {1, 1, 1, 1})  // wholly outside
                     .Image(0, 0, 0, 0, {})            // empty
                     .Finish();
    DecodedImage image;
    ASSERT_EQ(DecodeGif(*engine, bytes, "c.gif", image), 0);
    const GifFrame& f = image.gifFrames[0];
    EXPECT_EQ(f.width, 2);
    EXPECT_EQ(f.height, 2);
    EXPECT_EQ(f.indices, (std::vector<uint8_t>{big[0], big[1], big[5], big[6]}));
    // Screen (3, 2) is the frame's own (1, 1).
    EXPECT_EQ(PixelAt(image, 3, 2), BgraPixel(0, 0, 255, 255));  // big[6] == 2
    EXPECT_EQ(PixelAt(image, 0, 0), 0u);                         // never drawn
    EXPECT_EQ(image.gifFrames[1].width, 0);
    // Frames clipped to nothing change no pixel when shown.
    auto before = image.pixels;
    ShowGifFrame(image.gifFrames[1], image.width, image.height, image.pixels);
    ShowGifFrame(image.gifFrames[2], image.width, image.height, image.pixels);
    EXPECT_EQ(image.pixels, before);
}

TEST_F(GifDecoder, OtherExtensionsAreSkippedWhole) {
    // The sub-blocks contain 0x2C, 0x21 and 0x3B, the bytes that start an image, an extension and
    // the trailer. One block is the full 255 bytes, and label 0x77 is unknown. Decoding still
    // yields one frame.
    auto bytes = GifBuilder(1, 1, kGlobal)
                     .Loop(7)
                     .Extension(0xFE, {{'a', 'b'}, {'c'}, {'d', 'e', 'f'}})                      // comment
                     .Extension(0x01, {std::vector<uint8_t>(12, 0x2C), {'t', 'x', 't'}, {'!'}})  // plain text
                     .Application("ImageMagick", {{'g', 'a', 'm', 'm', 'a', '=', '1'}})
                     .Application("XMP DataXMP", {{1, 0x21, 0x3B}, std::vector<uint8_t>(255, 0x2C)})
                     .Extension(0x77, {{1, 2, 3}})
                     .Image(0, 0, 1, 1, {3})
                     .Finish();
    DecodedImage image;
    ASSERT_EQ(DecodeGif(*engine, bytes, "x.gif", image), 0);
    ASSERT_EQ(image.gifFrames.size(), 1u);
    EXPECT_EQ(image.gifFrames[0].loopCount, 7);  // only the looping extension sets it
    // Index 3 is white.
    EXPECT_EQ(image.pixels[0], BgraPixel(255, 255, 255, 255));
}

TEST_F(GifDecoder, FrameTableHoldsAtMost8192Images) {
    GifBuilder full(1, 1, kGlobal);
    // Frames go straight into `full.bytes`. The trailer is pushed onto a copy, so `full` can take
    // one more image below.
    for (int i = 0; i < 8192; ++i) full.Image(0, 0, 1, 1, {static_cast<uint8_t>(i % 4)});
    auto bytes = full.bytes;
    bytes.push_back(';');
    DecodedImage image;
    ASSERT_EQ(DecodeGif(*engine, bytes, "full.gif", image), 0);
    EXPECT_EQ(image.gifFrames.size(), 8192u);
    full.Image(0, 0, 1, 1, {0});
    // The 8193rd image fails the whole file and leaves no frames.
    EXPECT_EQ(DecodeGif(*engine, full.Finish(), "over.gif", image), -1);
    EXPECT_EQ(engine->errors.lastNumber, 100215);
    EXPECT_TRUE(image.gifFrames.empty());
}

TEST_F(GifDecoder, DamagedFilesReportTheirErrors) {
    auto good = GifBuilder(3, 2, kGlobal).Image(0, 0, 3, 2, {0, 1, 2, 3, 0, 1}).Finish();
    auto unknownBlock = good;
    // The trailer becomes '?', a byte that starts no block.
    unknownBlock.back() = '?';
    auto signature = good;
    signature[0] = 'X';
    // Header and global table without a trailer, then a hand-written frame.
    auto badLzw = GifBuilder(1, 1, kGlobal).bytes;
    // Minimum size 2, then the codes: clear (4), 7 — a code not yet in the table.
    badLzw.insert(badLzw.end(), {',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 1, 0x3C, 0, ';'});
    auto badCodeSize = GifBuilder(1, 1, kGlobal).bytes;
    // The same 1 × 1 descriptor, but minimum code size 12 and a single data byte 0.
    badCodeSize.insert(badCodeSize.end(), {',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 12, 1, 0, 0, ';'});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<int32_t> errors;  // in the order reported
    };
    // A screen side of 8193 is reported twice: 100091, then the general 100215.
    const Case cases[] = {
        {"unknown block introducer", unknownBlock, {100215}},
        {"not a GIF", signature, {100215}},
        {"no image", GifBuilder(2, 2, kGlobal).Finish(), {100215}},
        {"zero-sized screen", GifBuilder(0, 0, kGlobal).Image(0, 0, 1, 1, {0}).Finish(), {100215}},
        {"8193 wide", GifBuilder(8193, 1, kGlobal).Image(0, 0, 1, 1, {0}).Finish(), {100091, 100215}},
        {"8193 high", GifBuilder(1, 8193, kGlobal).Image(0, 0, 1, 1, {0}).Finish(), {100091, 100215}},
        {"code not in the table", badLzw, {100215}},
        {"minimum code size 12", badCodeSize, {100215}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedImage image;
        // The engine gathers reports across cases, so each case counts its own as the rise in
        // reportCount.
        int before = engine->errors.reportCount;
        EXPECT_EQ(DecodeGif(*engine, c.bytes, "bad.gif", image), -1);
        EXPECT_EQ(engine->errors.reportCount - before, static_cast<int>(c.errors.size()));
        EXPECT_EQ(engine->errors.lastNumber, c.errors.back());
        EXPECT_TRUE(image.pixels.empty());
    }
}

TEST_F(GifDecoder, CutOffFilesFail) {
    // The file holds a loop extension, a control block, an interlaced frame with a local palette,
    // a comment and a full-screen frame.
    auto whole = GifBuilder(9, 7, kGlobal)
                     .Loop(0)
                     .Control(true, 1, 5)
                     .Image(1, 1, 6, 5, std::vector<uint8_t>(30, 2), kLocal, true)
                     .Extension(0xFE, {{'x'}})
                     .Image(0, 0, 9, 7, std::vector<uint8_t>(63, 3))
                     .Finish();
    // Every prefix fails, from empty to one byte short. Even dropping only the trailer counts as
    // damage.
    for (size_t length = 0; length < whole.size(); ++length) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        DecodedImage image;
        // Cleared so that a number left by an earlier length cannot pass the check.
        engine->errors.lastNumber = 0;
        EXPECT_EQ(DecodeGif(*engine, cut, "cut.gif", image), -1) << "cut at " << length;
        EXPECT_EQ(engine->errors.lastNumber, 100215) << "cut at " << length;
    }
}

// ---- GIFs made by ImageMagick ----

class GifFromImageMagick : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveImageMagick()) GTEST_SKIP() << "ImageMagick (convert) is not installed";
        engine = test::MakeHeadlessEngine();
        // Each test gets a folder named after itself for the files ImageMagick writes.
        dir = test::MakeTempDir(std::string("gif_decoder_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        source = dir + "/source.png";
        // A 60 × 40 source picture: a red-to-blue gradient with a yellow circle.
        ASSERT_TRUE(test::Convert(
            {"-size", "60x40", "gradient:red-blue", "-fill", "yellow", "-draw", "circle 20,20 30,25", source}));
    }
    std::unique_ptr<Engine> engine;
    std::string dir, source;
};

// Each frame's own pixels equal ImageMagick's decoding of that frame: colour where opaque, alpha everywhere.
TEST_F(GifFromImageMagick, FramesMatchImageMagick) {
    struct Made {
        const char* name;
        std::vector<std::string> args;
        size_t frames;
        bool hasAlpha;
    };
    const Made made[] = {
        {"still.gif", {source}, 1, false},
        {"interlaced.gif", {source, "-interlace", "GIF"}, 1, false},
        // Frames with their own palettes and places, one with transparency, the last reaching past the screen's
        // right and bottom edges (ImageMagick keeps it whole; only its visible part is compared), looping 3 times.
        {"animated.gif",
         {"-delay",
          "7",
          source,
          "(",
          "-size",
          "20x10",
          "gradient:green-white",
          "-repage",
          "+5+7",
          ")",
          "(",
          "-size",
          "30x12",
          "xc:none",
          "-fill",
          "magenta",
          "-draw",
          "rectangle 3,3 20,8",
          "-repage",
          "+25+20",
          ")",
          "(",
          "-size",
          "16x12",
          "gradient:orange-black",
          "-repage",
          "+50+35",
          ")",
          "-loop",
          "3"},
         4,
         false},
    };
    for (const auto& m : made) {
        SCOPED_TRACE(m.name);
        std::vector<std::string> args = m.args;
        const std::string path = dir + "/" + m.name;
        args.push_back(path);
        ASSERT_TRUE(test::Convert(args));
        auto bytes = test::ReadBytes(path);
        DecodedImage image;
        ASSERT_EQ(DecodeGif(*engine, bytes, m.name, image), 0);
        ASSERT_EQ(image.gifFrames.size(), m.frames);
        // The animation has a frame with transparency yet expects no alpha, which matches alpha
        // following the last control block read.
        EXPECT_EQ(image.hasAlpha, m.hasAlpha);
        for (size_t i = 0; i < m.frames; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const GifFrame& f = image.gifFrames[i];
            if (std::string(m.name) == "animated.gif") {
                // "-delay 7" set one delay for every frame.
                EXPECT_EQ(f.delay, 7);
                EXPECT_EQ(f.loopCount, 2);  // "-loop 3" means three plays: the file stores two repeats
            }
            // "[i]" selects frame i, which ImageMagick returns at its own size, not placed on the
            // screen.
            auto reference = test::DecodeWithImageMagick(path + "[" + std::to_string(i) + "]");
            ASSERT_TRUE(reference);
            // Frames are clipped to the screen. The last one, 16 × 12 at (50, 35) on 60 × 40,
            // keeps 10 × 5.
            ASSERT_EQ(f.width, std::min(reference->width, image.width - f.left));
            ASSERT_EQ(f.height, std::min(reference->height, image.height - f.top));
            int mismatches = 0;
            // At most 3 colour mismatches are reported per frame, and the break counts each pixel
            // once. Alpha checks go through EXPECT_EQ and do not stop the loop.
            for (int y = 0; y < f.height && mismatches < 3; ++y) {
                for (int x = 0; x < f.width && mismatches < 3; ++x) {
                    uint8_t index = f.indices[static_cast<size_t>(y) * f.width + x];
                    // For transparent pixels only alpha 0 is checked; their colour is not
                    // compared.
                    bool clear = f.transparent && index == f.transparentIndex;
                    EXPECT_EQ(reference->At(x, y, 3), clear ? 0 : 255) << x << "," << y;
                    if (clear) continue;
                    for (int c = 0; c < 3; ++c) {
                        // The palette holds RGB triples, 3 bytes per index.
                        if (f.palette[3 * index + c] != reference->At(x, y, c)) {
                            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c;
                            ++mismatches;
                            break;
                        }
                    }
                }
            }
        }
        // Frame 0 is what the picture shows after loading.
        const GifFrame& f0 = image.gifFrames[0];
        // indices[0] is frame 0's top-left pixel, shown on screen at (left, top).
        uint8_t index = f0.indices[0];
        EXPECT_EQ(PixelAt(image, f0.left, f0.top),
                  BgraPixel(f0.palette[3 * index], f0.palette[3 * index + 1], f0.palette[3 * index + 2],
                            f0.transparent && index == f0.transparentIndex ? 0 : 255));
    }
}

}  // namespace
}  // namespace kavrin
