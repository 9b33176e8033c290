// Compiled script file formats: writers and readers agree, and damaged files are refused, never overrun.
#include "formats/script_formats.h"

#include <gtest/gtest.h>

#include <functional>

#include "formats/byte_reader.h"
#include "formats/expression_code.h"
#include "formats/system_variables.h"

namespace kavrin::formats {
namespace {

// The span borrows the string's bytes, so it must not outlive s.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

CommandTableFile SampleCommands() {
    CommandTableFile f;
    f.commands.resize(3);
    f.commands[0].name = "LAYER";
    // The triples are read back below as name, kind and checkClass.
    f.commands[0].arguments = {{"name", 1, 0}, {"x", 0, 24}, {"code", 2, 0}};
    f.commands[1].name = "NOARGS";
    f.commands[2].name = "QUIT";
    f.commands[2].arguments = {{"restart", 0, 3}};
    // Every error text and key byte gets a distinct value, so a round trip that shifted or dropped
    // an entry would show.
    for (size_t i = 0; i < f.errorTexts.size(); ++i) f.errorTexts[i] = "error " + std::to_string(i);
    for (size_t i = 0; i < f.keyTable.size(); ++i) f.keyTable[i] = static_cast<uint8_t>(255 - i);
    return f;
}

TEST(CommandTableFormat, RoundTrips) {
    CommandTableFile in = SampleCommands(), out;
    std::string bytes = WriteCommandTable(in);
    // The readers return a FormatError that tests false on success, hence ASSERT_FALSE here and
    // EXPECT_TRUE for refusals below.
    ASSERT_FALSE(ReadCommandTable(Bytes(bytes), out));
    // Version 287 is expected on the read side even though the sample never sets it.
    EXPECT_EQ(out.version, 287u);
    ASSERT_EQ(out.commands.size(), 3u);
    EXPECT_EQ(out.commands[0].name, "LAYER");
    ASSERT_EQ(out.commands[0].arguments.size(), 3u);
    EXPECT_EQ(out.commands[0].arguments[1].name, "x");
    EXPECT_EQ(out.commands[0].arguments[1].checkClass, 24);
    EXPECT_EQ(out.commands[0].arguments[2].kind, 2);
    // The command without arguments must come back with an empty list rather than some other
    // command's arguments.
    EXPECT_TRUE(out.commands[1].arguments.empty());
    EXPECT_EQ(out.errorTexts[36], "error 36");
    EXPECT_EQ(out.keyTable, in.keyTable);
}

TEST(ScriptSummaryFormat, RoundTrips) {
    // Aggregate order is version, variable count and summary value.
    ScriptSummaryFile in{287, 1234, 77}, out;
    ASSERT_FALSE(ReadScriptSummary(Bytes(WriteScriptSummary(in)), out));
    EXPECT_EQ(out.version, 287u);
    EXPECT_EQ(out.variableCount, 1234u);
    EXPECT_EQ(out.summaryValue, 77u);
}

TEST(ScriptListFormat, RoundTrips) {
    ScriptListFile in, out;
    in.entries = {{1, "b.kss", {}}, {0, "main.kss", {}}};
    // A nonzero byte in extra checks that the extra bytes are carried across, not rewritten as
    // zeros.
    in.entries[0].extra[15] = 9;
    ASSERT_FALSE(ReadScriptList(Bytes(WriteScriptList(in)), out));
    ASSERT_EQ(out.entries.size(), 2u);
    EXPECT_EQ(out.entries[0].number, 1u);
    EXPECT_EQ(out.entries[1].name, "main.kss");
    EXPECT_EQ(out.entries[0].extra[15], 9);
}

TEST(ScriptCodeFormat, AreasAreScrambledWithTheKeyRestartingPerArea) {
    ScriptKey key = MakeScriptKey();
    ScriptCodeFile in, out;
    in.code = {1, 2, 3, 4, 5, 6};
    in.argData = {7, 8, 9};
    std::string bytes = WriteScriptCode(in, key);
    // The file is a 32-byte head followed by the code area and then the argument area, with no
    // padding between them.
    ASSERT_EQ(bytes.size(), 32u + 6 + 3);
    // The key of "KAVRIN" is applied from byte 0 of each area, most significant key byte first.
    uint32_t crc = Crc32("KAVRIN");
    // The key is the four bytes of Crc32("KAVRIN"), most significant first, cycling every four
    // bytes. Byte 37 is code[5], and 5 mod 4 = 1 selects the second key byte. Byte 38 is
    // argData[0], where the key starts over at the top byte.
    EXPECT_EQ(static_cast<uint8_t>(bytes[32]), 1 ^ (crc >> 24));
    EXPECT_EQ(static_cast<uint8_t>(bytes[37]), 6 ^ ((crc >> 16) & 0xFF));
    EXPECT_EQ(static_cast<uint8_t>(bytes[38]), 7 ^ (crc >> 24));
    ASSERT_FALSE(ReadScriptCode(Bytes(bytes), key, out));
    EXPECT_EQ(out.code, in.code);
    EXPECT_EQ(out.argData, in.argData);
    // The script number is written as five zero-padded digits.
    EXPECT_EQ(ScriptCodeName(7), "ksbin\\kst00007.kbn");
}

TEST(LabelTableFormat, SortsByCrcTopByteAndFillsBucketStarts) {
    LabelTableFile in, out;
    // The crc is given as 0 and is filled in by SortLabels, as the check of Crc32(name) after
    // reading shows. The last field is read back as loopDepth.
    for (int i = 0; i < 40; ++i) in.labels.push_back({"L" + std::to_string(i), 0, uint32_t(i * 6), uint16_t(i % 3), 1, 2});
    ASSERT_FALSE(SortLabels(in));
    // Labels are ordered only by the top byte of their crc. Order within a bucket is not checked.
    for (size_t i = 1; i < in.labels.size(); ++i) EXPECT_LE(in.labels[i - 1].crc >> 24, in.labels[i].crc >> 24);
    for (uint32_t h = 0; h < 256; ++h) {
        // bucketStarts[h] is the index of the first label whose top crc byte is at least h. Every
        // label before it is smaller, and an empty bucket shares the next bucket's start, or the
        // label count at the end.
        uint32_t start = in.bucketStarts[h];
        for (uint32_t i = 0; i < start; ++i) EXPECT_LT(in.labels[i].crc >> 24, h);
        if (start < in.labels.size()) {
            EXPECT_GE(in.labels[start].crc >> 24, h);
        }
    }
    ASSERT_FALSE(ReadLabelTable(Bytes(WriteLabelTable(in)), out));
    ASSERT_EQ(out.labels.size(), 40u);
    EXPECT_EQ(out.bucketStarts, in.bucketStarts);
    EXPECT_EQ(out.labels[5].name, in.labels[5].name);
    EXPECT_EQ(out.labels[5].crc, Crc32(in.labels[5].name));
    EXPECT_EQ(out.labels[5].position, in.labels[5].position);
    EXPECT_EQ(out.labels[5].loopDepth, 2);

    LabelTableFile tooLong;
    tooLong.labels.push_back({std::string(256, 'a'), 0, 0, 0, 0, 0});
    // A 256-character name makes SortLabels report an error, since true means failure.
    EXPECT_TRUE(SortLabels(tooLong));
}

TEST(VariableFileFormat, RoundTripsEveryType) {
    VariableFile in, out;
    // The fourth field is the type: 1 holds an integer, 2 a real and 3 text code. Dimensions are
    // given per entry.
    in.entries.push_back({1, 0, 1000, 1, {}, -5, 0, ""});
    in.entries.push_back({2, 7, 1001, 2, {3, 4}, 0, 2.5, ""});
    in.entries.push_back({1, 0, 1002, 3, {2}, 0, 0, expr::TextCode("hi")});
    ASSERT_FALSE(ReadVariableFile(Bytes(WriteVariableFile(in)), out));
    ASSERT_EQ(out.entries.size(), 3u);
    EXPECT_EQ(out.entries[0].integerValue, -5);
    EXPECT_EQ(out.entries[1].scriptNumber, 7);
    EXPECT_EQ(out.entries[1].dimensions, (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(out.entries[1].realValue, 2.5);
    EXPECT_EQ(out.entries[2].textCode, expr::TextCode("hi"));
}

TEST(ErrorMessagesFormat, RoundTripsAndCutsAt256) {
    ErrorMessagesFile in, out;
    for (uint32_t i = 0; i < 300; ++i) in.entries.push_back({100000 + i, "format " + std::to_string(i)});
    ASSERT_FALSE(ReadErrorMessages(Bytes(WriteErrorMessages(in)), out));
    // 300 entries are written, but only the first 256 come back, numbered 100000 to 100255.
    ASSERT_EQ(out.entries.size(), 256u);
    EXPECT_EQ(out.entries[255].number, 100255u);
    EXPECT_EQ(out.entries[255].format, "format 255");
    // A file with no bytes at all is an empty table.
    EXPECT_FALSE(ReadErrorMessages({}, out));
    EXPECT_TRUE(out.entries.empty());
}

// Every proper prefix of a valid file is refused with a message; the readers never read past the end.
TEST(CompiledFormats, EveryTruncationIsRefused) {
    ScriptKey key = MakeScriptKey();
    VariableFile variables;
    // A two-by-two text array and a scalar real give the truncation loop variable-length parts to
    // cut through.
    variables.entries.push_back({1, 0, 1000, 3, {2, 2}, 0, 0, expr::TextCode("abc")});
    variables.entries.push_back({1, 0, 1001, 2, {}, 0, 1.5, ""});
    LabelTableFile labels;
    labels.labels = {{"START", 0, 0, 0, 0, 0}, {"X", 0, 6, 0, 0, 0}};
    SortLabels(labels);
    ScriptListFile list;
    list.entries = {{0, "a.kss", {}}};
    ScriptCodeFile code;
    code.code = {1, 2, 3};
    code.argData = {4};
    ErrorMessagesFile messages;
    messages.entries = {{1, "x"}};

    struct Case {
        const char* name;
        std::string bytes;
        std::function<FormatError(std::span<const uint8_t>)> read;
        size_t smallestAccepted;  // a prefix this long or longer may be accepted
    };
    std::vector<Case> cases = {
        {"ksc", WriteCommandTable(SampleCommands()),
         [](auto b) { CommandTableFile f; return ReadCommandTable(b, f); }, SIZE_MAX},
        {"kst", WriteScriptSummary({}), [](auto b) { ScriptSummaryFile f; return ReadScriptSummary(b, f); }, SIZE_MAX},
        {"kst_list", WriteScriptList(list), [](auto b) { ScriptListFile f; return ReadScriptList(b, f); }, SIZE_MAX},
        {"code", WriteScriptCode(code, key), [key](auto b) { ScriptCodeFile f; return ReadScriptCode(b, key, f); },
         SIZE_MAX},
        {"ksl", WriteLabelTable(labels), [](auto b) { LabelTableFile f; return ReadLabelTable(b, f); }, SIZE_MAX},
        {"ksv", WriteVariableFile(variables), [](auto b) { VariableFile f; return ReadVariableFile(b, f); }, SIZE_MAX},
        {"kse", WriteErrorMessages(messages), [](auto b) { ErrorMessagesFile f; return ReadErrorMessages(b, f); },
         SIZE_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.read(Bytes(c.bytes)));
        // The kse prefix of zero bytes is skipped, because an empty error-message file is a valid
        // empty table.
        for (size_t n = c.name == std::string("kse") ? 1 : 0; n < c.bytes.size(); ++n) {
            // Each prefix is copied into its own buffer so that a read past it is caught by the sanitizers.
            std::vector<uint8_t> prefix(c.bytes.begin(), c.bytes.begin() + n);
            // The vector converts to the span the reader takes.
            EXPECT_TRUE(c.read(prefix)) << "prefix of " << n << " bytes was accepted";
        }
    }
}

TEST(CompiledFormats, InconsistentCountsAreRefused) {
    struct Case {
        const char* name;
        std::function<FormatError()> read;
    };
    // Each case starts with four text bytes, version 287 and a count, then supplies far fewer
    // bytes than that count would need.
    auto header = [](uint32_t count) {
        ByteWriter w;
        w.Text("SIGN");
        w.U32(287);
        w.U32(count);
        return w;
    };
    std::vector<Case> cases = {
        {"huge command count", [&] { auto w = header(0xFFFFFFFF); w.U32(0); CommandTableFile f; return ReadCommandTable(Bytes(w.Buffer()), f); }},
        {"huge script count", [&] { auto w = header(0x10000000); ScriptListFile f; return ReadScriptList(Bytes(w.Buffer()), f); }},
        {"name longer than the file", [&] { auto w = header(1); w.U32(0); w.U32(0xFFFFFFF0); w.Zeros(16); ScriptListFile f; return ReadScriptList(Bytes(w.Buffer()), f); }},
        {"code areas beyond the file", [&] { auto w = header(0xFFFFFFFF); w.U32(8); w.Zeros(16 + 8); ScriptCodeFile f; return ReadScriptCode(Bytes(w.Buffer()), MakeScriptKey(), f); }},
        {"huge label count", [&] { auto w = header(0x7FFFFFFF); w.Zeros(1024); LabelTableFile f; return ReadLabelTable(Bytes(w.Buffer()), f); }},
        {"nine dimensions", [&] {
             ByteWriter w; w.Text("SIGN"); w.U32(287); w.U16(1);
             // The layout is a byte, script number, variable number, type, dimension count, the
             // dimensions and an 8-byte value. Nine dimensions are expected to be refused.
             w.U8(1); w.U16(0); w.U16(1000); w.U8(1); w.U8(9); for (int i = 0; i < 9; ++i) w.I32(1); w.I64(0);
             VariableFile f; return ReadVariableFile(Bytes(w.Buffer()), f); }},
        {"unknown variable type", [&] {
             ByteWriter w; w.Text("SIGN"); w.U32(287); w.U16(1);
             // Types 1 to 3 are the ones round-tripped above, and type 4 is expected to be
             // refused.
             w.U8(1); w.U16(0); w.U16(1000); w.U8(4); w.U8(0); w.I64(0);
             VariableFile f; return ReadVariableFile(Bytes(w.Buffer()), f); }},
        {"message without terminator", [&] { auto w = header(1); w.U32(0); w.U32(5); w.Text("abc"); ErrorMessagesFile f; return ReadErrorMessages(Bytes(w.Buffer()), f); }},
    };
    // Every case must return an error, since true means refused.
    for (const Case& c : cases) EXPECT_TRUE(c.read()) << c.name;
}

TEST(LabelTableFormat, BucketStartsBeyondTheTableAreCut) {
    LabelTableFile in, out;
    in.labels = {{"A", 0, 0, 0, 0, 0}};
    SortLabels(in);
    // After sorting, every bucket start is overwritten with a value past the single label.
    in.bucketStarts.fill(0xFFFFFFFF);
    ASSERT_FALSE(ReadLabelTable(Bytes(WriteLabelTable(in)), out));
    // The reader cuts each start down to the label count, 1.
    for (uint32_t start : out.bucketStarts) EXPECT_EQ(start, 1u);
}

TEST(SystemVariableCatalogue, IsSortedAndCoversTheKeyRanges) {
    auto all = SystemVariables();
    // Strictly increasing numbers mean the catalogue is sorted and has no duplicate numbers.
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].number, all[i].number);
    struct Expect {
        uint16_t number;
        uint8_t type;
        std::vector<int32_t> dims;
    };
    // The sampled numbers and their expected types and dimensions span the ranges. Numbers 8 and
    // 999 have no entry.
    for (const Expect& e : std::vector<Expect>{{0, 1, {16}}, {10, 2, {}}, {12, 3, {9}}, {63, 3, {256}}, {78, 1, {1024}},
                                               {81, 1, {}}, {209, 1, {}}, {214, 1, {512}}, {481, 1, {512}}}) {
        const SystemVariableInfo* info = FindSystemVariable(e.number);
        ASSERT_NE(info, nullptr) << e.number;
        EXPECT_EQ(info->type, e.type) << e.number;
        EXPECT_EQ(info->dimensions, e.dims) << e.number;
    }
    EXPECT_EQ(FindSystemVariable(8), nullptr);
    EXPECT_EQ(FindSystemVariable(999), nullptr);
    EXPECT_EQ(FindSystemVariable(209)->name, "key128");
}

}  // namespace
}  // namespace kavrin::formats
