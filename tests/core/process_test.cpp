// The kavrin program as users start it: command line, exit statuses, the single-instance rule.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/dbcs.h"
#include "platform/platform.h"
#include "support/test_engine.h"

namespace kavrin {
namespace {

using test::RunProgram;

TEST(CommandLineTest, HelpVersionAndBadUse) {
    auto help = RunProgram("kavrin", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: kavrin"), std::string::npos);
    auto version = RunProgram("kavrin", {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("kavrin ", 0), 0u);

    const std::vector<std::vector<std::string>> bad = {
        {"--no-such-option"}, {"--frames"},        {"--frames", "ten"}, {"--codepage", "1252"},
        {"a", "b"},           {"--input", "x.txt"}, {"--headless", "--input", "/nonexistent/input.txt"},
        {"--headless", "/nonexistent/title/folder"}};
    for (const auto& args : bad) {
        auto r = RunProgram("kavrin", args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err.rfind("kavrin: ", 0), 0u) << r.err;
    }
}

TEST(CommandLineTest, MalformedInputFileNamesItsLine) {
    std::string dir = test::MakeTempDir("bad-input");
    test::WriteFile(dir + "/input.txt", "# comment\n0 key 13 down\n5 keyy 13 up\n");
    auto r = RunProgram("kavrin", {"--headless", "--input", dir + "/input.txt", dir});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
}

// Whatever bytes an input file holds, a line that cannot be used is bad command-line use (status 2) with the
// line's number and the reason: never a crash, and never a number read as something else.
TEST(CommandLineTest, InputFileLinesWithNulBytesOrHugeNumbersAreBadUse) {
    using namespace std::string_literals;
    const struct {
        std::string line;
        const char* reason;
    } bad[] = {
        {"0 popup \0"s, "NUL"},          {"0 menu \0"s, "NUL"},
        {"0 menu 5\0"s, "NUL"},          {"0 key 13\0 down"s, "NUL"},
        {"0\0 quit"s, "NUL"},            {"0 text a\0b"s, "NUL"},
        {"0 screenshot a\0.png"s, "NUL"}, {"0 mouse 99999999999 0", "usage: FRAME mouse"},
        {"0 wheel -99999999999", "usage: FRAME wheel"}, {"0 answer 2147483648", "usage: FRAME answer"},
        {"0 menu 99999999999999999999", "usage: FRAME menu"},
        {"99999999999999999999 quit", "frame number"},
    };
    // A title that runs a few frames, so that a line that got through would be acted on.
    const std::string dir = test::MakeTempDir("bad-input-bytes");
    test::WriteFile(dir + "/src/main.ks", "*SYSTEM_START\n    WAIT frames=3\n    QUIT\n");
    std::filesystem::create_directories(dir + "/title");
    ASSERT_EQ(RunProgram("kscom", {"--pack", dir + "/title/data.kpf", dir + "/src"}).status, 0);
    ASSERT_EQ(RunProgram("kavrin", {"--headless", dir + "/title"}).status, 0);
    for (const auto& [line, reason] : bad) {
        test::WriteFile(dir + "/input.txt", "0 key 13 down\n" + line + "\n");
        auto r = RunProgram("kavrin", {"--headless", "--input", dir + "/input.txt", dir + "/title"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("line 2: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    }
}

TEST(StartupTest, LooseCompiledFilesWithoutCompilerShowTheLibraryNotice) {
    std::string dir = test::MakeTempDir("loose-title");
    test::WriteFile(dir + "/ksbin/kscfg.kbn", "not packed");
    auto r = RunProgram("kavrin", {"--headless", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kavrin: error 100000: ■ライセンスについて"), std::string::npos) << r.err;
    // The build patched the program's own size into it: no "FS" box.
    EXPECT_EQ(r.err.find("] FS"), std::string::npos) << r.err;
}

// A window run on a desktop that cannot be reached is a failed start, not bad command-line use.
TEST(StartupTest, ADesktopThatCannotBeReachedIsAFailedStart) {
    const std::string dir = test::MakeTempDir("no-desktop");
    auto r = RunProgram("/usr/bin/env", {"DISPLAY=:65000", "SDL_VIDEODRIVER=x11", test::BinaryDir() + "/kavrin", dir});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("kavrin: ", 0), 0u) << r.err;
}

// A new user's first tries: a folder that holds no title (or only what a failed kscom run left) still gets the
// notice, and one more line says what was looked for and how a title is made.
TEST(StartupTest, AFolderWithoutATitleSaysWhatWasLookedFor) {
    const std::string dir = test::MakeTempDir("no-title");
    test::WriteFile(dir + "/src/main.ks", "*SYSTEM_START\nGOTO *nowhere\n");
    EXPECT_EQ(RunProgram("kscom", {"--pack", dir + "/game/data.kpf", dir + "/src"}).status, 1);
    std::filesystem::create_directories(dir + "/game");
    test::WriteFile(dir + "/loose/ksbin/kscfg.kbn", "not packed");
    struct Case {
        std::string folder;
        bool loose;
    } cases[] = {{dir + "/game", false}, {dir + "/loose", true}};
    for (const Case& c : cases) {
        auto r = RunProgram("kavrin", {"--headless", c.folder});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("kavrin: error 100000: "), std::string::npos) << r.err;
        const std::string folder = platform::AbsoluteFolder(c.folder);
        EXPECT_NE(r.err.find("kavrin: no title in " + folder + ": no pack (*.kpf, also in pac/) holds ksbin\\kscfg.kbn"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("; make one with: kscom --pack " + folder + "data.kpf SRC_DIR\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("the loose files in ksbin/ run only through the script compiler") != std::string::npos,
                  c.loose)
            << r.err;
    }
}

// A second start of a running title brings the first forward and leaves quietly with status 0.
TEST(SingleInstanceTest, SecondStartRaisesTheFirstAndExitsZero) {
    std::string dir = test::MakeTempDir("single-instance");
    std::string instanceName = dbcs::ReplaceChar(platform::AbsoluteFolder(dir), '/', ':');
    platform::NamedLock running;
    ASSERT_EQ(running.Acquire(instanceName, false), platform::NamedLock::Result::Acquired);
    platform::InstanceChannel channel;
    ASSERT_TRUE(channel.Listen(instanceName));

    auto r = RunProgram("kavrin", {"--headless", "--screenshot", dir + "/shot.png", dir});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir + "/shot.png"));  // no window, no picture
    EXPECT_TRUE(channel.PollRaiseRequest());

    // Once the first has ended, the title starts normally (and here ends on its missing files).
    channel.Close();
    running.Release();
    auto again = RunProgram("kavrin", {"--headless", dir});
    EXPECT_EQ(again.status, 1);
}

TEST(SingleInstanceTest, DifferentTitlesRunSideBySide) {
    std::string a = test::MakeTempDir("instance-a"), b = test::MakeTempDir("instance-b");
    platform::NamedLock running;
    ASSERT_EQ(running.Acquire(dbcs::ReplaceChar(platform::AbsoluteFolder(a), '/', ':'), false),
              platform::NamedLock::Result::Acquired);
    EXPECT_EQ(RunProgram("kavrin", {"--headless", b}).status, 1);  // runs (and stops on its missing files)
}

}  // namespace
}  // namespace kavrin
