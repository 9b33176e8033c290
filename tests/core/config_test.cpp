// The title's settings file: ranges, title limits, flags, damaged files.
#include <gtest/gtest.h>

#include "core/config.h"
#include "formats/config_file.h"
#include "support/test_engine.h"

namespace kavrin {
namespace {

struct ConfigRun {
    std::unique_ptr<Engine> engine;
    int result;
};

// Runs LoadConfiguration on `bytes` as if the compiler had produced ksbin\\kscfg.kbn. The desktop
// is set to 1920x1080 so that a zero window size has a known result.
ConfigRun Load(const std::string& bytes) {
    ConfigRun run{test::MakeHeadlessEngine(), 0};
    run.engine->config.screenWidth = 1920;
    run.engine->config.screenHeight = 1080;
    run.engine->files.compilerFiles.push_back({"ksbin\\kscfg.kbn", std::vector<uint8_t>(bytes.begin(), bytes.end())});
    run.result = LoadConfiguration(*run.engine);
    return run;
}

ConfigRun Load(const ConfigFile& config) { return Load(WriteConfigFile(config)); }

struct SizeCase {
    int width, height;
    bool accepted;
};

class WindowSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Per the cases, width 128..8192 and height 16..8192 pass. A refusal such as 127x600 returns 1
// with error 901020, asks to quit and leaves the main window at 128x16.
TEST_P(WindowSizeTest, AcceptsOnlyTheValidRange) {
    ConfigFile c;
    c.windowWidth = GetParam().width;
    c.windowHeight = GetParam().height;
    ConfigRun run = Load(c);
    const WindowRecord& main = run.engine->windows[0];
    if (GetParam().accepted) {
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(main.width, c.windowWidth);
        EXPECT_EQ(main.height, c.windowHeight);
    } else {
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.engine->errors.lastNumber, 901020);
        EXPECT_TRUE(run.engine->run.quitRequested);
        EXPECT_EQ(main.width, 128);
        EXPECT_EQ(main.height, 16);
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, WindowSizeTest,
                         ::testing::Values(SizeCase{8192, 16, true}, SizeCase{128, 8192, true},
                                           SizeCase{127, 600, false}, SizeCase{800, 8193, false},
                                           SizeCase{800, 15, false}, SizeCase{8193, 600, false},
                                           SizeCase{0, 600, false}, SizeCase{-800, 600, false}));

// Zero for both sides takes the desktop size set in Load.
TEST(ConfigTest, ZeroSizeMeansTheDesktop) {
    ConfigFile c;
    c.windowWidth = 0;
    c.windowHeight = 0;
    ConfigRun run = Load(c);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.engine->windows[0].width, 1920);
    EXPECT_EQ(run.engine->windows[0].height, 1080);
}

// The title limit is 128 bytes. A longer title is error 901000 and leaves a single space as the
// title, the same as an empty one gets.
TEST(ConfigTest, TitleOf128BytesIsAcceptedAnd129Refused) {
    ConfigFile c;
    c.title = std::string(128, 'T');
    ConfigRun ok = Load(c);
    EXPECT_EQ(ok.result, 0);
    EXPECT_EQ(ok.engine->config.windowTitle, c.title);

    c.title = std::string(129, 'T');
    ConfigRun refused = Load(c);
    EXPECT_EQ(refused.result, 1);
    EXPECT_EQ(refused.engine->errors.lastNumber, 901000);
    EXPECT_EQ(refused.engine->config.windowTitle, " ");
}

TEST(ConfigTest, EmptyTitleBecomesABlank) {
    ConfigFile c;
    c.title = "";
    EXPECT_EQ(Load(c).engine->config.windowTitle, " ");
}

// Any value other than 0 or 1 is refused with error 901020, the same error as a bad window size.
TEST(ConfigTest, FrameThreadMustBeZeroOrOne) {
    ConfigFile c;
    c.frameThread = 2;
    ConfigRun run = Load(c);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.engine->errors.lastNumber, 901020);
    c.frameThread = 1;
    EXPECT_TRUE(Load(c).engine->config.frameThreadMode);
}

// Only the low byte of each flag counts: 0x100 reads as 0 (off) and 0x101 as 1 (on). The picture
// and sound order lists come through unchanged, repeated entries and all.
TEST(ConfigTest, FlagsTakeTheLowByteAndOrdersAreCopied) {
    ConfigFile c;
    c.debugBuild = 0x100;  // low byte 0
    c.sound = 0x101;
    c.resizable = 1;
    c.framed = 0;
    c.pictureOrder = {3, 2, 1, 9, 5, 7, 7, 7};
    c.soundOrder = {1, 2, 8, 8};
    ConfigRun run = Load(c);
    ASSERT_EQ(run.result, 0);
    EXPECT_FALSE(run.engine->config.debugMode);
    EXPECT_TRUE(run.engine->config.soundEnabled);
    EXPECT_TRUE(run.engine->config.resizable);
    EXPECT_FALSE(run.engine->config.framed);
    EXPECT_EQ(run.engine->config.pictureOrder, c.pictureOrder);
    EXPECT_EQ(run.engine->config.soundOrder, c.soundOrder);
}

// An empty exe folder means no settings file at all, which is error 104060. Each cut of a valid
// file gives error 104010.
TEST(ConfigTest, MissingOrTruncatedFilesAreReported) {
    auto engine = test::MakeHeadlessEngine();
    engine->paths.exeDir = test::MakeTempDir("config-missing") + "/";
    EXPECT_NE(LoadConfiguration(*engine), 0);
    EXPECT_EQ(engine->errors.lastNumber, 104060);

    ConfigFile c;
    c.title = "A title";
    std::string bytes = WriteConfigFile(c);
    // The cuts cover an empty file, a partial header, one byte short of the header and one byte
    // short of the whole file.
    for (size_t cut : {size_t{0}, size_t{20}, kConfigHeaderSize - 1, bytes.size() - 1}) {
        ConfigRun run = Load(bytes.substr(0, cut));
        EXPECT_NE(run.result, 0) << "cut at " << cut;
        EXPECT_EQ(run.engine->errors.lastNumber, 104010) << "cut at " << cut;
    }
}

}  // namespace
}  // namespace kavrin
