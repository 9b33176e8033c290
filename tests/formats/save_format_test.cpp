// Save files: composing a new file, replacing records in place, appending, and refusing damaged bytes.
#include "formats/save_format.h"

#include <gtest/gtest.h>

#include <random>

namespace kavrin {
namespace {

// The span borrows the string's storage without copying, so it is only valid while text is alive
// and unchanged.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The size argument is the body head plus the payload length. A failed build is recorded as a test
// failure, but the body is still returned, so the caller goes on with whatever it holds.
std::vector<uint8_t> Body(uint8_t kind, const std::string& payload) {
    std::vector<uint8_t> body;
    EXPECT_EQ(BuildSaveRecordBody(kind, Bytes(payload), kSaveBodyHeadSize + payload.size(), body), SaveStatus::Ok);
    return body;
}

// Reads four bytes little-endian, low byte first. The top byte is widened to uint32_t before the
// shift by 24 so that a value of 128 or more cannot land in the sign bit of int. Example: bytes C0
// 00 00 00 give 192.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Writes v little-endian, the inverse of U32: byte i takes bits 8*i to 8*i+7.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The slot table starts at byte 16 with one 4-byte entry per slot, slot 1 first. Slot 1024's entry
// sits at 16 + 4*1023 = 4108, so the table ends at 4112. Slots are 1-based here, and slot 0 would
// wrap the index.
uint32_t Offset(const std::vector<uint8_t>& file, uint32_t slot) { return U32(file, 16 + 4 * (slot - 1)); }

// The payload of a slot, or the status that stopped it.
std::string Load(const std::vector<uint8_t>& file, uint32_t slot, SaveStatus* status = nullptr,
                 size_t limit = 1 << 20) {
    // When the slot cannot be read, inflation is skipped and payload stays empty, so the returned
    // string is empty and only status tells a failure from an empty payload. limit caps the
    // inflated size at 1 MiB by default.
    SaveBytesSource source(file);
    SaveRecord record;
    std::vector<uint8_t> payload;
    SaveStatus result = ReadSaveSlot(source, slot, record);
    if (result == SaveStatus::Ok) result = InflateSavePayload(record, limit, payload);
    if (status) *status = result;
    return std::string(payload.begin(), payload.end());
}

// Slots are given 1-based and stored in the pending map under slot - 1. A null old composes a
// fresh file.
std::vector<uint8_t> Compose(const std::vector<uint8_t>* old, std::initializer_list<std::pair<uint32_t, std::string>> items) {
    PendingSaveRecords pending;
    for (const auto& [slot, payload] : items) pending[slot - 1] = Body(kSaveItemVariable, payload);
    std::vector<uint8_t> out;
    EXPECT_EQ(ComposeSaveFile(old, pending, out), SaveStatus::Ok);
    return out;
}

TEST(SaveFormatTest, ReplacesInPlaceAndAppendsBehind) {
    // The slots are given out of order, 9 first, to show that the layout does not follow the input
    // order.
    const std::vector<uint8_t> first = Compose(nullptr, {{9, "nine"}, {1, "one"}, {5, "five"}});
    EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "KSSD");
    // The word at byte 4 is the version, 192. Byte 8 holds the number of used slots, and byte 12
    // holds the table capacity.
    EXPECT_EQ(U32(first, 4), 192u);
    EXPECT_EQ(U32(first, 8), 3u);
    EXPECT_EQ(U32(first, 12), 1024u);
    // The first record comes right after the 16-byte head and the 1024 * 4-byte table: 16 + 4096 =
    // 4112.
    EXPECT_EQ(Offset(first, 1), 4112u);
    EXPECT_LT(Offset(first, 5), Offset(first, 9));
    int used = 0;
    // A zero table entry marks an empty slot, so counting the nonzero entries over all 1024 slots
    // must give the three composed.
    for (uint32_t s = 1; s <= 1024; ++s) used += Offset(first, s) != 0;
    EXPECT_EQ(used, 3);

    // Slot 5 again, longer: in its old place, the count unchanged, the records behind it moved but the same.
    const std::vector<uint8_t> second = Compose(&first, {{5, std::string(300, 'x')}, {2, "two"}});
    // The count rises by one only. Slot 2 is new, while slot 5 replaces its old record and is not
    // counted twice.
    EXPECT_EQ(U32(second, 8), 4u);
    EXPECT_EQ(Offset(second, 1), Offset(first, 1));
    EXPECT_EQ(Offset(second, 5), Offset(first, 5));
    EXPECT_GT(Offset(second, 9), Offset(first, 9));
    // Slot 9's record was the last in the first file. Everything from it to the end is shifted by
    // slot 5's growth but keeps the same bytes.
    EXPECT_TRUE(std::equal(first.begin() + Offset(first, 9), first.end(), second.begin() + Offset(second, 9)));
    // A record spans a 16-byte head plus the stream length stored at head offset 8, so slot 2
    // starts right after slot 9's record ends.
    EXPECT_EQ(Offset(second, 2), Offset(second, 9) + 16 + U32(second, Offset(second, 9) + 8));
    EXPECT_EQ(Load(second, 5), std::string(300, 'x'));

    // A new slot alone: the old bytes stay as they were and the record comes behind them.
    const std::vector<uint8_t> third = Compose(&second, {{7, "seven"}});
    EXPECT_EQ(U32(third, 8), 5u);
    // With only a new slot pending, its record starts exactly at the old file's end.
    EXPECT_EQ(Offset(third, 7), second.size());
    // Only bytes from 4112 on are compared, because the table itself changes: the count and slot
    // 7's entry.
    EXPECT_TRUE(std::equal(second.begin() + 4112, second.end(), third.begin() + 4112));
    for (const auto& [slot, payload] : {std::pair<uint32_t, std::string>{1, "one"}, {2, "two"}, {7, "seven"}, {9, "nine"}})
        EXPECT_EQ(Load(third, slot), payload) << slot;

    // Nothing pending: nothing changes but the table size written again.
    EXPECT_EQ(Compose(&third, {}), third);
}

TEST(SaveFormatTest, SmallItemsFitTheirBuffer) {
    // A tenth more than head and payload is less than zlib needs for small items that do not compress.
    std::mt19937 random(7);
    // Size 0 is included, so an empty payload must also survive the round trip.
    for (size_t size : {0, 1, 8, 20, 40, 100, 1000}) {
        std::string payload(size, '\0');
        // The fixed seed keeps the bytes the same on every run, and random bytes do not compress,
        // which is the case the buffer must cover.
        for (char& c : payload) c = static_cast<char>(random());
        PendingSaveRecords pending;
        pending[0] = Body(kSaveItemVariable, payload);
        std::vector<uint8_t> file;
        ASSERT_EQ(ComposeSaveFile(nullptr, pending, file), SaveStatus::Ok);
        EXPECT_EQ(Load(file, 1), payload) << size;
    }
}

TEST(SaveFormatTest, DamagedFilesAreRefusedBeforeTheyAreUsed) {
    const std::vector<uint8_t> good = Compose(nullptr, {{1, std::string(64, 'p')}});
    // This is slot 1's record offset in the intact file. The damage lambdas capture it by value to
    // aim at that record's head.
    const uint32_t record = Offset(good, 1);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        uint32_t slot;
        SaveStatus load;     // reading the slot back
        SaveStatus rewrite;  // saving slot 1 over the file
    };
    // As the cases use it, the record head holds the slot number at +0, the stream length at +8
    // and the payload length at +12, with the stream starting at +16. The payload length is 64, so
    // 63 and 65 are both wrong. A record whose slot number mismatches still loads, but the rewrite
    // is expected to refuse it, while a damaged stream is expected to load as BadStream yet be
    // overwritten cleanly.
    const Case cases[] = {
        {"intact", [](auto&) {}, 1, SaveStatus::Ok, SaveStatus::Ok},
        {"empty slot", [](auto&) {}, 2, SaveStatus::EmptySlot, SaveStatus::Ok},
        {"slot 0", [](auto&) {}, 0, SaveStatus::EmptySlot, SaveStatus::Ok},
        {"slot 1025", [](auto&) {}, 1025, SaveStatus::EmptySlot, SaveStatus::Ok},
        {"no file", [](auto& f) { f.clear(); }, 1, SaveStatus::BadMagic, SaveStatus::BadMagic},
        {"table cut", [](auto& f) { f.resize(4000); }, 1, SaveStatus::BadMagic, SaveStatus::BadMagic},
        {"magic", [](auto& f) { f[3] = 'X'; }, 1, SaveStatus::BadMagic, SaveStatus::BadMagic},
        {"version", [](auto& f) { Put32(f, 4, 191); }, 1, SaveStatus::BadVersion, SaveStatus::BadVersion},
        {"version of a short file", [](auto& f) { Put32(f, 4, 193), f.resize(8); }, 1, SaveStatus::BadVersion,
         SaveStatus::BadVersion},
        {"entry past the end", [](auto& f) { Put32(f, 16, static_cast<uint32_t>(f.size()) + 1); }, 1,
         SaveStatus::Damaged, SaveStatus::Damaged},
        {"entry in the table", [](auto& f) { Put32(f, 16, 100); }, 1, SaveStatus::Damaged, SaveStatus::Damaged},
        {"head cut", [record](auto& f) { f.resize(record + 10); }, 1, SaveStatus::Damaged, SaveStatus::Damaged},
        {"stream past the end", [record](auto& f) { Put32(f, record + 8, 0xFFFFFFF0); }, 1, SaveStatus::Damaged,
         SaveStatus::Damaged},
        {"record of another slot", [record](auto& f) { Put32(f, record, 2); }, 1, SaveStatus::Ok, SaveStatus::Damaged},
        {"stream damaged", [record](auto& f) { f[record + 16] ^= 0xFF; }, 1, SaveStatus::BadStream, SaveStatus::Ok},
        {"length one more", [record](auto& f) { Put32(f, record + 12, 65); }, 1, SaveStatus::BadStream,
         SaveStatus::Ok},
        {"length one less", [record](auto& f) { Put32(f, record + 12, 63); }, 1, SaveStatus::BadStream,
         SaveStatus::Ok},
        {"length of 4 GB", [record](auto& f) { Put32(f, record + 12, 0xFFFFFFFF); }, 1, SaveStatus::TooLarge,
         SaveStatus::Ok},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so no damage carries over to the next case.
        std::vector<uint8_t> file = good;
        c.damage(file);
        SaveStatus status;
        const std::string payload = Load(file, c.slot, &status);
        EXPECT_EQ(status, c.load) << c.what;
        // A payload is only meaningful when loading succeeded. On any failure, Load returns an
        // empty string.
        if (status == SaveStatus::Ok) {
            EXPECT_EQ(payload, std::string(64, 'p')) << c.what;
        }
        PendingSaveRecords pending;
        // Rewriting always targets slot 1, the slot the damage lands in, through pending index 0.
        pending[0] = Body(kSaveItemVariable, "new");
        std::vector<uint8_t> out;
        EXPECT_EQ(ComposeSaveFile(&file, pending, out), c.rewrite) << c.what;
    }
}

}  // namespace
}  // namespace kavrin
