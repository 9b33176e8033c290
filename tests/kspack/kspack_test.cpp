// kspack as a user runs it: create, list, extract, verify, bundle, and its answers to bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "formats/bundle.h"
#include "formats/config_file.h"
#include "formats/appended_block.h"
#include "formats/pack_format.h"
#include "graphics/image_writer.h"
#include "support/bmp24.h"
#include "support/test_engine.h"

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

// Gives size bytes from a Mersenne Twister seeded with seed, each byte the low 8 bits of one draw,
// so the same seed always yields the same content; such bytes compress poorly, and the listing
// test expects them stored.
std::string RandomText(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(random());
    return out;
}

// A source folder with the cases a title has: folders, capitals, empty and binary files, a two-byte name.
struct SourceTree {
    // The lines read "line N" with N = i * 7 % 101, so only 101 values repeat; for example i = 15
    // gives 105 % 101 = 4. This text compresses well, unlike the random files beside it, and every
    // file is written under dir/src.
    explicit SourceTree(const std::string& name) : dir(MakeTempDir(name)) {
        std::string lines;
        for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i * 7 % 101) + "\n";
        files = {
            {"BG/Title01.BMP", lines},
            {"bg/photo.jpg", RandomText(3000, 1)},
            {"se/empty.wav", ""},
            {"ksbin/kscfg.kbn", "cfg"},
            {"\x83\x65\x83\x58\x83\x67.txt", "two-byte name"},
            {"noise.dat", RandomText(70000, 2)},
        };
        for (const auto& [path, bytes] : files) WriteFile(dir + "/src/" + path, bytes);
    }
    // Path of the pack the tests create; nothing exists there until kspack create runs.
    std::string Pack() const { return dir + "/out.kpf"; }
    // Paths relative to src with their exact bytes, later compared with what list and extract give
    // back.
    std::vector<std::pair<std::string, std::string>> files;
    std::string dir;
};

TEST(KspackRoundTrip, CreateListExtractGiveTheSameBytes) {
    SourceTree tree("kspack_roundtrip");
    // create takes the pack path first and the source folder second.
    ProgramResult created = RunProgram("kspack", {"create", tree.Pack(), tree.dir + "/src"});
    ASSERT_EQ(created.status, 0) << created.err;

    ProgramResult listed = RunProgram("kspack", {"list", tree.Pack()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::map<std::string, std::string> listing;  // name -> line
    std::istringstream lines(listed.out);
    // Each listing line is keyed by its text after the last space, the entry name, which relies on
    // names holding no space; the size check proves no two names collapsed into one key.
    for (std::string line; std::getline(lines, line);) listing[line.substr(line.rfind(' ') + 1)] = line;
    ASSERT_EQ(listing.size(), tree.files.size());
    // Names as the engine asks for them; methods by kind and by what compresses.
    EXPECT_NE(listing["bg\\title01.bmp"].find(" zlib   1 "), std::string::npos) << listing["bg\\title01.bmp"];
    EXPECT_NE(listing["bg\\photo.jpg"].find(" stored 3 "), std::string::npos);
    EXPECT_NE(listing["se\\empty.wav"].find("0          0 stored 6 "), std::string::npos);
    EXPECT_NE(listing["noise.dat"].find(" stored 0 "), std::string::npos);
    EXPECT_TRUE(listing.count("ksbin\\kscfg.kbn"));
    EXPECT_TRUE(listing.count("\x83\x65\x83\x58\x83\x67.txt"));

    ProgramResult extracted = RunProgram("kspack", {"extract", tree.Pack(), tree.dir + "/out"});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    for (const auto& [path, bytes] : tree.files) {
        // The expected name follows the listed, backslash-separated form; turning backslashes into
        // '/' gives the path under out, e.g. bg/title01.bmp.
        std::string lower = NormalisePackName(path);
        std::replace(lower.begin(), lower.end(), '\\', '/');
        EXPECT_TRUE(fs::exists(tree.dir + "/out/" + lower)) << lower;
        EXPECT_EQ(ReadFile(tree.dir + "/out/" + lower), bytes) << lower;
    }
    EXPECT_EQ(RunProgram("kspack", {"verify", tree.Pack()}).status, 0);
}

TEST(KspackVerify, ExitStatusTellsIntactRepairableDamaged) {
    SourceTree tree("kspack_verify");
    ASSERT_EQ(RunProgram("kspack", {"create", tree.Pack(), tree.dir + "/src"}).status, 0);
    const std::string clean = ReadFile(tree.Pack());
    std::vector<uint8_t> bytes(clean.begin(), clean.end());
    // The clean pack is parsed in-process only to find where noise.dat's data lies, so damage can
    // be aimed at one entry; noise points into reader's entries and is used only while reader
    // lives.
    PackReader reader;
    ASSERT_TRUE(reader.Open(bytes));
    const PackEntry* noise = nullptr;
    for (const PackEntry& e : reader.Entries())
        if (e.name == "noise.dat") noise = &e;
    ASSERT_NE(noise, nullptr);

    // Status 3 means repairable and 1 damaged. One flipped byte inside noise.dat can be repaired,
    // two far apart cannot, and a byte at offset 40 is reported as directory damage. In says, the
    // empty string always matches, since find("") returns 0.
    struct Case {
        const char* what;
        std::vector<size_t> positions;  // into the pack
        size_t cut;                     // keep only this many bytes; 0 keeps all
        int status;
        const char* says;
    } cases[] = {
        {"one damaged byte", {noise->offset + 5000}, 0, 3, "repairable"},
        {"two damaged blocks", {noise->offset + 10, noise->offset + 9000}, 0, 1, "damaged beyond repair"},
        {"directory byte", {40}, 0, 1, "directory"},
        {"truncated", {}, clean.size() / 2, 1, ""},
        {"header only", {}, 20, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = clean;
        // XOR with 0x40 flips one bit, so each chosen byte always changes whatever its value.
        for (size_t p : c.positions) damaged[p] = static_cast<char>(damaged[p] ^ 0x40);
        // Truncation is applied after the flips, and only when cut is nonzero.
        if (c.cut) damaged.resize(c.cut);
        const std::string path = tree.dir + "/damaged.kpf";
        WriteFile(path, damaged);
        ProgramResult verified = RunProgram("kspack", {"verify", path});
        EXPECT_EQ(verified.status, c.status) << verified.out << verified.err;
        EXPECT_NE((verified.out + verified.err).find(c.says), std::string::npos) << verified.out << verified.err;
        // Extracting never crashes either; what can be read is written.
        ProgramResult extracted = RunProgram("kspack", {"extract", path, tree.dir + "/x"});
        // Extraction may fail on a damaged pack; the check only requires a status below 128.
        EXPECT_LT(extracted.status, 128) << extracted.err;
    }
}

TEST(KspackErrors, BadInputGivesAMessageAndNonZeroStatus) {
    const std::string dir = MakeTempDir("kspack_errors");
    // Enough bytes to be read but not a pack, so list and bundle must refuse it by its content.
    WriteFile(dir + "/not-a-pack.kpf", "RIFF and some more bytes to be long enough");
    // Status 2 answers bad usage (no, unknown or too few arguments), and 1 a failure on a named
    // file or folder; says must occur in stderr.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{}, 2, "usage"},
        {{"frobnicate"}, 2, "usage"},
        {{"list"}, 2, "usage"},
        {{"list", dir + "/missing.kpf"}, 1, "cannot open"},
        {{"list", dir + "/not-a-pack.kpf"}, 1, "not a pack"},
        {{"verify", dir}, 1, "folder"},
        {{"create", dir + "/o.kpf", dir + "/missing"}, 1, "not a folder"},
        {{"bundle", dir + "/not-a-pack.kpf", dir + "/not-a-pack.kpf", dir + "/b"}, 1, "not a pack"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        ProgramResult r = RunProgram("kspack", args);
        EXPECT_EQ(r.status, c.status) << (args.empty() ? "" : args[0]);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST(KspackErrors, ExtractKeepsNamesInsideTheTargetFolder) {
    const std::string dir = MakeTempDir("kspack_escape");
    WriteFile(dir + "/evil.kpf", WritePack({{"..\\escaped.txt", {'x'}}, {"fine\\ok.txt", {'y'}}}));
    ProgramResult r = RunProgram("kspack", {"extract", dir + "/evil.kpf", dir + "/out"});
    // The bad entry makes the run fail with 1, yet fine\ok.txt is still extracted, and nothing
    // lands at dir/escaped.txt, where out\..\escaped.txt would resolve.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("leave the target folder"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir + "/escaped.txt"));
    EXPECT_EQ(ReadFile(dir + "/out/fine/ok.txt"), "y");
}

// A configuration whose window size the engine refuses with 901020: seeing that error proves where the
// engine took its configuration from, whatever the script files do later.
std::string RefusedConfig() {
    ConfigFile config;
    // Only the window size differs from a default ConfigFile; the result is the serialized bytes,
    // stored in the pack as ksbin/kscfg.kbn.
    config.windowWidth = 5;
    config.windowHeight = 5;
    return WriteConfigFile(config);
}

TEST(KspackBundle, TheBundledEngineReadsItsTitleFromItsOwnFile) {
    const std::string dir = MakeTempDir("kspack_bundle");
    // The engine under test, used both as the bundle's base and as the reference for its size.
    const std::string engine = BinaryDir() + "/kavrin";
    const std::string config = RefusedConfig();
    WriteFile(dir + "/src/ksbin/kscfg.kbn", config);
    ASSERT_EQ(RunProgram("kspack", {"create", dir + "/title.kpf", dir + "/src"}).status, 0);
    fs::create_directories(dir + "/run");
    // bundle takes the engine, the pack and the output program, in that order.
    ProgramResult bundled = RunProgram("kspack", {"bundle", engine, dir + "/title.kpf", dir + "/run/game"});
    ASSERT_EQ(bundled.status, 0) << bundled.err;

    // The record holds the engine's size, followed by the block and the pack.
    const std::string program = ReadFile(dir + "/run/game");
    const std::string original = ReadFile(engine);
    size_t record = 0;
    // FindResourceRecord returns the record's offset in record; its value must equal the plain
    // engine's size, where the appended data starts.
    ASSERT_TRUE(FindResourceRecord(program, record));
    EXPECT_EQ(ResourceRecordValueAt(program, record), original.size());
    // With no preview, the block is 16 bytes starting with KSER, and the pack follows unchanged to
    // the end of the file.
    EXPECT_EQ(program.substr(original.size(), 4), "KSER");
    EXPECT_EQ(program.substr(original.size() + 16), ReadFile(dir + "/title.kpf"));
    // A program that already carries a pack is refused as an engine, with status 1.
    EXPECT_EQ(RunProgram("kspack", {"bundle", dir + "/run/game", dir + "/title.kpf", dir + "/again"}).status, 1);

    // Alone in its folder, and beside a loose configuration that the pack overrides.
    WriteFile(dir + "/run/ksbin/kscfg.kbn", WriteConfigFile(ConfigFile{}));
    ProgramResult run = RunProgram(dir + "/run/game", {"--headless", "--frames", "2"}, 60);
    EXPECT_NE(run.err.find("error 901020"), std::string::npos) << run.err;

    // The plain engine in an empty folder has no packed scripts and no compiler: it shows the library notice.
    // With the pack beside it, it finds its configuration there.
    const std::string plain = dir + "/plain";
    fs::create_directories(plain);
    fs::copy_file(engine, plain + "/kavrin");
    // Replaces the copy's permissions with read, write and execute for the owner, so it can be
    // started.
    fs::permissions(plain + "/kavrin", fs::perms::owner_all);
    ProgramResult alone = RunProgram(plain + "/kavrin", {"--headless", "--frames", "2"}, 60);
    EXPECT_NE(alone.err.find("error 100000"), std::string::npos) << alone.err;
    fs::copy_file(dir + "/title.kpf", plain + "/title.kpf");
    // With title.kpf copied beside it, the plain engine takes its configuration from that pack and
    // reports 901020.
    ProgramResult packed = RunProgram(plain + "/kavrin", {"--headless", "--frames", "2"}, 60);
    EXPECT_NE(packed.err.find("error 901020"), std::string::npos) << packed.err;
}

// --preview puts the picture into the block, checked first: a picture the preview window cannot show is refused
// while its author can still mend it.
TEST(KspackBundle, PreviewPictureGoesIntoTheBlock) {
    const std::string dir = MakeTempDir("kspack_preview");
    const std::string engine = BinaryDir() + "/kavrin";
    // A one-entry pack is enough, since this test checks the program's layout and the refusals and
    // never runs the result.
    WriteFile(dir + "/title.kpf", WritePack({{"ksbin\\kscfg.kbn", {1}}}));
    // A 5 × 3 picture whose colour grows with x and y, e.g. x = 2, y = 1 gives 80 + 0x4000, so no
    // two pixels are equal.
    const std::string bmp = Bmp24(5, 3, [](int x, int y) { return static_cast<uint32_t>(x * 40 + y * 0x4000); });
    WriteFile(dir + "/preview.bmp", bmp);
    ProgramResult bundled =
        RunProgram("kspack", {"bundle", "--preview", dir + "/preview.bmp", engine, dir + "/title.kpf", dir + "/saver"});
    ASSERT_EQ(bundled.status, 0) << bundled.err;
    // stdout must mention the screen saver role that the preview gives.
    EXPECT_NE(bundled.out.find("screen saver"), std::string::npos) << bundled.out;
    const std::string program = ReadFile(dir + "/saver");
    const size_t end = ReadFile(engine).size();
    AppendedHeader header;
    // The header is read right where the engine's own bytes end, and previewSize must equal the
    // BMP's size.
    ASSERT_TRUE(ReadAppendedHeader(reinterpret_cast<const uint8_t*>(program.data()) + end, kAppendedHeaderSize, header));
    EXPECT_EQ(header.previewSize, bmp.size());
    // The BMP follows the header byte for byte, and the pack starts at packOffset counted from the
    // same end, running to the end of the file.
    EXPECT_EQ(program.substr(end + kAppendedHeaderSize, bmp.size()), bmp);
    EXPECT_EQ(program.substr(end + header.packOffset), ReadFile(dir + "/title.kpf"));

    // 15 opaque pixels fill 5 × 3, encoded once as PNG and once as 32-bit BMP to reach two
    // different refusals.
    const std::vector<uint32_t> pixels(15, 0xFF336699u);
    const std::vector<uint8_t> png = EncodePng(pixels, 5, 3), bmp32 = EncodeBmp(pixels, 5, 3);
    WriteFile(dir + "/preview.png", std::string(png.begin(), png.end()));
    WriteFile(dir + "/preview32.bmp", std::string(bmp32.begin(), bmp32.end()));
    struct Case {
        const char* preview;
        const char* says;
    } cases[] = {{"preview.png", "not a BMP"}, {"preview32.bmp", "24-bit"}, {"missing.bmp", "cannot open"}};
    for (const Case& c : cases) {
        ProgramResult r =
            RunProgram("kspack", {"bundle", "--preview", dir + "/" + c.preview, engine, dir + "/title.kpf", dir + "/bad"});
        EXPECT_EQ(r.status, 1) << c.preview;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A refused preview leaves no output program behind.
        EXPECT_FALSE(fs::exists(dir + "/bad"));
    }
    // A --preview with no value after it, or an unknown option, is a usage error with status 2.
    EXPECT_EQ(RunProgram("kspack", {"bundle", engine, dir + "/title.kpf", dir + "/x", "--preview"}).status, 2);
    EXPECT_EQ(RunProgram("kspack", {"bundle", "--bogus", engine, dir + "/title.kpf", dir + "/x"}).status, 2);
}

// The whole way: kscom packs a title, kspack bundles it, and the program runs it from its own file alone.
TEST(KspackBundle, BundledTitleRunsItsScripts) {
    const std::string dir = MakeTempDir("kspack_bundle_title");
    // The script sets score to 42 and quits within the 10 headless frames.
    WriteFile(dir + "/src/main.ks",
              "#title \"Bundled\"\n#window 320 240 framed\nint score = 0\n\n*SYSTEM_START\n    score = 42\n    QUIT\n");
    // kscom --pack compiles src and writes the pack directly.
    ProgramResult compiled = RunProgram("kscom", {"--pack", dir + "/title.kpf", dir + "/src"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    fs::create_directories(dir + "/run");
    ASSERT_EQ(RunProgram("kspack", {"bundle", BinaryDir() + "/kavrin", dir + "/title.kpf", dir + "/run/game"}).status,
              0);
    ProgramResult run =
        RunProgram(dir + "/run/game", {"--headless", "--frames", "10", "--dump-vars", dir + "/vars.json"}, 60);
    // The run must exit 0 with no "error" anywhere in stderr.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("error"), std::string::npos) << run.err;
    const std::string vars = ReadFile(dir + "/vars.json");
    // The dump is matched as exact JSON text, key and spacing included, so finding 42 there shows
    // that the packed script ran.
    EXPECT_NE(vars.find("\"1000\": {\"type\": \"int\", \"dims\": [], \"values\": [42]}"), std::string::npos) << vars;
}

}  // namespace
}  // namespace kavrin::test
