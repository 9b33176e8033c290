// End-to-end titles: each folder of tests/titles is compiled with kscom into a pack, played headless by
// kavrin, and its variable dump and error output are compared with the folder's expectations.
//
// A title folder holds its .ks sources and
//   expected.json         a part of the --dump-vars output that must match exactly
//   keep_going.json       the title runs a second time with --keep-going, ends with status 0, and this part of
//                         its variable dump must match
//   expected_stderr.txt   lines that must each occur in kavrin's error output (without it, no error may occur)
//   unexpected_stderr.txt lines that must not occur in it
//   run.txt               optional lines "frames N" and "status N" (defaults: 30 frames, status 0), "errors N"
//                         (exactly N error lines), "option WORD" (one more word for kavrin's command line),
//                         "runs N" (the title plays N times in its folder, each run finding what the one before
//                         left there; the runs before the last must end with status 0 and no error, and the
//                         expectations are those of the last run), "codepage N" (the title's texts are compiled
//                         and run in code page N), "library NAME" (the test suite's shared library NAME.so is
//                         copied into the title's folder), "movie NAME CODEC WIDTH HEIGHT FRAMES [tone]" (a
//                         pattern movie of support/test_movies.h made by ffmpeg into the title's folder; the
//                         test is skipped without ffmpeg; "movie NAME zero_frames" makes a video stream without
//                         frames)
//   input.txt             scripted input for the run (--input)
//   pending.txt           the title waits for engine work named in the file; it is skipped
//   files/                copied as it is into the title's folder (pictures, sounds, loose files)
//   screenshot.txt        "size W H" and "crc32 XXXXXXXX": window 0's last picture, its size and the CRC-32 of
//                         its pixels (bytes blue, green, red, alpha, rows bottom-up); screenshot.png beside it is
//                         the same picture for people to look at. "frame N XXXXXXXX": the picture presented
//                         before frame N (a screenshot taken by the input at frame N) has that CRC-32; a
//                         frame_N.png beside it shows it
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>

#include "formats/crc32.h"
#include "graphics/image_decode.h"
#include "json_subset.h"
#include "support/test_engine.h"
#include "support/test_movies.h"

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> TitleNames() {
    std::vector<std::string> names;
    fs::path root = fs::path(SourceDir()) / "tests" / "titles";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec))
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

void ExpectDumpContains(const std::string& dump, const fs::path& expectedFile) {
    JsonValue expected, actual;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile(expectedFile.string()), expected, error)) << error;
    ASSERT_TRUE(ParseJson(ReadFile(dump), actual, error)) << error << "\n" << ReadFile(dump);
    std::string path;
    EXPECT_TRUE(JsonContains(actual, expected, path))
        << expectedFile.filename() << " differs at " << path << "\nactual: " << JsonToText(actual);
}

class Title : public ::testing::TestWithParam<std::string> {};

TEST_P(Title, PlaysAsExpected) {
    const std::string name = GetParam();
    fs::path source = fs::path(SourceDir()) / "tests" / "titles" / name;
    if (fs::exists(source / "pending.txt")) GTEST_SKIP() << ReadFile((source / "pending.txt").string());

    int frames = 30, status = 0, errors = -1, runs = 1;
    std::vector<std::string> options, libraries;
    std::vector<std::pair<std::string, TestMovieRecipe>> movies;
    std::string codePage = "936";
    if (fs::exists(source / "run.txt")) {
        for (const auto& line : Lines(ReadFile((source / "run.txt").string()))) {
            std::istringstream words(line);
            std::string key, value;
            words >> key >> value;
            if (key == "frames")
                frames = std::stoi(value);
            else if (key == "status")
                status = std::stoi(value);
            else if (key == "errors")
                errors = std::stoi(value);
            else if (key == "option")
                options.push_back(value);
            else if (key == "codepage")
                codePage = value;
            else if (key == "runs")
                runs = std::stoi(value);
            else if (key == "library")
                libraries.push_back(value);
            else if (key == "movie") {
                TestMovieRecipe recipe;
                std::string codec, tone;
                words >> codec >> recipe.width >> recipe.height >> recipe.frames >> tone;
                recipe.tone = tone == "tone";
                if (codec == "zero_frames")
                    recipe.frames = 0;
                else if (!ParseTestMovieCodec(codec, recipe.codec))
                    ADD_FAILURE() << "run.txt: unknown codec " << line;
                movies.emplace_back(value, recipe);
            } else
                ADD_FAILURE() << "run.txt: unknown line " << line;
        }
    }

    std::string folder = MakeTempDir("title_" + name);
    ProgramResult compiled =
        RunProgram("kscom", {"--codepage", codePage, "--pack", folder + "/data.kpf", source.string()});
    ASSERT_EQ(compiled.status, 0) << compiled.err;

    if (fs::exists(source / "files"))
        fs::copy(source / "files", folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (!movies.empty() && !HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    for (const auto& [movie, recipe] : movies) {
        const std::string path = folder + "/" + movie;
        ASSERT_TRUE(recipe.frames == 0 ? MakeZeroFrameMovie(path) : MakePatternMovie(path, recipe)) << movie;
    }
    for (const std::string& library : libraries)
        fs::copy_file(fs::path(BinaryDir()) / "test-libraries" / (library + ".so"),
                      fs::path(folder) / (library + ".so"), fs::copy_options::overwrite_existing);

    std::string dump = folder + "/vars.json";
    std::vector<std::string> args = {"--headless", "--frames", std::to_string(frames), "--dump-vars", dump};
    const bool checksScreen = fs::exists(source / "screenshot.txt");
    const std::string screen = folder + "/screen.png";
    if (checksScreen) args.insert(args.end(), {"--screenshot", screen});
    options.insert(options.end(), {"--codepage", codePage});
    // Frames to check are taken by screenshot lines added to the title's own input.
    std::vector<std::pair<int, uint32_t>> frameChecks;
    if (checksScreen) {
        for (const auto& line : Lines(ReadFile((source / "screenshot.txt").string()))) {
            std::istringstream words(line);
            std::string key;
            int frame = 0;
            uint32_t crc = 0;
            if (words >> key && key == "frame" && words >> frame >> std::hex >> crc)
                frameChecks.emplace_back(frame, crc);
        }
    }
    if (!frameChecks.empty()) {
        std::string input = fs::exists(source / "input.txt") ? ReadFile((source / "input.txt").string()) + "\n" : "";
        for (const auto& [frame, crc] : frameChecks)
            input += std::to_string(frame) + " screenshot " + folder + "/frame_" + std::to_string(frame) + ".png\n";
        WriteFile(folder + "/input.txt", input);
        options.insert(options.end(), {"--input", folder + "/input.txt"});
    } else if (fs::exists(source / "input.txt")) {
        options.insert(options.end(), {"--input", (source / "input.txt").string()});
    }
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(folder);
    for (int earlier = 1; earlier < runs; ++earlier) {
        ProgramResult before = RunProgram("kavrin", args, 60);
        ASSERT_EQ(before.status, 0) << "run " << earlier << "\n" << before.err;
        ASSERT_EQ(before.err.find("kavrin: error"), std::string::npos) << "run " << earlier << "\n" << before.err;
    }
    ProgramResult run = RunProgram("kavrin", args, 60);
    EXPECT_EQ(run.status, status) << run.err;

    if (fs::exists(source / "expected_stderr.txt")) {
        for (const auto& line : Lines(ReadFile((source / "expected_stderr.txt").string())))
            EXPECT_NE(run.err.find(line), std::string::npos) << "missing: " << line << "\nstderr:\n" << run.err;
    } else {
        EXPECT_EQ(run.err.find("kavrin: error"), std::string::npos) << run.err;
    }

    if (errors >= 0) {
        size_t count = 0;
        for (size_t at = run.err.find("kavrin: error"); at != std::string::npos;
             at = run.err.find("kavrin: error", at + 1))
            ++count;
        EXPECT_EQ(count, static_cast<size_t>(errors)) << run.err;
    }

    if (fs::exists(source / "unexpected_stderr.txt")) {
        for (const auto& line : Lines(ReadFile((source / "unexpected_stderr.txt").string())))
            EXPECT_EQ(run.err.find(line), std::string::npos) << "unexpected: " << line << "\nstderr:\n" << run.err;
    }

    if (fs::exists(source / "expected.json")) ExpectDumpContains(dump, source / "expected.json");

    if (fs::exists(source / "keep_going.json")) {
        // The same title again with --keep-going: its errors are reported and the run goes on to its end.
        fs::remove(dump);
        std::vector<std::string> again = {"--headless",           "--keep-going", "--frames",
                                          std::to_string(frames), "--dump-vars",  dump};
        again.insert(again.end(), options.begin(), options.end());
        again.push_back(folder);
        ProgramResult kept = RunProgram("kavrin", again, 60);
        EXPECT_EQ(kept.status, 0) << kept.err;
        ExpectDumpContains(dump, source / "keep_going.json");
    }

    if (checksScreen) {
        int width = 0, height = 0;
        uint32_t crc = 0;
        for (const auto& line : Lines(ReadFile((source / "screenshot.txt").string()))) {
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key == "size")
                words >> width >> height;
            else if (key == "crc32")
                words >> std::hex >> crc;
        }
        auto expectPicture = [&](const std::string& file, uint32_t wantedCrc) {
            const std::string bytes = ReadFile(file);
            ASSERT_FALSE(bytes.empty()) << "no screenshot written: " << file;
            auto engine = MakeHeadlessEngine();
            DecodedImage image;
            ASSERT_EQ(DecodePicture(*engine, 2, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                                    file, image),
                      0);
            EXPECT_EQ(image.width, width);
            EXPECT_EQ(image.height, height);
            char found[16];
            std::snprintf(found, sizeof found, "%08x", Crc32(image.pixels.data(), image.pixels.size() * 4));
            char wanted[16];
            std::snprintf(wanted, sizeof wanted, "%08x", wantedCrc);
            EXPECT_STREQ(found, wanted) << "the picture differs; it is at " << file;
        };
        expectPicture(screen, crc);
        for (const auto& [frame, frameCrc] : frameChecks)
            expectPicture(folder + "/frame_" + std::to_string(frame) + ".png", frameCrc);
    }
}

INSTANTIATE_TEST_SUITE_P(Titles, Title, ::testing::ValuesIn(TitleNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(JsonSubset, ObjectsNestArraysCompareWhole) {
    JsonValue actual, expected;
    std::string error, path;
    ASSERT_TRUE(ParseJson(R"({"1000": {"type": "int", "dims": [2], "values": [1, -2]}, "1001": {"x": "a\tb"}})", actual,
                          error));
    ASSERT_TRUE(ParseJson(R"({"1000": {"values": [1, -2]}})", expected, error));
    EXPECT_TRUE(JsonContains(actual, expected, path));
    ASSERT_TRUE(ParseJson(R"({"1000": {"values": [1]}})", expected, error));
    EXPECT_FALSE(JsonContains(actual, expected, path));
    EXPECT_FALSE(ParseJson("{\"a\": [1, }", expected, error));
}

}  // namespace
}  // namespace kavrin::test
