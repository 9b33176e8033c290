// Every kept input of every fuzz target, run through the target as libFuzzer runs it: the seeds under
// fuzz/corpus/<target>/ and the inputs that once failed under fuzz/regressions/<target>/. Built with the normal
// compiler, so that `make test` (and `make test-asan`) checks them without libFuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace kavrin::fuzz {

namespace {

std::map<std::string, TargetFunction>& Targets() {
    static std::map<std::string, TargetFunction> targets;
    return targets;
}

std::vector<std::string> TargetNames() {
    std::vector<std::string> names;
    for (const auto& [name, function] : Targets()) names.push_back(name);
    return names;
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class KeptInputs : public ::testing::TestWithParam<std::string> {};

TEST_P(KeptInputs, RunWithoutFault) {
    const TargetFunction run = Targets().at(GetParam());
    const std::filesystem::path root = KAVRIN_FUZZ_DIR;
    const std::vector<std::filesystem::path> seeds = FilesIn(root / "corpus" / GetParam());
    EXPECT_FALSE(seeds.empty()) << "fuzz/corpus/" << GetParam() << " holds no seed";
    std::vector<std::filesystem::path> inputs = seeds;
    for (const auto& path : FilesIn(root / "regressions" / GetParam())) inputs.push_back(path);
    for (const auto& path : inputs) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // libFuzzer hands an empty input over as a valid pointer too.
        static const uint8_t kNothing = 0;
        EXPECT_EQ(run(bytes.empty() ? &kNothing : bytes.data(), bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, KeptInputs, ::testing::ValuesIn(TargetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace

bool RegisterTarget(const char* name, TargetFunction function) {
    Targets()[name] = function;
    return true;
}

}  // namespace kavrin::fuzz
