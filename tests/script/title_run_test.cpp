// Whole runs: a title compiled by kscom into a pack, run headless, its variables dumped at the end.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_engine.h"

namespace kavrin::test {
namespace {

// Runs a script end to end. RunTitle writes one source file into a fresh temporary directory,
// compiles it with kscom into a pack, runs kavrin headless for a given number of frames, and reads
// back the variables it dumped as JSON. TitleRun carries the compiler result, the run result and
// that dump. Each test checks exit statuses and stderr, then compares the dump text exactly;
// variables are numbered from 1000 in the order they are declared.
struct TitleRun {
    ProgramResult compile;
    ProgramResult run;
    std::string vars;
};

TitleRun RunTitle(const std::string& name, const std::string& source, int frames = 3,
                  std::vector<std::string> options = {}) {
    TitleRun r;
    std::string dir = MakeTempDir("title_run_" + name);
    WriteFile(dir + "/src/main.ks", source);
    std::filesystem::create_directories(dir + "/title");
    r.compile = RunProgram("kscom", {"--pack", dir + "/title/data.kpf", dir + "/src"});
    // When compiling fails, run and vars stay empty, and the caller's status check prints the
    // compiler's stderr.
    if (r.compile.status != 0) return r;
    std::vector<std::string> args = {"--headless", "--frames", std::to_string(frames), "--dump-vars",
                                     dir + "/vars.json"};
    // Extra options go before the title directory, which is always the last argument.
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir + "/title");
    r.run = RunProgram("kavrin", args, 60);
    r.vars = ReadFile(dir + "/vars.json");
    return r;
}

TEST(TitleRun, LetAndQuitThroughTheWholeEngine) {
    // score: 5 + 10 = 15, then 15 % 4 = 3. ratio: 0.5 × 5 = 2.5. names[1] ends as abc. grid[2][3]
    // = 3 × 100 lands in flat element 2 × 4 + 3 = 11. Division truncates toward zero, so −7 / 2 =
    // −3 and −7 % 2 = −1. QUIT stops the script, so score = 0 never runs and score stays 3.
    TitleRun r = RunTitle("let",
                          "int score = 5\n"
                          "real ratio = 0.5\n"
                          "str names[2] = \"none\"\n"
                          "int grid[3][4] = 0\n"
                          "int q = 0\n"
                          "int m = 0\n"
                          "*SYSTEM_START\n"
                          "    score += 10\n"
                          "    score %= 4\n"
                          "    ratio *= 5\n"
                          "    names[1] = \"a\" + \"b\"\n"
                          "    names[1] += \"c\"\n"
                          "    grid[2][3] = score * 100\n"
                          "    q = -7 / 2\n"
                          "    m = -7 % 2\n"
                          "    QUIT\n"
                          "    score = 0\n");
    ASSERT_EQ(r.compile.status, 0) << r.compile.err;
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(r.vars,
              "{\n"
              "  \"1000\": {\"type\": \"int\", \"dims\": [], \"values\": [3]},\n"
              "  \"1001\": {\"type\": \"real\", \"dims\": [], \"values\": [2.5]},\n"
              "  \"1002\": {\"type\": \"str\", \"dims\": [2], \"values\": [\"none\", \"abc\"]},\n"
              "  \"1003\": {\"type\": \"int\", \"dims\": [3, 4], \"values\": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 300]},\n"
              "  \"1004\": {\"type\": \"int\", \"dims\": [], \"values\": [-3]},\n"
              "  \"1005\": {\"type\": \"int\", \"dims\": [], \"values\": [-1]}\n"
              "}\n");
}

TEST(TitleRun, FailedRangeCheckIsReportedAndWithKeepGoingTheScriptGoesOn) {
    // The first ARGCHECK fails its range check and is reported as 101000. With --keep-going the
    // run exits 0, the script still reaches a = 99, and no 900050 appears.
    TitleRun r = RunTitle("argcheck",
                          "int a = 0\n"
                          "*SYSTEM_START\n"
                          "    ARGCHECK class12=256 class22=-1 class26=3\n"
                          "    ARGCHECK class12=0\n"
                          "    a = 99\n"
                          "    QUIT\n",
                          3, {"--keep-going"});
    ASSERT_EQ(r.compile.status, 0) << r.compile.err;
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_NE(r.run.err.find("kavrin: error 101000:"), std::string::npos) << r.run.err;
    EXPECT_NE(r.run.err.find("(1"), std::string::npos) << r.run.err;
    EXPECT_EQ(r.run.err.find("900050"), std::string::npos) << r.run.err;
    EXPECT_EQ(r.vars, "{\n  \"1000\": {\"type\": \"int\", \"dims\": [], \"values\": [99]}\n}\n");
}

TEST(TitleRun, SystemVariablesReadEngineState) {
    // sys.char[0] adds nothing to the text, so c is AB. th receives the name of the thread running
    // the script, SYSTEM.
    TitleRun r = RunTitle("system_variables",
                          "int t[3] = 0\n"
                          "str c = \"\"\n"
                          "real p = 0\n"
                          "int v = 0\n"
                          "str th = \"\"\n"
                          "*SYSTEM_START\n"
                          "    t[0] = sys.time[0]\n"
                          "    t[1] = sys.time[3]\n"
                          "    t[2] = sys.time[8]\n"
                          "    c = sys.char[65] + sys.char[0x42] + sys.char[0]\n"
                          "    p = sys.pi\n"
                          "    v = sys.version\n"
                          "    th = sys.thread_name\n"
                          "    QUIT\n");
    ASSERT_EQ(r.compile.status, 0) << r.compile.err;
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    // The headless clock starts on Monday 2001-01-01.
    EXPECT_EQ(r.vars,
              "{\n"
              "  \"1000\": {\"type\": \"int\", \"dims\": [3], \"values\": [2001, 1, 2001]},\n"
              "  \"1001\": {\"type\": \"str\", \"dims\": [], \"values\": [\"AB\"]},\n"
              "  \"1002\": {\"type\": \"real\", \"dims\": [], \"values\": [3.141592653589793]},\n"
              "  \"1003\": {\"type\": \"int\", \"dims\": [], \"values\": [287]},\n"
              "  \"1004\": {\"type\": \"str\", \"dims\": [], \"values\": [\"SYSTEM\"]}\n"
              "}\n");
}

}  // namespace
}  // namespace kavrin::test
