// Only the platform layer may include SDL or system headers; the engine talks to the machine through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "support/test_engine.h"

namespace kavrin {
namespace {

// Lines of files under src/ (outside those `allowed` accepts) that include a header `forbidden` matches.
template <typename Allowed>
std::vector<std::string> Offenders(const std::regex& forbidden, Allowed allowed) {
    std::filesystem::path src = std::filesystem::path(test::SourceDir()) / "src";
    std::vector<std::string> offenders;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        std::string relative = std::filesystem::relative(entry.path(), src).string();
        if (allowed(relative)) continue;
        std::ifstream in(entry.path());
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            if (std::regex_search(line, forbidden)) offenders.push_back(relative + ":" + std::to_string(number));
        }
    }
    return offenders;
}

TEST(PlatformFenceTest, NoSystemHeadersOutsideThePlatformLayer) {
    const std::regex forbidden(
        R"(^\s*#\s*include\s*[<"](SDL[^>"]*|unistd\.h|windows\.h|iconv\.h|dlfcn\.h|pthread\.h|fcntl\.h|spawn\.h|)"
        R"(sys/[^>"]*|X11/[^>"]*|fontconfig/[^>"]*|ft2build\.h|freetype/[^>"]*)[>"])");
    const auto offenders =
        Offenders(forbidden, [](const std::string& relative) { return relative.rfind("platform/", 0) == 0; });
    EXPECT_TRUE(offenders.empty()) << "system headers outside src/platform: " << ::testing::PrintToString(offenders);
}

// FFmpeg stays behind the movie decoder: everything else sees only its interface.
TEST(PlatformFenceTest, FfmpegHeadersOnlyInTheMovieDecoder) {
    const std::regex forbidden(R"(^\s*#\s*include\s*[<"](libav[a-z]*|libsw[a-z]*|libpostproc)/)");
    const auto offenders =
        Offenders(forbidden, [](const std::string& relative) { return relative == "graphics/movie_decoder.cpp"; });
    EXPECT_TRUE(offenders.empty()) << "FFmpeg headers outside the movie decoder: "
                                   << ::testing::PrintToString(offenders);
}

}  // namespace
}  // namespace kavrin
