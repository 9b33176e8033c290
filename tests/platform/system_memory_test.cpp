// The machine's memory as scripts read it (system variables 5 to 7).
#include <gtest/gtest.h>

#include <sstream>

#include "platform/platform.h"

namespace kavrin::platform {
namespace {

// procps' `free` reads the same kernel report; the total does not move while a test runs.
TEST(SystemMemoryTest, AgreesWithFree) {
    const MemoryStatus status = SystemMemory();
    ASSERT_GT(status.totalBytes, 0u);
    EXPECT_LE(status.availableBytes, status.totalBytes);
    EXPECT_GE(status.loadPercent, 0);
    EXPECT_LE(status.loadPercent, 100);
    const std::string free = CaptureProgramOutput("free", {"-b"});
    if (free.empty()) GTEST_SKIP() << "free is not installed";
    std::istringstream lines(free);
    std::string line, label;
    std::getline(lines, line);  // the heading
    uint64_t total = 0;
    ASSERT_TRUE(lines >> label >> total) << free;
    EXPECT_EQ(label, "Mem:");
    EXPECT_EQ(status.totalBytes, total);
}

}  // namespace
}  // namespace kavrin::platform
