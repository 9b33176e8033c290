// Pack archives: names, layout, round trips, recovery records and damaged input.
#include "formats/pack_format.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "formats/byte_reader.h"
#include "formats/crc32.h"

namespace kavrin {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A fixed seed makes the bytes the same on every run. Each output keeps only the low byte of the
// generator's value.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(size);
    for (auto& b : out) b = static_cast<uint8_t>(random());
    return out;
}

// The pack is copied into a mutable vector so that tests can overwrite its bytes before reopening
// it.
std::vector<uint8_t> Span(const std::string& pack) { return {pack.begin(), pack.end()}; }

TEST(PackNames, LengthTableIsAPermutationAndRoundTrips) {
    std::set<int> seen;
    // Distinct outputs for all 256 inputs mean that the table is a permutation, so every name
    // length has exactly one stored byte.
    for (int i = 0; i < 256; ++i) seen.insert(NameLengthTable(static_cast<uint8_t>(i)));
    EXPECT_EQ(seen.size(), 256u);
    for (int length = 0; length < 256; ++length)
        EXPECT_EQ(DecodeNameLength(EncodeNameLength(static_cast<uint8_t>(length))), length);
    // T[i] = (167 i + 13) mod 256: T[0] = 13 is stored as 255 - 0.
    EXPECT_EQ(NameLengthTable(0), 13);
    // 167 * 1 + 13 = 180, so the length 180 sits at index 1 and is stored as 255 - 1 = 254.
    EXPECT_EQ(NameLengthTable(1), 180);
    EXPECT_EQ(EncodeNameLength(13), 255);
    EXPECT_EQ(EncodeNameLength(180), 254);
}

// Names are lowercased and use backslash separators, and a leading "./" is dropped. The byte after
// a two-byte lead byte such as 0x83 or 0x82 is copied without change.
TEST(PackNames, NormaliseAsTheEngineAsks) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"BG/Title01.PNG", "bg\\title01.png"},
        {"./ksbin/KSCFG.KBN", "ksbin\\kscfg.kbn"},
        {"a\\B\\c.Ogg", "a\\b\\c.ogg"},
        // Second bytes of two-byte characters stay as they are, even when they look like "\" or a capital.
        {"\x83\x5C/X.bmp", "\x83\x5C\\x.bmp"},
        {"\x82\x41Z", "\x82\x41z"},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalisePackName(c.in), c.out) << c.in;
}

// Kinds that are already compressed are stored, matched without regard to case. Every other name
// is compressed by default, including a name that has no extension.
TEST(PackNames, CompressionByKind) {
    for (const char* name : {"a.png", "b.JPG", "c.jpeg", "d.jpe", "e.ogg", "f.mp3", "g.zip"})
        EXPECT_FALSE(CompressByDefault(name)) << name;
    for (const char* name : {"a.bmp", "b.wav", "ksbin\\ks0.kbn", "c.txt", "d.psd", "e.avi", "noending"})
        EXPECT_TRUE(CompressByDefault(name)) << name;
}

TEST(PackChecksums, AgreeWithPublishedValues) {
    // The Adler-32 example of its description and zlib's own value for no bytes.
    EXPECT_EQ(Adler32(Bytes("Wikipedia")), 0x11E60398u);
    EXPECT_EQ(Adler32({}), 1u);
}

// One stored entry, checked byte by byte against the layout in docs/formats.md.
TEST(PackLayout, SingleStoredEntry) {
    PackWriter writer;
    ASSERT_TRUE(writer.Add("a.bmp", Bytes("xyz"), false));
    std::string pack;
    ASSERT_TRUE(writer.Finish(pack));
    // Each entry takes 23 fixed bytes: a 4-byte name hash, a length byte, a kind byte, a
    // compression byte and four 4-byte numbers. Its name bytes come after these, 5 here.
    const uint32_t directorySize = 23 + 5;
    // The 32-byte header comes before the directory, and the entry data starts right after the
    // directory: 32 + 28 = 60.
    const uint32_t dataOffset = 32 + directorySize;
    // The data is followed by its recovery record: a 4-byte block size, a 4-byte block count, one
    // 2-byte CRC per block and 1024 bytes of parity.
    ASSERT_EQ(pack.size(), dataOffset + 3 + 4 + 4 + 2 + 1024);

    auto bytes = Span(pack);
    ByteReader r(bytes);
    EXPECT_EQ(r.Text(4), std::string("KPF\0", 4));
    EXPECT_EQ(r.U32(), 287u);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), directorySize);
    // The header CRC covers only the directory bytes that follow the 32-byte header.
    EXPECT_EQ(r.U32(), Crc32(pack.data() + 32, directorySize));
    EXPECT_EQ(r.U32(), pack.size());
    EXPECT_EQ(r.U64(), 0u);
    EXPECT_EQ(r.U32(), Crc32("a.bmp"));
    EXPECT_EQ(r.U8(), EncodeNameLength(5));
    // Each name byte is stored as 255 minus its value.
    for (char c : std::string("a.bmp")) EXPECT_EQ(r.U8(), 255 - static_cast<uint8_t>(c));
    EXPECT_EQ(r.U8(), 1);  // BMP
    EXPECT_EQ(r.U8(), 0);  // stored
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), dataOffset);
    EXPECT_EQ(r.U32(), Adler32(Bytes("xyz")));
    EXPECT_EQ(r.Text(3), "xyz");
    EXPECT_EQ(r.U32(), 1024u);
    EXPECT_EQ(r.U32(), 1u);
    // Only the low 16 bits of each block's CRC-32 are stored.
    EXPECT_EQ(r.U16(), Crc32("xyz") & 0xFFFF);
    EXPECT_EQ(r.Text(3), "xyz");  // the parity of a single block is the block itself
    for (int i = 3; i < 1024; ++i) EXPECT_EQ(r.U8(), 0);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(PackRoundTrip, EveryKindOfEntryComesBackUnchanged) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 17) + "\n";
    std::vector<PackInput> files = {
        {"ksbin\\kscfg.kbn", Bytes(text)},
        {"bg\\title.png", Bytes(text)},           // compressible, but PNG is stored
        {"se\\noise.wav", RandomBytes(5000, 1)},  // incompressible: stored
        {"empty.txt", {}},
        {"\x83\x65\x83\x58\x83\x67.bmp", Bytes("BM")},
        {"big.dat", RandomBytes(300000, 2)},
    };
    std::string pack = WritePack(files);
    ASSERT_FALSE(pack.empty());
    auto bytes = Span(pack);
    PackReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(bytes, &error)) << error;
    EXPECT_EQ(reader.Header().version, kPackVersion);
    ASSERT_EQ(reader.Entries().size(), files.size());
    // Only the text entry gets smaller. The PNG is stored because of its kind, and the random WAV
    // because compressing it does not help, even though WAVs are compressed by default.
    const uint8_t expectedCompression[] = {1, 0, 0, 0, 0, 0};  // two bytes do not shrink
    // The kind comes from the extension. The .kbn, .txt and .dat entries all get 0 here.
    const uint8_t expectedKind[] = {0, 2, 6, 0, 1, 0};
    for (size_t i = 0; i < files.size(); ++i) {
        const PackEntry& e = reader.Entries()[i];
        EXPECT_EQ(e.name, files[i].name);
        EXPECT_EQ(e.nameHash, Crc32(files[i].name));
        EXPECT_EQ(e.kind, expectedKind[i]) << e.name;
        EXPECT_EQ(e.compression, expectedCompression[i]) << e.name;
        EXPECT_EQ(e.size, files[i].bytes.size());
        std::vector<uint8_t> out;
        // Starting at true shows that Read clears the flag when no repair was needed.
        bool repaired = true;
        ASSERT_EQ(reader.Read(i, out, &repaired), EntryResult::Ok) << e.name;
        EXPECT_FALSE(repaired);
        EXPECT_EQ(out, files[i].bytes) << e.name;
    }
}

TEST(PackWriterRules, RefusesBadNames) {
    PackWriter writer;
    std::string error;
    EXPECT_TRUE(writer.Add("a\\b.png", Bytes("1"), false, &error));
    // This name normalises to the same name as the one before it, so it counts as a duplicate.
    EXPECT_FALSE(writer.Add("A\\B.PNG", Bytes("2"), false, &error));
    EXPECT_NE(error.find("twice"), std::string::npos);
    EXPECT_FALSE(writer.Add("", Bytes("3"), false, &error));
    // A name is limited to 255 bytes, the most its one-byte length can hold. An empty name and a
    // name containing a NUL byte are also refused.
    EXPECT_FALSE(writer.Add(std::string(256, 'x'), Bytes("4"), false, &error));
    EXPECT_TRUE(writer.Add(std::string(255, 'x'), Bytes("5"), false, &error));
    EXPECT_FALSE(writer.Add(std::string("a\0b", 3), Bytes("6"), false, &error));
    EXPECT_EQ(writer.Count(), 2u);
}

// ---- Recovery ----

struct DamageCase {
    const char* what;
    bool compress;
    std::vector<size_t> positions;  // offsets into the stored bytes to flip
    EntryResult expected;
    bool repaired;
};

TEST(PackRecovery, RepairsOneBlockRefusesTwo) {
    // Blocks are 1024 bytes, so 3500 bytes make three full blocks and a last block of 428 bytes.
    std::vector<uint8_t> random = RandomBytes(3500, 7);  // four blocks, the last one short
    // Text that compresses, but to more than two blocks.
    std::string text;
    std::mt19937 words(5);
    const char* const kWords[] = {"layer", "sound", "message", "wait", "thread", "label", "pack", "file"};
    for (int i = 0; i < 3000; ++i) text += std::string(kWords[words() % 8]) + (words() % 5 ? " " : "\n");
    // Positions 1024 to 2047 all lie in block 1, and 3499 lies in the short last block. Positions
    // 5 and 2000 hit blocks 0 and 1, and one parity block can rebuild only one damaged block. The
    // zlib cases flip bytes in the compressed stream, at 40 in block 0 and 1100 in block 1.
    const DamageCase cases[] = {
        {"one byte", false, {10}, EntryResult::Ok, true},
        {"many bytes of one block", false, {1024, 1500, 2047}, EntryResult::Ok, true},
        {"the short last block", false, {3499}, EntryResult::Ok, true},
        {"two blocks", false, {5, 2000}, EntryResult::Damaged, false},
        {"zlib stream, one byte", true, {40}, EntryResult::Ok, true},
        {"zlib stream, two blocks", true, {40, 1100}, EntryResult::Damaged, false},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> original = c.compress ? Bytes(text) : random;
        PackWriter writer;
        ASSERT_TRUE(writer.Add("f.dat", original, c.compress));
        std::string pack;
        ASSERT_TRUE(writer.Finish(pack));
        auto bytes = Span(pack);
        PackReader probe;
        // The undamaged pack is opened first only to learn where the entry's stored bytes lie and
        // how long they are.
        ASSERT_TRUE(probe.Open(bytes));
        const PackEntry entry = probe.Entries()[0];
        ASSERT_EQ(entry.compression, c.compress ? 1 : 0);
        for (size_t p : c.positions) {
            ASSERT_LT(p, entry.storedSize);
            // XOR with 0x5A changes every byte it touches. Only data bytes change, so the
            // directory still opens below.
            bytes[entry.offset + p] ^= 0x5A;
        }
        PackReader reader;
        ASSERT_TRUE(reader.Open(bytes));
        std::vector<uint8_t> out;
        bool repaired = false;
        EXPECT_EQ(reader.Read(0, out, &repaired), c.expected);
        EXPECT_EQ(repaired, c.repaired);
        if (c.expected == EntryResult::Ok) {
            EXPECT_EQ(out, original);
        }
    }
}

TEST(PackRecovery, CheckAndRepairResults) {
    std::vector<uint8_t> data = RandomBytes(2048, 3);
    // 2048 bytes make exactly two blocks. CheckAndRepair returns 0 for intact data, 1 after a
    // repair and -1 when the record cannot be used.
    std::string recordText = MakeRecoveryRecord(data);
    std::vector<uint8_t> record(recordText.begin(), recordText.end());
    uint32_t adler = Adler32(data);
    EXPECT_EQ(CheckAndRepair(data, adler, record), 0);
    data[100] ^= 1;
    EXPECT_EQ(CheckAndRepair(data, adler, record), 1);
    EXPECT_EQ(Adler32(data), adler);
    // A record cut short by the end of the file repairs nothing.
    data[100] ^= 1;
    EXPECT_EQ(CheckAndRepair(data, adler, std::span<const uint8_t>(record).first(record.size() - 1)), -1);
    // A record for another number of blocks repairs nothing either.
    std::vector<uint8_t> wrong = record;
    // Byte 4 is the low byte of the block count that follows the 4-byte block size. A count of 3
    // does not match the two blocks of 2048 bytes.
    wrong[4] = 3;
    EXPECT_EQ(CheckAndRepair(data, adler, wrong), -1);
}

// ---- Damaged input: reported results, never a crash ----

std::string SmallPack() {
    std::vector<PackInput> files = {{"a.txt", Bytes("hello hello hello hello hello")},
                                    {"b.bmp", RandomBytes(1500, 9)},
                                    {"c\\d.ogg", Bytes("OggS")}};
    return WritePack(files);
}

// Every prefix of the pack is tried. Open may refuse it, but if it accepts, any read that fails
// must leave the output empty.
TEST(PackDamage, TruncatedPacksAreRefusedOrReadBounded) {
    const std::string pack = SmallPack();
    for (size_t cut = 0; cut < pack.size(); ++cut) {
        std::vector<uint8_t> bytes(pack.begin(), pack.begin() + cut);
        PackReader reader;
        if (!reader.Open(bytes)) continue;
        for (size_t i = 0; i < reader.Entries().size(); ++i) {
            std::vector<uint8_t> out;
            EntryResult result = reader.Read(i, out);
            if (result != EntryResult::Ok) {
                EXPECT_TRUE(out.empty());
            }
        }
    }
}

// The header and every directory byte are each set to 0x00, 0xFF and 0x80. Only the absence of a
// crash is checked, so the results are ignored.
TEST(PackDamage, EveryDirectoryByteChangedStillReadsBounded) {
    const std::string pack = SmallPack();
    PackReader probe;
    auto clean = Span(pack);
    ASSERT_TRUE(probe.Open(clean));
    const size_t end = kPackHeaderSize + probe.Header().directorySize;
    for (size_t position = 0; position < end; ++position) {
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}}) {
            std::vector<uint8_t> bytes = clean;
            bytes[position] = value;
            PackReader reader;
            if (!reader.Open(bytes)) continue;
            for (size_t i = 0; i < reader.Entries().size(); ++i) {
                std::vector<uint8_t> out;
                reader.Read(i, out);
            }
        }
    }
}

// Entries whose recorded numbers contradict their bytes.
TEST(PackDamage, InconsistentEntries) {
    std::string text(5000, 'q');
    PackWriter writer;
    ASSERT_TRUE(writer.Add("z.txt", Bytes(text), true));
    ASSERT_TRUE(writer.Add("s.bin", Bytes("stored"), false));
    std::string pack;
    ASSERT_TRUE(writer.Finish(pack));
    auto clean = Span(pack);
    PackReader probe;
    ASSERT_TRUE(probe.Open(clean));
    const PackEntry zlibEntry = probe.Entries()[0];
    const PackEntry storedEntry = probe.Entries()[1];

    struct Case {
        const char* what;
        const PackEntry* entry;
        // From the compression byte, the entry's size is at +1, its stored size at +5 and its
        // offset at +9, matching the directory layout.
        size_t field;  // offset from the compression byte
        uint32_t value;
        size_t index;
        EntryResult expected;
    } cases[] = {
        {"inflates past its size", &zlibEntry, 1, 4999, 0, EntryResult::TooLarge},
        {"inflates short of its size", &zlibEntry, 1, 5001, 0, EntryResult::InflateFailed},
        {"impossible inflated size", &zlibEntry, 1, 0xFFFFFFF0u, 0, EntryResult::Damaged},
        {"unknown compression", &zlibEntry, 0, 2, 0, EntryResult::UnknownCompression},
        {"offset past the end", &storedEntry, 9, 0xFFFFFF00u, 1, EntryResult::Damaged},
        {"stored size past the end", &storedEntry, 5, 0x7FFFFFFFu, 1, EntryResult::Damaged},
        {"stored entry with another size", &storedEntry, 1, 7, 1, EntryResult::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = clean;
        size_t at = c.entry->infoOffset + c.field;
        // The compression field is one byte, and every other field is written as a 4-byte
        // little-endian number.
        if (c.field == 0) {
            bytes[at] = static_cast<uint8_t>(c.value);
        } else {
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        }
        PackReader reader;
        // Open is expected to accept these edited directories even though the edits change bytes
        // covered by the directory CRC. The faults show only when the entry is read.
        ASSERT_TRUE(reader.Open(bytes));
        std::vector<uint8_t> out;
        EXPECT_EQ(reader.Read(c.index, out), c.expected);
        EXPECT_TRUE(out.empty());
    }
}

TEST(PackDamage, HeaderProblems) {
    const std::string pack = SmallPack();
    auto clean = Span(pack);
    std::string error;
    {
        std::vector<uint8_t> bytes = clean;
        // Byte 3 is the last byte of the four-byte magic.
        bytes[3] = 'X';
        PackReader reader;
        EXPECT_FALSE(reader.Open(bytes, &error));
        EXPECT_NE(error.find("magic"), std::string::npos);
    }
    {
        std::vector<uint8_t> bytes = clean;
        // Bytes 8 to 11 hold the entry count. 0x7FFFFFFF entries cannot fit in the directory.
        bytes[8] = 0xFF, bytes[9] = 0xFF, bytes[10] = 0xFF, bytes[11] = 0x7F;  // a count no directory holds
        PackReader reader;
        EXPECT_FALSE(reader.Open(bytes, &error));
    }
    {
        std::vector<uint8_t> bytes = clean;
        // Bytes 12 to 15 hold the directory size, here far beyond the end of the pack.
        bytes[12] = 0xFF, bytes[13] = 0xFF, bytes[14] = 0xFF, bytes[15] = 0xFF;  // directory past the end
        PackReader reader;
        EXPECT_FALSE(reader.Open(bytes, &error));
    }
}

}  // namespace
}  // namespace kavrin
