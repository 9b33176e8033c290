// Whole runs of small titles: compiled with kscom into a pack, played by kavrin --headless.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_engine.h"

namespace kavrin {
namespace {

using test::ReadFile;
using test::RunProgram;
using test::WriteFile;

// Compiles `source` as the title's only script; returns the folder to run.
std::string MakeTitle(const std::string& name, const std::string& source) {
    // The source goes in src/ and kscom packs it into title/data.kpf. The parent folder is
    // returned so the vars dump and input files can sit beside the title.
    std::string dir = test::MakeTempDir("run-" + name);
    WriteFile(dir + "/src/main.ks", source);
    std::filesystem::create_directories(dir + "/title");
    auto compiled = RunProgram("kscom", {"--pack", dir + "/title/data.kpf", dir + "/src"});
    EXPECT_EQ(compiled.status, 0) << compiled.err;
    return dir;
}

// Every run is headless and dumps the variables to vars.json in the test folder. The caller's
// options follow, and the title folder comes last.
test::ProgramResult RunTitle(const std::string& dir, std::vector<std::string> args) {
    std::vector<std::string> all = {"--headless", "--dump-vars", dir + "/vars.json"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(dir + "/title");
    return RunProgram("kavrin", all);
}

// step is the only variable, so the dump shows its value alone. It is 1 while the three-frame wait
// runs and 2 once that wait is over; the last wait outlasts any frame limit used here.
const char kSleeper[] =
    "int step = 0\n"
    "*SYSTEM_START\n"
    "    step = 1\n"
    "    WAIT frames=3\n"
    "    step = 2\n"
    "    WAIT frames=1000000\n";

// Two frames stop inside the first wait with step at 1, while five get past it to step 2. Both
// runs end with status 0.
TEST(EngineRunTest, FramesLimitEndsLikeTheCloseBox) {
    std::string dir = MakeTitle("frames", kSleeper);
    auto r = RunTitle(dir, {"--frames", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(dir + "/vars.json").find("\"values\": [1]"), std::string::npos);
    r = RunTitle(dir, {"--frames", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(dir + "/vars.json").find("\"values\": [2]"), std::string::npos);
}

TEST(EngineRunTest, FrameThreadRunsTheSameFrames) {
    std::string dir = MakeTitle("frame-thread", std::string("#framethread 1\n") + kSleeper);
    auto r = RunTitle(dir, {"--frames", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(dir + "/vars.json").find("\"values\": [2]"), std::string::npos);
}

// The close box asks first: "No" goes on, "Yes" ends the run normally.
TEST(EngineRunTest, CloseBoxAsksBeforeEnding) {
    std::string dir = MakeTitle("close", kSleeper);
    // Each input line is a frame number and an event, and each answer is queued before the close
    // that asks for it. The 7 at frame 1 lets the run go on to step 2, and the 6 at frame 6 ends
    // it.
    WriteFile(dir + "/input.txt",
              "1 answer 7\n"
              "1 close\n"
              "6 answer 6\n"
              "6 close\n");
    auto r = RunTitle(dir, {"--input", dir + "/input.txt", "--frames", "100"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Each question is echoed on stderr with the answer it got.
    EXPECT_NE(r.err.find("終了します。よろしいですか？ -> 7"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("終了します。よろしいですか？ -> 6"), std::string::npos) << r.err;
    EXPECT_NE(ReadFile(dir + "/vars.json").find("\"values\": [2]"), std::string::npos);
}

TEST(EngineRunTest, HeadlessRunsAreDeterministic) {
    std::string dir = MakeTitle("determinism", kSleeper);
    WriteFile(dir + "/input.txt", "0 mouse 5 5\n2 key 13 down\n3 screenshot " + dir + "/mid.png\n");
    std::vector<std::string> args = {"--input", dir + "/input.txt", "--frames", "8", "--trace",
                                     "--screenshot", dir + "/end.png"};
    // Two runs with the same input and options must match in status, stderr trace, variables and
    // both screenshots, byte for byte.
    auto first = RunTitle(dir, args);
    std::string vars = ReadFile(dir + "/vars.json"), mid = ReadFile(dir + "/mid.png"), end = ReadFile(dir + "/end.png");
    auto second = RunTitle(dir, args);
    EXPECT_EQ(first.status, second.status);
    EXPECT_EQ(first.err, second.err);
    EXPECT_EQ(vars, ReadFile(dir + "/vars.json"));
    EXPECT_FALSE(mid.empty());
    EXPECT_EQ(mid, ReadFile(dir + "/mid.png"));
    EXPECT_EQ(end, ReadFile(dir + "/end.png"));
}

}  // namespace
}  // namespace kavrin
