// A start that fails ends the run with status 1, whatever the level of its report.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "formats/script_formats.h"
#include "support/test_engine.h"

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

// Compiles a one-line title loose, lets `damage` change its variable file, and packs it.
std::string TitleWithVariableFile(const std::string& name, const std::function<std::string(std::string)>& damage) {
    const std::string dir = MakeTempDir("start_failure_" + name);
    // The title declares a two-element int array, so the compiled variable file has an entry that
    // the damage can change.
    WriteFile(dir + "/src/main.ks", "int a[2] = 1\n*SYSTEM_START\n    QUIT\n");
    EXPECT_EQ(RunProgram("kscom", {dir + "/src", dir + "/loose"}).status, 0);
    // The variable file in the loose output is read, passed through damage and written back before
    // packing, so the pack carries the changed bytes.
    const std::string ksv = dir + "/loose/ksbin/ksv.kbn";
    WriteFile(ksv, damage(ReadFile(ksv)));
    fs::create_directories(dir + "/title");
    EXPECT_EQ(RunProgram("kspack", {"create", dir + "/title/data.kpf", dir + "/loose"}).status, 0);
    return dir + "/title";
}

TEST(StartFailure, DamagedOrRefusedVariableFileExitsOne) {
    struct Case {
        const char* name;
        std::function<std::string(std::string)> damage;
        // A prefix that must occur somewhere in kavrin's error output.
        const char* error;
    };
    // The truncated case drops the last three bytes; the other case keeps the file whole but gives
    // entry 1000 a single dimension of zero, so that entry has no elements.
    const Case cases[] = {
        {"truncated", [](std::string bytes) { return bytes.substr(0, bytes.size() - 3); }, "error 900080:"},
        {"no_elements",
         [](std::string bytes) {
             formats::VariableFile file;
             EXPECT_FALSE(
                 formats::ReadVariableFile({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, file));
             for (auto& entry : file.entries)
                 if (entry.number == 1000) entry.dimensions = {0};
             return formats::WriteVariableFile(file);
         },
         "error 101110:"},
    };
    for (const Case& c : cases) {
        const std::string title = TitleWithVariableFile(c.name, c.damage);
        // Each case runs headless for three frames; the failed start must end with status 1 and
        // report its own error number.
        ProgramResult run = RunProgram("kavrin", {"--headless", "--frames", "3", title}, 60);
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.name << "\n" << run.err;
        // --keep-going does not make a failed start run.
        run = RunProgram("kavrin", {"--headless", "--keep-going", "--frames", "3", title}, 60);
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.err;
    }
}

}  // namespace
}  // namespace kavrin::test
