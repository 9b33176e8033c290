// Locating and reading files: source order, kinds, pack entries with repair, appended mode, failures.
#include "resource/file_access.h"

#include <gtest/gtest.h>

#include <random>

#include "core/appended.h"
#include "formats/appended_block.h"
#include "resource/file_stream.h"
#include "title_folder.h"

namespace kavrin::test {
namespace {

// The seed fixes the sequence, so the stored entry's content and any failure are the same on every
// run; each byte keeps only the low eight bits of a generator value.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(size);
    for (auto& b : out) b = static_cast<uint8_t>(random());
    return out;
}

// Endings are matched without regard to case: bmp 1, png 2, jpg/jpeg/jpe 3, gif 4, avi 5, wav 6,
// ogg 7, psd 8, anything else 0. Only the final ending counts, so "a.png.bak" is 0, and a name
// must contain the dot, so ".bmp" is 1 but "bmp" is 0.
TEST(FileKinds, ByEnding) {
    struct Case {
        const char* name;
        uint8_t kind;
    } cases[] = {
        {"a.bmp", 1}, {"a.PNG", 2}, {"a.jpg", 3}, {"a.jpeg", 3},    {"PHOTO.JPE", 3},
        {"a.gif", 4}, {"a.avi", 5}, {"a.Wav", 6}, {"a.ogg", 7},     {"a.psd", 8},
        {"a.txt", 0}, {"bmp", 0},   {".bmp", 1},  {"a.png.bak", 0}, {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FileKindByName(c.name), c.kind) << c.name;
    EXPECT_TRUE(HasEnding("x.JPEG", ".jpeg"));
    EXPECT_FALSE(HasEnding("jpg", ".jpg"));
    EXPECT_TRUE(HasEnding("anything", ""));
}

// IndexPacks must succeed (0) before any pack lookup. In normal mode the loose disk file (source
// 1) shadows a pack entry of the same name, and pack-only names come from the pack (source 2).
TEST(FileAccessOrder, DiskBeforePackInNormalMode) {
    TitleFolder title("access_normal");
    title.PutPack("data.kpf", {{"both.txt", Bytes("from pack")}, {"packed.png", Bytes("png bytes")}});
    title.Put("both.txt", "from disk");
    ASSERT_EQ(IndexPacks(*title.engine), 0);

    FileInfo info;
    EXPECT_EQ(LocateFile(*title.engine, info, "both.txt"), 1);
    ASSERT_EQ(ReadWholeFile(*title.engine, info, "both.txt", true), 0);
    EXPECT_EQ(info.source, 1);
    EXPECT_EQ(info.fileData, Bytes("from disk"));

    ASSERT_EQ(ReadWholeFile(*title.engine, info, "packed.png", true), 0);
    EXPECT_EQ(info.source, 2);
    EXPECT_EQ(info.fileKind, 2);  // from the pack's directory
    EXPECT_EQ(info.fileData, Bytes("png bytes"));
    EXPECT_EQ(info.fileSize, 9u);
    EXPECT_EQ(title.Reports(), 0);
}

// Sources are checked from the last one set up: preloaded files (4) before compiler files (3)
// before disk and pack, even though all four hold "a.bmp" here.
TEST(FileAccessOrder, MemorySourcesComeFirst) {
    TitleFolder title("access_memory");
    title.PutPack("data.kpf", {{"a.bmp", Bytes("pack")}});
    title.Put("a.bmp", "disk");
    ASSERT_EQ(IndexPacks(*title.engine), 0);
    title.engine->files.compilerFiles.push_back({"a.bmp", Bytes("compiler")});
    FileInfo info;
    ASSERT_EQ(ReadWholeFile(*title.engine, info, "a.bmp", true), 0);
    EXPECT_EQ(info.source, 3);
    EXPECT_EQ(info.fileData, Bytes("compiler"));

    // A preloaded file is served even after its disk copy changed or went away.
    title.engine->files.preload.push_back({"A.BMP", 1, Bytes("preloaded")});
    // Deleting the disk copy shows the preload is served from memory, and its upper-case name
    // still matches "a.bmp".
    std::filesystem::remove(title.dir + "a.bmp");
    ASSERT_EQ(ReadWholeFile(*title.engine, info, "a.bmp", true), 0);
    EXPECT_EQ(info.source, 4);
    EXPECT_EQ(info.fileKind, 1);
    EXPECT_EQ(info.fileData, Bytes("preloaded"));
}

// A zero-length file is found and read as success with size 0, whether on disk or in a pack. A
// directory whose name looks like a file does not count as found.
TEST(FileAccessRead, EmptyFilesAndMissingFiles) {
    TitleFolder title("access_empty");
    title.Put("empty.dat", "");
    title.PutPack("data.kpf", {{"packed-empty.dat", {}}});
    std::filesystem::create_directories(title.dir + "folder.png");
    ASSERT_EQ(IndexPacks(*title.engine), 0);
    FileInfo info;
    for (const char* name : {"empty.dat", "packed-empty.dat"}) {
        ASSERT_EQ(ReadWholeFile(*title.engine, info, name, true), 0) << name;
        EXPECT_EQ(info.fileSize, 0u);
        EXPECT_TRUE(info.fileData.empty());
    }
    // Not found without reporting: −1 and no message.
    EXPECT_EQ(ReadWholeFile(*title.engine, info, "missing.png", false), -1);
    // With the report flag off, a miss returns -1 and leaves the error state untouched; with it
    // on, the same miss sets error 104060 and the fatal flag.
    EXPECT_EQ(ReadWholeFile(*title.engine, info, "folder.png", false), -1);
    EXPECT_EQ(title.Reports(), 0);
    EXPECT_FALSE(title.engine->errors.fatalReported);
    // With reporting: 104060 naming the file, at level 1.
    EXPECT_EQ(ReadWholeFile(*title.engine, info, "missing.png", true), -1);
    EXPECT_EQ(title.LastError(), 104060);
    EXPECT_NE(title.engine->errors.message.find("missing.png"), std::string::npos);
    EXPECT_TRUE(title.engine->errors.fatalReported);
}

// The last argument of LocateDiskFile asks for kind detection by ending; without it fileKind is
// left at 0 even for a known ending.
TEST(FileAccessRead, DiskStepWithKindDetection) {
    TitleFolder title("access_disk_kind");
    title.Put("pic.JPE", "jpeg");
    FileInfo info;
    EXPECT_EQ(LocateDiskFile(*title.engine, info, "pic.JPE", true), 1);
    EXPECT_EQ(info.fileKind, 3);
    EXPECT_EQ(info.source, 1);
    FileInfo plain;
    EXPECT_EQ(LocateDiskFile(*title.engine, plain, "pic.JPE", false), 1);
    EXPECT_EQ(plain.fileKind, 0);
    // Scripts give small letters; the spelling on disk is found without regard to case.
    EXPECT_EQ(LocateDiskFile(*title.engine, plain, "pic.jpe", false), 1);
}

// DiskPath accepts either slash and matches each path part without regard to case. When several
// entries match, an exact spelling wins, otherwise the lowest in byte order: "BOTH.txt" sorts
// before "Both.TXT" because 'O' is 0x4F and 'o' is 0x6F.
TEST(FileAccessRead, DiskNamesMatchWithoutRegardToCase) {
    TitleFolder title("access_disk_case");
    title.Put("Data/BG/Sky.PNG", "sky");
    title.Put("Data/both.txt", "small");
    title.Put("Data/BOTH.txt", "capital");
    title.Put("Data/Both.TXT", "mixed");
    // These two names begin with a lead byte, so the byte after it belongs to the same character.
    // It is neither a path separator nor folded for case.
    title.Put("Data/\x95\x5C.txt", "two-byte");
    title.Put("Data/\x83\x41.txt", "katakana a");
    struct Case {
        const char* name;
        const char* disk;  // the disk path below the folder
    } cases[] = {
        {"data\\bg\\sky.png", "Data/BG/Sky.PNG"},
        {"data/bg/SKY.png", "Data/BG/Sky.PNG"},
        {"data\\both.txt", "Data/both.txt"},      // the exact spelling wins
        {"data\\both.TXT", "Data/BOTH.txt"},      // otherwise the first in byte order
        {"data\\\x95\x5C.txt", "Data/\x95\x5C.txt"},  // the second byte 0x5C is no separator
        {"data\\\x83\x61.txt", "Data/\x83\x61.txt"},  // a second byte 'a' is no 'A': not found
        {"data\\new\\x.bmp", "Data/new/x.bmp"},  // missing parts keep the script's spelling
    };
    for (const Case& c : cases) EXPECT_EQ(DiskPath(*title.engine, c.name), title.dir + c.disk) << c.name;
    FileInfo info;
    ASSERT_EQ(ReadWholeFile(*title.engine, info, "data\\bg\\sky.png", true), 0);
    EXPECT_EQ(info.fileData, Bytes("sky"));
    // LocateFile answers 0 for a name found nowhere, which differs from ReadWholeFile's -1.
    EXPECT_EQ(LocateFile(*title.engine, info, "data\\\x83\x61.txt"), 0);
    EXPECT_EQ(title.Reports(), 0);
}

// A pack with one stored and one zlib entry, each large enough for several recovery blocks.
struct DamagedPackCase {
    // Label shown by SCOPED_TRACE for the failing case.
    const char* what;
    const char* name;
    // Offsets inside the entry's stored bytes whose byte is flipped before the pack is written.
    std::vector<size_t> positions;
    // Expected return of ReadWholeFile: 0 when repaired, -2 when refused.
    int result;
    int32_t error;
};

// Flipping one byte, or two close together, is repaired from the recovery blocks; bytes far apart
// (100 and 3000) hit two blocks and the entry is refused. A refusal reports 104100 naming the
// entry and the pack as ".\data.kpf", and leaves fileData empty.
TEST(FileAccessRead, PackEntriesAreRepairedOrRefused) {
    std::vector<uint8_t> stored = RandomBytes(4000, 11);
    std::string text;
    std::mt19937 words(3);
    for (int i = 0; i < 4000; ++i) text += std::to_string(words() % 1000) + (i % 9 ? " " : "\n");
    const DamagedPackCase cases[] = {
        {"stored, one byte", "stored.wav", {100}, 0, 0},
        {"stored, two blocks", "stored.wav", {100, 3000}, -2, 104100},
        {"zlib, one byte", "text.txt", {50}, 0, 0},
        {"zlib, two blocks", "text.txt", {50, 2100}, -2, 104100},
    };
    for (const DamagedPackCase& c : cases) {
        SCOPED_TRACE(c.what);
        TitleFolder title("access_damage");
        std::string pack = WritePack({{"stored.wav", stored}, {"text.txt", Bytes(text)}});
        std::vector<uint8_t> packBytes(pack.begin(), pack.end());
        PackReader reader;
        ASSERT_TRUE(reader.Open(packBytes));
        // WritePack keeps input order, so entry 0 is the stored wave and entry 1 the compressed
        // text.
        const PackEntry& entry = reader.Entries()[std::string(c.name) == "stored.wav" ? 0 : 1];
        ASSERT_EQ(entry.compression, std::string(c.name) == "stored.wav" ? 0 : 1);
        for (size_t p : c.positions) {
            ASSERT_LT(p, entry.storedSize);
            // XOR with 0x33 always changes the byte, so each listed position is surely damaged.
            pack[entry.offset + p] = static_cast<char>(pack[entry.offset + p] ^ 0x33);
        }
        title.Put("data.kpf", pack);
        ASSERT_EQ(IndexPacks(*title.engine), 0);
        FileInfo info;
        EXPECT_EQ(ReadWholeFile(*title.engine, info, c.name, true), c.result);
        if (c.result == 0) {
            EXPECT_EQ(info.fileData, std::string(c.name) == "stored.wav" ? stored : Bytes(text));
            EXPECT_EQ(title.Reports(), 0);
        } else {
            EXPECT_EQ(title.LastError(), c.error);
            EXPECT_NE(title.engine->errors.message.find(c.name), std::string::npos);
            EXPECT_NE(title.engine->errors.message.find(".\\data.kpf"), std::string::npos);
            EXPECT_TRUE(title.engine->errors.fatalReported);
            EXPECT_TRUE(info.fileData.empty());
        }
    }
}

// Each case overwrites one field of the entry record in the pack directory, counted from its
// compression byte. Field 0 is the compression byte, and fields at 1, 5 and 9 are 32-bit sizes and
// the offset. Bounds failures give -2 with 104100 or 900040; an unknown compression gives -3 with
// 901040.
TEST(FileAccessRead, EntryNumbersOutsideThePackAreReportedErrors) {
    struct Case {
        const char* what;
        size_t field;  // from the compression byte
        uint32_t value;
        int result;
        int32_t error;
    } cases[] = {
        {"offset past the end", 9, 0xFFFFFF00u, -2, 104100},
        {"stored size past the end", 5, 0x10000000u, -2, 104100},
        {"size far beyond what inflation allows", 1, 0xFFFFFFFFu, -2, 104100},
        {"unknown compression", 0, 7, -3, 901040},
        {"inflates past its size", 1, 10, -2, 900040},
    };
    std::string text(3000, 'k');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TitleFolder title("access_bounds");
        std::string pack = WritePack({{"z.txt", Bytes(text)}});
        std::vector<uint8_t> packBytes(pack.begin(), pack.end());
        PackReader reader;
        ASSERT_TRUE(reader.Open(packBytes));
        // infoOffset is where the entry's compression byte lies in the pack bytes.
        size_t at = reader.Entries()[0].infoOffset + c.field;
        if (c.field == 0) {
            pack[at] = static_cast<char>(c.value);
        } else {
            // The four bytes are written low byte first, so 0x10000000 puts 0x10 at at+3.
            for (int i = 0; i < 4; ++i) pack[at + i] = static_cast<char>(c.value >> (8 * i));
        }
        title.Put("data.kpf", pack);
        ASSERT_EQ(IndexPacks(*title.engine), 0);
        FileInfo info;
        EXPECT_EQ(ReadWholeFile(*title.engine, info, "z.txt", true), c.result);
        EXPECT_EQ(title.LastError(), c.error);
        EXPECT_TRUE(info.fileData.empty());
    }
}

// A lookup alone fills the entry index, pack number and entry offset. The later read either uses
// them or, with entryInfoKnown cleared, fetches them from the pack again; both ways must yield the
// same 5000 bytes.
TEST(FileAccessRead, ReadAfterASeparateLookup) {
    TitleFolder title("access_two_steps");
    std::string text(5000, 'w');
    title.PutPack("data.kpf", {{"a.txt", Bytes(text)}, {"b.bmp", Bytes("BM")}});
    ASSERT_EQ(IndexPacks(*title.engine), 0);
    for (bool numbersKnown : {true, false}) {
        SCOPED_TRACE(numbersKnown);
        FileInfo info;
        ASSERT_EQ(LocateFile(*title.engine, info, "a.txt"), 2);
        EXPECT_EQ(info.entryIndex, 0);
        EXPECT_EQ(info.packNumber, 0);
        // The compression byte follows the name-length byte, the name and the kind byte.
        EXPECT_EQ(info.entryOffset, 32u + 4 + 1 + 5 + 1);
        info.entryInfoKnown = numbersKnown;  // without them the read fetches them from the pack
        ASSERT_EQ(ReadWholeFile(*title.engine, info, "a.txt", true, false), 0);
        EXPECT_EQ(info.fileData, Bytes(text));
    }
    EXPECT_EQ(title.Reports(), 0);
}

// The index still names the entry, so LocateFile answers -2 rather than 0 once the pack file is
// gone. A read then fails with -1, silently or with 901040 when reporting.
TEST(FileAccessRead, PackGoneAfterIndexing) {
    TitleFolder title("access_gone");
    title.PutPack("data.kpf", {{"a.txt", Bytes("a")}});
    ASSERT_EQ(IndexPacks(*title.engine), 0);
    std::filesystem::remove(title.dir + "data.kpf");
    FileInfo info;
    EXPECT_EQ(LocateFile(*title.engine, info, "a.txt"), -2);
    EXPECT_EQ(ReadWholeFile(*title.engine, info, "a.txt", false), -1);
    EXPECT_EQ(title.Reports(), 0);
    EXPECT_EQ(ReadWholeFile(*title.engine, info, "a.txt", true), -1);
    EXPECT_EQ(title.LastError(), 901040);
}

// ---- Appended mode: the pack lies inside the program file ----

struct AppendedTitle : TitleFolder {
    // The program file is fake program bytes, then an appended header, then a pack. The override
    // tells DetectAppendedData where the program ends, so it must run after the file is written.
    explicit AppendedTitle(const std::string& name, const std::vector<PackInput>& files) : TitleFolder(name) {
        programBytes =
            "\x7f"
            "ELF pretend program bytes";
        std::string pack = WritePack(files);
        Put("kavrin", programBytes + WriteAppendedHeader(AppendedHeader{}) + pack);
        engine->options.resourceValueOverride = static_cast<uint32_t>(programBytes.size());
        DetectAppendedData(*engine);
    }
    std::string programBytes;
};

// Detection records that data and scripts are appended, and sets appendedBase to the program's
// length. The pack starts one header past that base.
TEST(AppendedMode, DetectedOnlyWithTheBlockBehindTheProgram) {
    AppendedTitle title("appended_detect", {{"a.txt", Bytes("a")}});
    EXPECT_TRUE(title.engine->paths.appendedData);
    EXPECT_TRUE(title.engine->paths.packedScripts);
    EXPECT_EQ(title.engine->paths.appendedBase, title.programBytes.size());
    EXPECT_EQ(title.engine->paths.appendedPackOffset, kAppendedHeaderSize);

    // A program whose record holds its own size carries nothing.
    TitleFolder plain("appended_none");
    plain.Put("kavrin", "program");
    // "program" is seven bytes, so the recorded size reaches the file's end and nothing lies
    // behind it.
    plain.engine->options.resourceValueOverride = 7;
    DetectAppendedData(*plain.engine);
    EXPECT_FALSE(plain.engine->paths.appendedData);
}

// In appended mode the pack inside the program is searched before the disk, so "both.txt" comes
// from the pack (source 2). Loose disk files are still found afterwards, while a separate pack
// beside the program is never indexed.
TEST(AppendedMode, PackBeforeDiskAndFilesFromTheProgram) {
    AppendedTitle title(
        "appended_read",
        {{"both.txt", Bytes("from pack")}, {"ksbin\\kscfg.kbn", Bytes("config")}, {"only.ogg", Bytes("OggS")}});
    title.Put("both.txt", "from disk");
    title.Put("loose.txt", "loose");
    // Packs lying beside the program are not searched in appended mode.
    title.PutPack("extra.kpf", {{"extra.txt", Bytes("x")}});
    ASSERT_EQ(IndexPacks(*title.engine), 0);
    const PackIndex& index = title.engine->files.packs;
    // Only one pack is indexed, the one inside the program; extra.kpf is absent.
    EXPECT_EQ(index.packNames, std::vector<std::string>{"\x01"});

    FileInfo info;
    ASSERT_EQ(ReadWholeFile(*title.engine, info, "both.txt", true), 0);
    EXPECT_EQ(info.source, 2);
    EXPECT_EQ(info.fileData, Bytes("from pack"));
    ASSERT_EQ(ReadWholeFile(*title.engine, info, "only.ogg", true), 0);
    EXPECT_EQ(info.fileKind, 7);
    // The disk is still asked, after the pack.
    ASSERT_EQ(ReadWholeFile(*title.engine, info, "loose.txt", true), 0);
    EXPECT_EQ(info.source, 1);
    EXPECT_EQ(info.fileData, Bytes("loose"));
    EXPECT_EQ(ReadWholeFile(*title.engine, info, "extra.txt", false), -1);
}

// In appended mode the stream ignores the name it is given and opens the program file. Positions
// count from the pack's start, after the program bytes and the header, so Tell is 0 at the pack
// magic and Size covers the pack only.
TEST(AppendedMode, StreamPositionsStartAtThePack) {
    AppendedTitle title("appended_stream", {{"a.txt", Bytes("a")}});
    const std::string whole = ReadFile(title.dir + "kavrin");
    const uint64_t base = title.programBytes.size() + kAppendedHeaderSize;
    FileStream stream;
    ASSERT_TRUE(stream.Open(*title.engine, "ignored in appended mode"));
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_EQ(stream.Size(), whole.size() - base);
    char magic[4];
    ASSERT_EQ(stream.Read(magic, 4), 4u);
    EXPECT_EQ(std::string(magic, 4), std::string("KPF\0", 4));
    uint32_t version = 0;
    ASSERT_TRUE(stream.ReadU32(version));
    EXPECT_EQ(version, kPackVersion);
    EXPECT_EQ(stream.Tell(), 8);
    ASSERT_TRUE(stream.Rewind());
    EXPECT_EQ(stream.ReadByte(), 'K');
    ASSERT_TRUE(stream.SeekEnd());
    EXPECT_EQ(stream.Tell(), static_cast<int64_t>(whole.size() - base));
    // At the end of the pack ReadByte answers -1 rather than a byte value.
    EXPECT_EQ(stream.ReadByte(), -1);
}

}  // namespace
}  // namespace kavrin::test
