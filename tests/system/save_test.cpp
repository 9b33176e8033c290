// Save data as a player meets it: a file the engine wrote, read by a reader written from the format table alone;
// a rewrite that a killed engine or a full disk interrupts; LOAD's checks of what a record may be stored into.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "formats/byte_reader.h"
#include "support/test_engine.h"
#include "system/save_data.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// ---- An independent reader: only the format table, zlib and this file ----

uint32_t Le32(const std::string& b, size_t at) {
    // Little-endian. std::string::at throws on a short buffer, so a truncated file fails the test
    // rather than reading past its end.
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b.at(at + i));
    return v;
}

// The high 32 bits sit in the second word.
uint64_t Le64(const std::string& b, size_t at) { return static_cast<uint64_t>(Le32(b, at + 4)) << 32 | Le32(b, at); }

// One record: its kind byte and its payload after decompression.
struct Slot {
    uint8_t kind = 0;
    std::string payload;
};

struct SaveFile {
    uint32_t count = 0, tableSize = 0;
    std::map<uint32_t, Slot> slots;
};

// Layout: "KSSD", the value 192 at offset 4, the count at 8 and the table size at 12. From offset
// 16 come 1024 offsets of four bytes each, with 0 meaning an empty slot, so records start at 16 +
// 4·1024 = 4112. Each record repeats its slot number and holds its kind byte and the bytes 01 00
// 00, then the compressed and plain sizes, then zlib data at +16.
SaveFile ReadIndependently(const std::string& bytes) {
    SaveFile file;
    EXPECT_EQ(bytes.substr(0, 4), "KSSD");
    EXPECT_EQ(Le32(bytes, 4), 192u);
    file.count = Le32(bytes, 8);
    file.tableSize = Le32(bytes, 12);
    // All 1024 entries are scanned, whatever the header's table size says.
    for (uint32_t s = 1; s <= 1024; ++s) {
        const uint32_t at = Le32(bytes, 16 + 4 * (s - 1));
        if (at == 0) continue;
        EXPECT_EQ(Le32(bytes, at), s);
        Slot slot;
        slot.kind = static_cast<uint8_t>(bytes.at(at + 4));
        EXPECT_EQ(bytes.substr(at + 5, 3), std::string("\1\0\0", 3));
        const uint32_t compressed = Le32(bytes, at + 8);
        uLongf length = Le32(bytes, at + 12);
        slot.payload.resize(length);
        // length starts as the stated plain size. uncompress sets it to the size it produced, and
        // that must match.
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(slot.payload.data()), &length,
                             reinterpret_cast<const Bytef*>(bytes.data() + at + 16), compressed),
                  Z_OK);
        EXPECT_EQ(length, slot.payload.size());
        file.slots[s] = slot;
    }
    return file;
}

// A number variable's payload: type, dimension sizes, values.
struct Numbers {
    uint32_t type = 0;
    std::vector<uint32_t> dims;
    std::vector<uint64_t> values;
};

// Layout: type at 0, the dimension count d at 4, d sizes, then a byte count at 8 + 4d that must
// equal what follows, then 8-byte values. For grid[2, 3], d = 2, the count sits at 16 and six
// values take bytes 20 to 67.
Numbers ReadNumbers(const std::string& p) {
    Numbers n;
    n.type = Le32(p, 0);
    const uint32_t d = Le32(p, 4);
    for (uint32_t i = 0; i < d; ++i) n.dims.push_back(Le32(p, 8 + 4 * i));
    const size_t dataAt = 12 + 4 * d;
    EXPECT_EQ(Le32(p, 8 + 4 * d), p.size() - dataAt);
    for (size_t at = dataAt; at < p.size(); at += 8) n.values.push_back(Le64(p, at));
    return n;
}

// The same header with type 3. Each text carries a 4-byte length ahead of its raw bytes. For
// texts[3] the size 3 sits at 8, the byte count at 12 and the texts from 16.
std::vector<std::string> ReadTexts(const std::string& p, uint32_t expectedDimensions) {
    EXPECT_EQ(Le32(p, 0), 3u);
    EXPECT_EQ(Le32(p, 4), expectedDimensions);
    size_t at = 12 + 4 * expectedDimensions;
    EXPECT_EQ(Le32(p, at - 4), p.size() - at);
    std::vector<std::string> texts;
    while (at < p.size()) {
        const uint32_t length = Le32(p, at);
        texts.push_back(p.substr(at + 4, length));
        at += 4 + length;
    }
    return texts;
}

// Reals are compared by their bit pattern, so 0.1 must match exactly.
uint64_t Bits(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return v;
}

// The picture of tests/titles/save_restart/files/face.png, 5 × 4: red, green, blue, alpha of (x, y) from the top.
std::array<uint8_t, 4> FacePixel(int x, int y) {
    // One pixel breaks the pattern. Its alpha of 0x80 later checks that a pixel with the top bit
    // set comes back negative.
    if (x == 1 && y == 0) return {0x12, 0x34, 0x56, 0x80};
    return {static_cast<uint8_t>(16 * x + y), static_cast<uint8_t>(40 * y + 7), static_cast<uint8_t>(200 - 30 * x),
            static_cast<uint8_t>(255 - 50 * x - 5 * y)};
}

// The values of one variable in a --dump-vars file, as written there.
std::string DumpedValues(const std::string& dump, int number) {
    // Looks for "N": and takes the text between the next "values": [ and its ]. A variable missing
    // from the dump gives "(none)", so the comparison fails visibly.
    const std::string key = "\"" + std::to_string(number) + "\": ";
    const size_t at = dump.find(key);
    if (at == std::string::npos) return "(none)";
    const size_t from = dump.find("\"values\": [", at) + 11;
    return dump.substr(from, dump.find(']', from) - from);
}

// Compiles a title from one source into a fresh folder; the folder.
std::string MakeTitle(const std::string& name, const std::string& source) {
    // kscom packs the compiled source into title/data.kpf. The returned folder is what kavrin is
    // run on.
    const std::string dir = test::MakeTempDir(name);
    WriteFile(dir + "/src/main.ks", source);
    const test::ProgramResult compiled = test::RunProgram("kscom", {"--pack", dir + "/title/data.kpf", dir + "/src"});
    EXPECT_EQ(compiled.status, 0) << compiled.err;
    return dir + "/title";
}

TEST(SaveFileTest, AnIndependentReaderFindsWhatTheEngineSaved) {
    // A SAVE naming both a file and a slot writes that one slot to its own file. Slots saved
    // without a file gather until SAVE file="state" writes them all, which is why state ends up
    // with five slots and not slot 1. LOAD then brings slot 2's layer back as "copy". LAYERGET
    // then reads it pixel by pixel into argb.
    const std::string title = MakeTitle("save_reader", R"(#pictures png
int whole = -5          ; 1000
real grid[2, 3]         ; 1001
str texts[3]            ; 1002
int row[4]              ; 1003
int argb[20]            ; 1004  the picture loaded back, pixel by pixel
*SYSTEM_START
    grid[1, 2] = 0.1
    texts[0] = "昞"        ; 0x95 0x5C in code page 936: its second byte is a backslash
    texts[2] = "three"
    row[2] = 1234567890123
    LAYER name="face" no=1 file="face"
    SAVE file="first" slot=1 var=@whole
    SAVE slot=900 var=@grid
    SAVE slot=4 var=@texts
    SAVE slot=1024 var=texts[2]
    SAVE slot=17 var=row[2]
    SAVE slot=2 layer="face" layerno=1
    SAVE file="state"
    LOAD file="state" slot=2 layer="copy"
    LOOP 20
        LAYERGET name="copy" pointargb px=(sys.loop - 1) % 5 py=(sys.loop - 1) / 5 var=argb[sys.loop - 1]
    LOOPEND
    QUIT
)");
    // LAYER file="face" loads this picture from the title folder.
    fs::copy_file(test::SourceDir() + "/tests/titles/save_restart/files/face.png", title + "/face.png");
    const std::string dump = title + "/vars.json";
    const test::ProgramResult run =
        test::RunProgram("kavrin", {"--headless", "--frames", "3", "--dump-vars", dump, title});
    ASSERT_EQ(run.status, 0) << run.err;

    // A new name holds its one slot and nothing else.
    const SaveFile first = ReadIndependently(ReadFile(title + "/save/first.sd"));
    // The table always has 1024 entries, even with a single slot in use.
    EXPECT_EQ(first.count, 1u);
    EXPECT_EQ(first.tableSize, 1024u);
    ASSERT_EQ(first.slots.size(), 1u);
    const Numbers whole = ReadNumbers(first.slots.at(1).payload);
    EXPECT_EQ(whole.type, 1u);
    EXPECT_TRUE(whole.dims.empty());
    // An int is stored as its 64-bit two's complement.
    EXPECT_EQ(whole.values, std::vector<uint64_t>{static_cast<uint64_t>(-5)});

    const std::string bytes = ReadFile(title + "/save/state.sd");
    const SaveFile state = ReadIndependently(bytes);
    EXPECT_EQ(state.count, 5u);
    ASSERT_EQ(state.slots.size(), 5u);
    // Records follow the table back to back in slot order.
    EXPECT_EQ(Le32(bytes, 16 + 4 * 1), 4112u);

    const Numbers grid = ReadNumbers(state.slots.at(900).payload);
    EXPECT_EQ(grid.type, 2u);
    EXPECT_EQ(grid.dims, (std::vector<uint32_t>{2, 3}));
    // Row-major: grid[1, 2] is element 1·3 + 2 = 5 of six.
    EXPECT_EQ(grid.values, (std::vector<uint64_t>{0, 0, 0, 0, 0, Bits(0.1)}));
    // The text's bytes are kept raw: the 5C byte is not escaped.
    EXPECT_EQ(ReadTexts(state.slots.at(4).payload, 1), (std::vector<std::string>{"\x95\x5c", "", "three"}));
    EXPECT_EQ(Le32(state.slots.at(4).payload, 8), 3u);
    // A single element saves with no dimensions, and one text.
    EXPECT_EQ(ReadTexts(state.slots.at(1024).payload, 0), std::vector<std::string>{"three"});
    const Numbers element = ReadNumbers(state.slots.at(17).payload);
    EXPECT_TRUE(element.dims.empty());
    EXPECT_EQ(element.values, std::vector<uint64_t>{1234567890123});

    const Slot& image = state.slots.at(2);
    // A layer record. Its payload starts with a 688-byte header length and an 80-byte pixel count,
    // with the width and height inside that header.
    EXPECT_EQ(image.kind, 1);
    EXPECT_EQ(Le32(image.payload, 0), 688u);
    EXPECT_EQ(Le32(image.payload, 4), 5u * 4 * 4);
    EXPECT_EQ(Le32(image.payload, 8 + 600), 5u);
    EXPECT_EQ(Le32(image.payload, 8 + 604), 4u);
    ASSERT_EQ(image.payload.size(), 8u + 688 + 80);
    std::string expectedPixels, loadedBack;
    // Stored from the bottom row up, each pixel as blue, green, red, alpha.
    for (int row = 0; row < 4; ++row) {  // bottom-up, blue, green, red, alpha
        for (int x = 0; x < 5; ++x) {
            // Stored row 0 is picture row 3.
            const auto [r, g, b, a] = FacePixel(x, 3 - row);
            expectedPixels += {static_cast<char>(b), static_cast<char>(g), static_cast<char>(r), static_cast<char>(a)};
        }
    }
    EXPECT_EQ(image.payload.substr(8 + 688), expectedPixels);
    for (int i = 0; i < 20; ++i) {
        const auto [r, g, b, a] = FacePixel(i % 5, i / 5);
        // Packed as ARGB and read as signed, the way the dump prints it. Pixel (1, 0) is
        // 0x80123456, which is −2146290602.
        const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(a) << 24 | r << 16 | g << 8 | b);
        loadedBack += (i ? ", " : "") + std::to_string(value);
    }
    EXPECT_EQ(DumpedValues(ReadFile(dump), 1004), loadedBack);
}

// ---- A rewrite that does not get to its end ----

// Runs kavrin with a limit on the size of any file it writes. Beyond it a write raises SIGXFSZ, which ends the
// process there, or, with the signal ignored, fails as a full disk does. The raw wait status.
int RunWithFileLimit(const std::vector<std::string>& args, rlim_t limit, bool ignoreSignal, std::string& err) {
    // The child's stderr goes to a file so the parent can read the messages.
    const std::string errPath = test::MakeTempDir("limited_run") + "/err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit bytes{limit, limit};
        // Exit code 126 marks a failed setup and 127 a failed exec, so neither can pass for
        // kavrin's own status.
        if (setrlimit(RLIMIT_FSIZE, &bytes) != 0 || !freopen(errPath.c_str(), "wb", stderr)) _exit(126);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large", errno
        // 27 on Linux) instead of ending the process.
        if (ignoreSignal) signal(SIGXFSZ, SIG_IGN);
        const std::string program = test::BinaryDir() + "/kavrin";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // A pending alarm survives execv, so a hung child ends by SIGALRM after 60 seconds.
        alarm(60);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // The raw status is handed back so the caller can tell a signal from an exit.
    waitpid(pid, &status, 0);
    err = ReadFile(errPath);
    return status;
}

struct InterruptedRewrite {
    const char* name;
    bool ignoreSignal;
    // Names each instance in gtest's output.
    friend void PrintTo(const InterruptedRewrite& r, std::ostream* out) { *out << r.name; }
};

class RewriteTest : public ::testing::TestWithParam<InterruptedRewrite> {};

TEST_P(RewriteTest, LeavesTheOldFileWholeAndLoadable) {
    // Without a save: two small slots. With one: slot 1 replaced by a large array, which forces a rewrite.
    // With a word on the command line: both slots loaded.
    const std::string title = MakeTitle(std::string("rewrite_") + GetParam().name, R"(
int small = 7       ; 1000
int big[6000]       ; 1001
int found = 0       ; 1002
int loaded[2] = -1  ; 1003
*SYSTEM_START
    IF sys.argc > 0
        LOAD file="game" slot=1 var=loaded[0]
        LOAD file="game" slot=2 var=loaded[1]
        QUIT
    END
    FILEINFO file="save/game.sd" exist var=found
    IF found == 0
        SAVE slot=1 var=small
        small = 8
        SAVE slot=2 var=small
        SAVE file="game"
        QUIT
    END
    LOOP 6000
        big[sys.loop - 1] = sys.loop * sys.loop * 7919 + sys.loop
    LOOPEND
    SAVE file="game" slot=1 var=@big
    QUIT
)");
    // The first run finds no save and writes slots 1 and 2 holding 7 and 8.
    const std::vector<std::string> play = {"--headless", "--frames", "3", title};
    ASSERT_EQ(test::RunProgram("kavrin", play).status, 0);
    const std::string file = title + "/save/game.sd";
    const std::string before = ReadFile(file);
    // More than the 4112 bytes of header and table, so both records are there.
    ASSERT_GT(before.size(), 4112u);

    // The rewrite with 6000 numbers must get past this size. The limit applies to every file
    // kavrin writes, including the draft.
    const rlim_t limit = 8192;
    std::string err;
    // The second run finds the save and rewrites slot 1 with the large array.
    const int status = RunWithFileLimit(play, limit, GetParam().ignoreSignal, err);
    if (GetParam().ignoreSignal) {
        // The write fails as on a full disk: reported, and the draft is gone.
        ASSERT_TRUE(WIFEXITED(status));
        // The failed write is reported as error 102140, and the process exits with 1.
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(err.find("kavrin: error 102140:"), std::string::npos) << err;
        EXPECT_NE(err.find("27: File too large"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(file + ".tmp"));
    } else {
        // Killed in the middle of writing: the draft beside the file ends where the write stopped.
        ASSERT_TRUE(WIFSIGNALED(status)) << err;
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        // The draft was written up to the byte at which the limit stopped it.
        EXPECT_EQ(fs::file_size(file + ".tmp"), limit);
    }
    // Either way, the rewrite touched only the draft, so the save is byte for byte what it was.
    EXPECT_EQ(ReadFile(file), before);

    const std::string dump = title + "/vars.json";
    // The word after "--" makes sys.argc greater than 0, so this run only loads both slots.
    const test::ProgramResult check =
        test::RunProgram("kavrin", {"--headless", "--frames", "3", "--dump-vars", dump, title, "--", "check"});
    ASSERT_EQ(check.status, 0) << check.err;
    // Both old values load, showing the old file still reads.
    EXPECT_EQ(DumpedValues(ReadFile(dump), 1003), "7, 8");
}

INSTANTIATE_TEST_SUITE_P(Interrupted, RewriteTest,
                         ::testing::Values(InterruptedRewrite{"Killed", false}, InterruptedRewrite{"DiskFull", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What a variable payload may be stored into ----

std::vector<uint8_t> Payload(uint32_t type, std::vector<uint32_t> dims, const std::string& data,
                             int64_t dataBytes = -1) {
    // Layout: type, dimension count, sizes, byte count, data. A dataBytes of zero or more replaces
    // the byte count, so a payload can claim more data than it has.
    ByteWriter w;
    w.U32(type);
    w.U32(static_cast<uint32_t>(dims.size()));
    for (uint32_t d : dims) w.U32(d);
    w.U32(static_cast<uint32_t>(dataBytes < 0 ? data.size() : dataBytes));
    w.Text(data);
    return std::vector<uint8_t>(w.Buffer().begin(), w.Buffer().end());
}

// Each value in the 8-byte form ByteWriter::I64 writes, matching an int array's data.
std::string Int64s(std::initializer_list<int64_t> values) {
    ByteWriter w;
    for (int64_t v : values) w.I64(v);
    return w.Buffer();
}

// Texts in the form that WriteSavedText gives them.
std::string Texts(std::initializer_list<std::string> texts) {
    ByteWriter w;
    for (const auto& t : texts) WriteSavedText(w, t);
    return w.Buffer();
}

// elementCount is the product of the sizes, which is 1 with none. Elements start at −1 or "old" so
// a store shows which ones changed.
Variable Target(uint8_t type, std::vector<int32_t> dims) {
    Variable v;
    v.type = type;
    v.dimensionCount = static_cast<int8_t>(dims.size());
    v.elementCount = 1;
    for (size_t i = 0; i < dims.size(); ++i) {
        v.dimensions[i] = dims[i];
        v.elementCount *= dims[i];
    }
    if (type == kTypeInteger) v.integers.assign(v.elementCount, -1);
    if (type == kTypeReal) v.reals.assign(v.elementCount, -1.0);
    if (type == kTypeString) v.strings.assign(v.elementCount, "old");
    return v;
}

// Each case passes every earlier check and fails one later check. 900000 means the payload cannot
// be read. "Type before dimensions" shows the type mismatch 102120 is found ahead of the bad count
// of nine dimensions. whole = false loads into one element, so the payload must be one
// dimensionless value.
TEST(LoadCheckTest, RefusesWhatDoesNotFitItsTargetInOrder) {
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        Variable target;
        bool whole;
        int32_t error;
    };
    const Case cases[] = {
        {"whole array", Payload(1, {3}, Int64s({1, 2, 3})), Target(1, {3}), true, 0},
        {"element", Payload(3, {}, Texts({"x"})), Target(3, {4}), false, 0},
        {"type 4", Payload(4, {20}, ""), Target(1, {3}), true, 900000},
        {"too short for its type", {1, 0}, Target(1, {}), true, 900000},
        {"type before dimensions", Payload(2, {1, 1, 1, 1, 1, 1, 1, 1, 1}, ""), Target(1, {}), true, 102120},
        {"nine dimensions", Payload(1, {1, 1, 1, 1, 1, 1, 1, 1, 1}, ""), Target(1, {}), true, 900000},
        {"data over the limit", Payload(1, {}, "", 40000001), Target(1, {}), true, 108070},
        {"data cut short", Payload(1, {2}, Int64s({1}), 16), Target(1, {2}), true, 900000},
        {"(10) into (11)", Payload(1, {10}, std::string(80, '\0')), Target(1, {11}), true, 108090},
        {"one dimension into two", Payload(1, {10}, std::string(80, '\0')), Target(1, {2, 5}), true, 108080},
        {"an array into an element", Payload(1, {2}, Int64s({1, 2})), Target(1, {5}), false, 108080},
        {"two values as one element", Payload(1, {}, Int64s({1, 2})), Target(1, {5}), false, 108090},
        {"more texts than elements", Payload(3, {2}, Texts({"a", "b", "c"})), Target(3, {2}), true, 108090},
        {"a text running past its data", Payload(3, {}, Texts({"abc"}).substr(0, 5)), Target(3, {}), true, 900000},
        {"half a number", Payload(2, {}, std::string(12, '\0')), Target(2, {}), false, 900000},
    };
    for (const Case& c : cases) {
        SavedVariable item;
        // A return of 0 means item holds the parsed payload, ready for StoreVariableItem.
        EXPECT_EQ(CheckVariableItem(c.payload, c.target, c.whole, item), c.error) << c.what;
    }
}

TEST(LoadCheckTest, StoresFromTheTargetElementAndNeverPastTheVariable) {
    const std::vector<uint8_t> element = Payload(3, {}, Texts({"new"}));
    Variable texts = Target(3, {3});
    SavedVariable item;
    ASSERT_EQ(CheckVariableItem(element, texts, false, item), 0);
    // Stores starting at element 2, the last of three.
    StoreVariableItem(item, texts, 2);
    // Index 3 equals elementCount, so nothing is written.
    StoreVariableItem(item, texts, 3);  // outside: nothing
    EXPECT_EQ(texts.strings, (std::vector<std::string>{"old", "old", "new"}));

    const std::vector<uint8_t> whole = Payload(1, {2}, Int64s({4, -9}));
    Variable numbers = Target(1, {2});
    ASSERT_EQ(CheckVariableItem(whole, numbers, true, item), 0);
    // A whole array is stored from element 0.
    StoreVariableItem(item, numbers, 0);
    EXPECT_EQ(numbers.integers, (std::vector<int64_t>{4, -9}));
}

}  // namespace
}  // namespace kavrin
