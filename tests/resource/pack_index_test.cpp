// Finding and indexing a title's packs: discovery, header rules, limits, duplicates, packed configuration.
#include "resource/pack_index.h"

#include <gtest/gtest.h>

#include "core/config.h"
#include "formats/config_file.h"
#include "formats/crc32.h"
#include "formats/work_count.h"
#include "resource/file_access.h"
#include "title_folder.h"

namespace kavrin::test {
namespace {

// The title folder's own packs and those of its "pac" folder are indexed, with the ".kpf"
// extension matched without regard to case. A "pac" folder inside "pac", any other folder, a
// ".kpf.bak" file, a folder named like a pack and a file named only "kpf" are passed over, and
// none of them causes a report.
TEST(PackDiscovery, TitleFolderAndItsPacFolderOnly) {
    TitleFolder title("pack_discovery");
    title.PutPack("b.kpf", {{"b.txt", Bytes("b")}});
    title.PutPack("A.KPF", {{"a.txt", Bytes("a")}});
    title.PutPack("PAC/Data.Kpf", {{"data.txt", Bytes("d")}});
    title.PutPack("pac/pac/deep.kpf", {{"deep.txt", Bytes("deep")}});  // a "pac" inside "pac" is not searched
    title.PutPack("other/x.kpf", {{"x.txt", Bytes("x")}});
    title.PutPack("b.kpf.bak", {{"bak.txt", Bytes("x")}});
    std::filesystem::create_directories(title.dir + "folder.kpf");
    title.Put("kpf", "");

    // IndexPacks returns 0 when every found pack is accepted. Any refusal shown further down makes
    // the whole call return -1.
    ASSERT_EQ(IndexPacks(*title.engine), 0);
    EXPECT_EQ(title.Reports(), 0);
    const PackIndex& index = title.engine->files.packs;
    // Names in small letters; the title folder's packs come before those of "pac".
    EXPECT_EQ(index.packNames, (std::vector<std::string>{".\\a.kpf", ".\\b.kpf", ".\\pac\\data.kpf"}));
    ASSERT_EQ(index.entries.size(), 3u);
    // Each entry keeps the CRC-32 of its name. Entry 0 comes from a.kpf, the first pack in the
    // name list.
    EXPECT_EQ(index.entries[0].nameHash, Crc32("a.txt"));
    // packNumber is the pack's position in packNames. data.kpf is third there, so its entry gets
    // 2.
    EXPECT_EQ(index.entries[2].packNumber, 2u);
    // nameOffset is where the entry's name starts inside its pack. The four bytes just before it
    // hold the stored hash, which the test with one shared stored hash overwrites.
    EXPECT_EQ(index.entries[2].nameOffset, 36u);
    // No pack here holds the packed configuration entry, so packedScripts stays false.
    EXPECT_FALSE(title.engine->paths.packedScripts);

    FileInfo info;
    // LocateFile gives 2 for a name found in the pack index and 0 otherwise. deep.txt and x.txt
    // exist only in packs that were never searched.
    EXPECT_EQ(LocateFile(*title.engine, info, "data.txt"), 2);
    EXPECT_EQ(LocateFile(*title.engine, info, "deep.txt"), 0);
    EXPECT_EQ(LocateFile(*title.engine, info, "x.txt"), 0);
}

// A folder without packs still indexes successfully, with an empty name list, and every lookup
// then comes back 0.
TEST(PackDiscovery, NoPacksGiveAnEmptyIndex) {
    TitleFolder title("pack_none");
    title.Put("readme.txt", "hello");
    ASSERT_EQ(IndexPacks(*title.engine), 0);
    EXPECT_TRUE(title.engine->files.packs.packNames.empty());
    FileInfo info;
    EXPECT_EQ(LocateFile(*title.engine, info, "missing.png"), 0);
}

// A ".kpf" file counts as a pack only if it starts with the pack magic and is long enough for a
// header. A RIFF file, a three-byte file and an empty file are skipped without any report, which
// leaves only real.kpf.
TEST(PackRegistration, WrongMagicAndShortFilesAreIgnoredSilently) {
    TitleFolder title("pack_magic");
    title.Put("music.kpf", "RIFF....WAVEfmt and more than sixteen bytes");
    title.Put("tiny.kpf", "KPF");
    title.Put("empty.kpf", "");
    title.PutPack("real.kpf", {{"r.txt", Bytes("r")}});
    ASSERT_EQ(IndexPacks(*title.engine), 0);
    EXPECT_EQ(title.Reports(), 0);
    EXPECT_EQ(title.engine->files.packs.packNames, std::vector<std::string>{".\\real.kpf"});
}

// Each case pairs a header version with the expected IndexPacks result. Versions below 234, 0
// included, fail the whole indexing with 104120, a message naming the pack's path and a fatal
// mark. 234 up to at least 1000 pass.
TEST(PackRegistration, VersionRule) {
    struct Case {
        uint32_t version;
        int result;
    } cases[] = {{233, -1}, {0, -1}, {234, 0}, {287, 0}, {1000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TitleFolder title("pack_version");
        // A header entry count of 1 keeps the entry limit out of play, so only the version
        // decides.
        title.PutHeaderOnly("v.kpf", c.version, 1);
        EXPECT_EQ(IndexPacks(*title.engine), c.result);
        if (c.result != 0) {
            EXPECT_EQ(title.LastError(), 104120);
            EXPECT_NE(title.engine->errors.message.find(".\\v.kpf"), std::string::npos);
            EXPECT_TRUE(title.engine->errors.fatalReported);
        } else {
            EXPECT_EQ(title.Reports(), 0);
        }
    }
}

// Up to 99 packs are accepted. With 100 packs IndexPacks fails with 104130, and the message holds
// the count 100.
TEST(PackRegistration, NinetyNinePacksAreTheLimit) {
    for (int count : {99, 100}) {
        SCOPED_TRACE(count);
        TitleFolder title("pack_limit");
        for (int i = 0; i < count; ++i) {
            std::string n = std::to_string(1000 + i);
            // Every pack holds one file with its own name, so the duplicate check never fires
            // here.
            title.PutPack("pac/p" + n + ".kpf", {{n + ".txt", Bytes(n)}});
        }
        if (count == 99) {
            EXPECT_EQ(IndexPacks(*title.engine), 0);
            // One entry per pack gives 99 entries in all.
            EXPECT_EQ(title.engine->files.packs.entries.size(), 99u);
        } else {
            EXPECT_EQ(IndexPacks(*title.engine), -1);
            EXPECT_EQ(title.LastError(), 104130);
            EXPECT_NE(title.engine->errors.message.find("100"), std::string::npos);
        }
    }
}

// The entry limit applies to the sum over all packs: 60000 + 40000 = 100000 already fails with
// 104140. The total must therefore stay at or below 99999.
TEST(PackRegistration, EntriesMustStayBelowOneHundredThousand) {
    TitleFolder title("pack_entries");
    title.PutHeaderOnly("a.kpf", 287, 60000);
    title.PutHeaderOnly("b.kpf", 287, 40000);
    EXPECT_EQ(IndexPacks(*title.engine), -1);
    EXPECT_EQ(title.LastError(), 104140);
    EXPECT_NE(title.engine->errors.message.find("100000"), std::string::npos);
}

TEST(PackIndexing, DuplicateNamesAcrossPacksAreRefusedByName) {
    TitleFolder title("pack_duplicate");
    title.PutPack("a.kpf", {{"bg\\same.png", Bytes("1")}});
    title.PutPack("pac/b.kpf", {{"other.png", Bytes("2")}, {"bg\\same.png", Bytes("3")}});
    EXPECT_EQ(IndexPacks(*title.engine), -1);
    EXPECT_EQ(title.LastError(), 104150);
    EXPECT_NE(title.engine->errors.message.find("bg\\same.png"), std::string::npos);
}

TEST(PackIndexing, NamesWithDifferentHashesAreNeverCompared) {
    // "A.TXT" and "a.txt" differ in hash, so they are not duplicates even though they are equal without case.
    TitleFolder title("pack_case");
    PackWriter writer;
    ASSERT_TRUE(writer.Add("a.txt", Bytes("small"), false));
    std::string one;
    ASSERT_TRUE(writer.Finish(one));
    title.Put("one.kpf", one);
    PackWriter other;
    ASSERT_TRUE(other.Add("A.TXT", Bytes("CAPITAL"), false));
    std::string two;
    ASSERT_TRUE(other.Finish(two));
    title.Put("two.kpf", two);
    EXPECT_EQ(IndexPacks(*title.engine), 0);
    FileInfo info;
    // Each spelling reads back its own bytes, so the lookup does not fold case.
    ASSERT_EQ(ReadWholeFile(*title.engine, info, "a.txt", true), 0);
    EXPECT_EQ(info.fileData, Bytes("small"));
    ASSERT_EQ(ReadWholeFile(*title.engine, info, "A.TXT", true), 0);
    EXPECT_EQ(info.fileData, Bytes("CAPITAL"));
}

TEST(PackIndexing, SameHashDifferentNamesFindEachTheirOwn) {
    // "plumless" and "buckeroo" share their CRC-32: the lookup must compare the stored names.
    ASSERT_EQ(Crc32("plumless"), Crc32("buckeroo"));
    TitleFolder title("pack_collision");
    title.PutPack("a.kpf", {{"plumless", Bytes("first")}});
    title.PutPack("b.kpf", {{"buckeroo", Bytes("second")}});
    ASSERT_EQ(IndexPacks(*title.engine), 0);
    FileInfo info;
    ASSERT_EQ(ReadWholeFile(*title.engine, info, "buckeroo", true), 0);
    EXPECT_EQ(info.fileData, Bytes("second"));
    // entryIndex is the entry's position in the whole index. buckeroo comes from b.kpf, the second
    // pack, so it is 1, and plumless is 0.
    EXPECT_EQ(info.entryIndex, 1);
    ASSERT_EQ(ReadWholeFile(*title.engine, info, "plumless", true), 0);
    EXPECT_EQ(info.fileData, Bytes("first"));
    EXPECT_EQ(info.entryIndex, 0);
}

// A pack whose entries all claim one hash: stored hashes are the pack's word, not a promise, so indexing must
// not compare each entry with all the earlier ones of its hash. What the index decides stays as it was: the
// same name (case ignored) under the same hash is a duplicate, and a lookup still goes by the stored hash.
TEST(PackIndexing, EntriesSharingOneStoredHashAreIndexedInLinearWork) {
    // Under a quadratic scan, 20000 entries sharing one hash would need about 200 million
    // comparisons. The bound below allows 4 × 20000 = 80000 units of counted work.
    constexpr int kEntries = 20000;
    // The lambda builds a normal pack, reads its directory back, then overwrites the four bytes
    // before each name with Crc32("f0.txt"). Every entry then claims that hash while keeping its
    // own name and data.
    const auto forged = [](const std::vector<std::string>& names) {
        PackWriter writer;
        for (const std::string& name : names) writer.Add(name, Bytes(name), false);
        std::string pack;
        writer.Finish(pack);
        PackReader reader;
        reader.Open(Bytes(pack));
        for (const PackEntry& entry : reader.Entries())
            for (int i = 0; i < 4; ++i) pack[entry.nameOffset - 4 + i] = static_cast<char>(Crc32("f0.txt") >> (8 * i));
        return Bytes(pack);
    };
    std::vector<std::string> names;
    for (int i = 0; i < kEntries; ++i) names.push_back("f" + std::to_string(i) + ".txt");

    TitleFolder title("pack_one_hash");
    // Packs held in memory replace the folder search, so only this pack is indexed.
    title.engine->files.memoryPacks = {{"forged.kpf", forged(names)}};
    // WorkCounted is a running total, so the difference gives the work done by this one IndexPacks
    // call.
    uint64_t before = WorkCounted(Work::PackIndex);
    ASSERT_EQ(IndexPacks(*title.engine), 0);
    EXPECT_LE(WorkCounted(Work::PackIndex) - before, 4u * kEntries);
    FileInfo info;
    // f0.txt is the one entry whose real hash matches the stored one, so a lookup finds it.
    ASSERT_EQ(ReadWholeFile(*title.engine, info, "f0.txt", true), 0);
    EXPECT_EQ(info.fileData, Bytes("f0.txt"));
    EXPECT_EQ(LocateFile(*title.engine, info, "f1.txt"), 0);  // its stored hash is not its name's

    // F7.TXT, again stored under f0.txt's hash, equals f7.txt in the first pack once case is
    // ignored. Indexing therefore fails with 104150 naming it, still inside the linear bound.
    title.engine->files.memoryPacks.push_back({"more.kpf", forged({"F7.TXT"})});
    before = WorkCounted(Work::PackIndex);
    EXPECT_EQ(IndexPacks(*title.engine), -1);
    EXPECT_LE(WorkCounted(Work::PackIndex) - before, 4u * kEntries);
    EXPECT_EQ(title.LastError(), 104150);
    EXPECT_NE(title.engine->errors.message.find("F7.TXT"), std::string::npos);
}

// A directory that claims more bytes than the file holds, or more entries than it has room for,
// fails indexing with 901040.
TEST(PackIndexing, DamagedDirectoryIsReported) {
    TitleFolder title("pack_bad_directory");
    std::string pack = WritePack({{"a.txt", Bytes("aaaa")}, {"b.txt", Bytes("bbbb")}});
    pack[12] = static_cast<char>(0xF0);  // directory size far beyond the file
    pack[13] = static_cast<char>(0xFF);
    title.Put("bad.kpf", pack);
    EXPECT_EQ(IndexPacks(*title.engine), -1);
    EXPECT_EQ(title.LastError(), 901040);

    TitleFolder cut("pack_cut_directory");
    // Byte 8 is the low byte of the header's entry count, the same field PutHeaderOnly writes at
    // bytes 8 to 11.
    std::string shortPack = WritePack({{"a.txt", Bytes("aaaa")}, {"b.txt", Bytes("bbbb")}});
    shortPack[8] = 9;  // more entries than the directory holds
    cut.Put("cut.kpf", shortPack);
    EXPECT_EQ(IndexPacks(*cut.engine), -1);
    EXPECT_EQ(cut.LastError(), 901040);
}

TEST(PackIndexing, PackedConfigurationIsNotedAndRead) {
    ConfigFile config;
    config.windowWidth = 640;
    config.windowHeight = 480;
    config.title = "Packed";
    // The title length matches "Packed", six characters.
    config.titleLength = 6;
    const std::string bytes = WriteConfigFile(config);
    {
        TitleFolder title("pack_config");
        // The entry ksbin\kscfg.kbn inside a pack sets packedScripts. LoadConfiguration then takes
        // the window size and title from it.
        title.PutPack("pac/data.kpf", {{"ksbin\\kscfg.kbn", Bytes(bytes)}});
        ASSERT_EQ(IndexPacks(*title.engine), 0);
        EXPECT_TRUE(title.engine->paths.packedScripts);
        // The windows are cleared first, so the 640 × 480 checked below can only come from the
        // loaded configuration.
        for (auto& w : title.engine->windows) w = WindowRecord{};
        title.engine->config.screenWidth = 1920;
        title.engine->config.screenHeight = 1080;
        ASSERT_EQ(LoadConfiguration(*title.engine), 0);
        EXPECT_EQ(title.engine->windows[0].width, 640);
        EXPECT_EQ(title.engine->windows[0].height, 480);
        EXPECT_EQ(title.engine->config.windowTitle, "Packed");
    }
    {
        // Noted without regard to case, although a name in capitals is not found by the engine's lookup.
        TitleFolder title("pack_config_capitals");
        title.PutPack("data.kpf", {{"KSBIN\\KSCFG.KBN", Bytes(bytes)}});
        ASSERT_EQ(IndexPacks(*title.engine), 0);
        EXPECT_TRUE(title.engine->paths.packedScripts);
    }
}

// When memoryPacks is not empty, only those packs are indexed, under their given names in lower
// case with no folder prefix. packSizes holds each one's byte count, and disk.kpf on disk is never
// searched.
TEST(PackIndexing, PacksHeldInMemoryTakeThePlaceOfTheFolders) {
    TitleFolder title("pack_memory");
    title.PutPack("disk.kpf", {{"disk.txt", Bytes("on disk")}});
    const std::string first = WritePack({{"a.txt", Bytes(std::string(3000, 'a'))}});
    const std::string second = WritePack({{"pics\\b.bmp", Bytes("BM in memory")}});
    title.engine->files.memoryPacks = {{"First.kpf", Bytes(first)}, {"second.kpf", Bytes(second)}};
    ASSERT_EQ(IndexPacks(*title.engine), 0);
    EXPECT_EQ(title.engine->files.packs.packNames, (std::vector<std::string>{"first.kpf", "second.kpf"}));
    EXPECT_EQ(title.engine->files.packs.packSizes, (std::vector<uint64_t>{first.size(), second.size()}));

    FileInfo info;
    // LocatePackFile gives 0 for a name missing from the index and 2 for a name found in it.
    EXPECT_EQ(LocatePackFile(*title.engine, info, "disk.txt"), 0);
    ASSERT_EQ(LocatePackFile(*title.engine, info, "pics\\b.bmp"), 2);
    // ReadPackEntry puts the located entry's bytes into fileData.
    ASSERT_EQ(ReadPackEntry(*title.engine, info, "pics\\b.bmp"), 0);
    EXPECT_EQ(info.fileData, Bytes("BM in memory"));
    FileInfo whole;
    ASSERT_EQ(ReadWholeFile(*title.engine, whole, "a.txt", true), 0);
    EXPECT_EQ(whole.fileData, Bytes(std::string(3000, 'a')));
    EXPECT_EQ(title.Reports(), 0);

    // A pack cut inside an entry's bytes in memory reads short, as one on disk does.
    PackReader reader;
    // The reader is opened on the in-memory bytes to learn where the first entry's data begins.
    ASSERT_TRUE(reader.Open(title.engine->files.memoryPacks[0].bytes));
    // The pack is cut one byte past that offset. The header and directory stay whole, so indexing
    // succeeds, but reading a.txt falls short with -2 and error 104100.
    title.engine->files.memoryPacks[0].bytes.resize(reader.Entries()[0].offset + 1);
    ASSERT_EQ(IndexPacks(*title.engine), 0);
    FileInfo cut;
    EXPECT_EQ(ReadWholeFile(*title.engine, cut, "a.txt", true), -2);
    EXPECT_EQ(title.LastError(), 104100);
}

}  // namespace
}  // namespace kavrin::test
