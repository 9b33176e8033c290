// ksdis reads a title's compiled files wherever the title keeps them: loose, in a pack, in a title folder's
// packs, or inside a program made by kspack bundle; each gives the same listing.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/pack_format.h"
#include "support/test_engine.h"

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

// The listing without its first line, which says where the files came from.
std::string Body(const std::string& listing) { return listing.substr(listing.find('\n') + 1); }

TEST(KsdisSources, PacksTitleFoldersAndBundledProgramsListAsTheLooseFiles) {
    const std::string dir = MakeTempDir("ksdis_sources");
    WriteFile(dir + "/src/main.ks", "int score\n*SYSTEM_START\nWAIT frames=2\nscore += 1\nGOTO *SYSTEM_START\n");
    ASSERT_EQ(RunProgram("kscom", {dir + "/src", dir + "/loose"}).status, 0);
    ASSERT_EQ(RunProgram("kscom", {"--pack", dir + "/title/pac/data.kpf", dir + "/src"}).status, 0);
    // Beside it, a pack of media only and a file that only looks like a pack by its name: both passed over.
    WriteFile(dir + "/media/bg/sky.bmp", "BM not really a picture");
    ASSERT_EQ(RunProgram("kspack", {"create", dir + "/title/media.kpf", dir + "/media"}).status, 0);
    WriteFile(dir + "/title/notes.KPF", "just some notes");
    ASSERT_EQ(
        RunProgram("kspack", {"bundle", BinaryDir() + "/kavrin", dir + "/title/pac/data.kpf", dir + "/game"}).status,
        0);

    ProgramResult reference = RunProgram("ksdis", {dir + "/loose"});
    ASSERT_EQ(reference.status, 0) << reference.out;
    EXPECT_NE(reference.out.find("*SYSTEM_START"), std::string::npos);
    EXPECT_NE(reference.out.find("WAIT frames=2"), std::string::npos);
    struct Case {
        std::string path;
        std::string source;  // how the first line names where the files came from
    } cases[] = {
        {dir + "/loose/ksbin", "loose files in"},
        {dir + "/title/pac/data.kpf", "pack "},
        {dir + "/title", "pack " + dir + "/title/pac/data.kpf\n"},
        {dir + "/game", "the program "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ProgramResult listing = RunProgram("ksdis", {c.path});
        EXPECT_EQ(listing.status, 0) << listing.out << listing.err;
        EXPECT_NE(listing.out.substr(0, listing.out.find('\n') + 1).find(c.source), std::string::npos) << listing.out;
        EXPECT_EQ(Body(listing.out), Body(reference.out));
    }
}

TEST(KsdisSources, DamagedAndForeignInputIsReportedNotCrashedOn) {
    const std::string dir = MakeTempDir("ksdis_damaged");
    WriteFile(dir + "/src/main.ks", "*SYSTEM_START\nWAIT frames=2\n");
    ASSERT_EQ(RunProgram("kscom", {"--pack", dir + "/data.kpf", dir + "/src"}).status, 0);
    const std::string pack = ReadFile(dir + "/data.kpf");
    // The directory intact but every entry's bytes gone: each file is listed as a problem.
    PackHeader header;
    ASSERT_TRUE(ReadPackHeader({reinterpret_cast<const uint8_t*>(pack.data()), pack.size()}, header));
    WriteFile(dir + "/cut.kpf", pack.substr(0, kPackHeaderSize + header.directorySize + 1));
    ProgramResult cut = RunProgram("ksdis", {dir + "/cut.kpf"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.out.find("  !! "), std::string::npos) << cut.out;

    WriteFile(dir + "/text.txt", "neither a pack nor a program");
    ProgramResult text = RunProgram("ksdis", {dir + "/text.txt"});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.err.find("neither a pack nor a program"), std::string::npos) << text.err;
    // The plain engine carries no title.
    ProgramResult engine = RunProgram("ksdis", {BinaryDir() + "/kavrin"});
    EXPECT_EQ(engine.status, 1);
    EXPECT_NE(engine.err.find("carries no title"), std::string::npos) << engine.err;
    EXPECT_EQ(RunProgram("ksdis", {dir + "/missing"}).status, 1);
}

}  // namespace
}  // namespace kavrin::test
