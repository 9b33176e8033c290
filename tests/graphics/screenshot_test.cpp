// Screenshots of window 0 from a whole run: --screenshot at the end and the input file's screenshot line.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_engine.h"

namespace kavrin::test {
namespace {

// The decoded image: after ReadPng succeeds, rgba holds width × height pixels, four bytes each in
// R, G, B, A order, rows packed.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Reads with libpng's simplified API and returns false if the file cannot be opened or decoded;
// out may be partly filled then.
bool ReadPng(const std::string& path, Picture& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format is set after the header is read, so finish_read converts any stored format to
    // 8-bit RGBA, and PNG_IMAGE_SIZE uses it: 160 × 120 gives 76800 bytes.
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // Row stride 0 means tightly packed rows.
    return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

TEST(Screenshot, WindowZeroIsWrittenOpaqueAtTheEndAndOnRequest) {
    const std::string dir = MakeTempDir("screenshot");
    WriteFile(dir + "/src/main.ks", "#title \"Shot\"\n#window 160 120 framed\n*SYSTEM_START\n    WAIT frames=1000\n");
    std::filesystem::create_directories(dir + "/title");
    ProgramResult compiled = RunProgram("kscom", {"--pack", dir + "/title/t.kpf", dir + "/src"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    // The scripted input asks at frame 1 for a second screenshot, besides the one --screenshot
    // writes at the end.
    WriteFile(dir + "/input.txt", "1 screenshot " + dir + "/early.png\n");
    ProgramResult run = RunProgram("kavrin", {"--headless", "--frames", "3", "--input", dir + "/input.txt",
                                              "--screenshot", dir + "/shot.png", dir + "/title"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Each pixel's bytes are packed low byte first, so opaque black, R = G = B = 0 and A = 255,
    // reads 0xFF000000.
    for (const char* name : {"/early.png", "/shot.png"}) {
        Picture picture;
        ASSERT_TRUE(ReadPng(dir + name, picture)) << name;
        EXPECT_EQ(picture.width, 160);
        EXPECT_EQ(picture.height, 120);
        // The screen layer with nothing in it: black, and the window's picture has no transparency.
        for (size_t i = 0; i < picture.rgba.size(); i += 4)
            ASSERT_EQ(picture.rgba[i] | picture.rgba[i + 1] << 8 | picture.rgba[i + 2] << 16 | picture.rgba[i + 3] << 24,
                      0xFF000000u)
                << name << " pixel " << i / 4;
    }
}

}  // namespace
}  // namespace kavrin::test
