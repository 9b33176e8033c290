// ExpressionCode builders: record layout, integer widths, text literals and argument records.
#include "formats/expression_code.h"

#include <gtest/gtest.h>

namespace kavrin::expr {
namespace {

// Each integer code is an operator byte, a two-byte little-endian payload length and the payload,
// so the expected size is 3 plus the width: 5 and -128 take one byte (4), 300 two (5), -70000 four
// (7) and 2^40 eight (11).
TEST(ExpressionBuilder, IntegersUseTheSmallestWidth) {
    struct Case {
        int64_t value;
        uint8_t op;
        size_t size;
    };
    for (const Case& c : std::vector<Case>{{5, kInt8, 4}, {-128, kInt8, 4}, {300, kInt16, 5}, {-70000, kInt32, 7},
                                           {int64_t(1) << 40, kInt64, 11}}) {
        std::string code = IntegerCode(c.value);
        ASSERT_EQ(code.size(), c.size) << c.value;
        EXPECT_EQ(static_cast<uint8_t>(code[0]), c.op) << c.value;
        EXPECT_EQ(static_cast<uint8_t>(code[1]) | static_cast<uint8_t>(code[2]) << 8, c.size - 3);
    }
}

TEST(ExpressionBuilder, TextLiteralsEscapeAndPickAFreeDelimiter) {
    // Operator 'M' and length 11, then the text in double quotes, with backslash, newline and tab
    // each written as a two-byte escape: 1+1+2+1+2+1+2+1 = 11 bytes of payload.
    EXPECT_EQ(TextCode("a\\b\nc\t"), std::string("M\x0b\x00\"a\\\\b\\nc\\t\"", 14));
    std::string quoted = TextCode("say \"hi\"");
    EXPECT_EQ(quoted[3], '\'');
    // A two-byte character whose second byte is the usual delimiter does not block it.
    std::string dbcs = TextCode("\x82\"");
    EXPECT_EQ(dbcs.substr(3), "\"\x82\"\"");
    // A text that uses every delimiter becomes joined pieces.
    std::string all;
    for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
    std::string joined = TextCode(all);
    EXPECT_EQ(static_cast<uint8_t>(joined.back()), 0);
    EXPECT_EQ(joined[joined.size() - 3], '+');
}

TEST(ArgumentRecord, EncodesTwelveLittleEndianBytes) {
    ArgumentRecord r{3, 0, 2, 5, 0x01020304, 0x0A0B0C0D};
    auto bytes = EncodeArgumentRecord(r);
    EXPECT_EQ(bytes, (std::array<uint8_t, 12>{3, 0, 2, 5, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A}));
    ArgumentRecord back = DecodeArgumentRecord(bytes);
    EXPECT_EQ(back.id, 3);
    EXPECT_EQ(back.operatorCode, 5);
    EXPECT_EQ(back.length, 0x01020304u);
    EXPECT_EQ(back.offset, 0x0A0B0C0Du);
}

// Add returns the instruction's offset in code. With two arguments it takes a 6-byte head plus two
// 12-byte records, so the message wait starts at 30, and its 10 bytes bring the code to 40.
TEST(CodeBuilder, LaysOutInstructionsAndArguments) {
    CodeBuilder b;
    std::vector<CodeBuilder::Argument> args = {{0, IntegerCode(1)}, {2, TextCode("x"), kArgRealText, 1}};
    EXPECT_EQ(b.Add(35, args, 12), 0u);
    EXPECT_EQ(b.AddMessageWait(9), 30u);
    EXPECT_EQ(b.code.size(), 40u);
    EXPECT_EQ(static_cast<uint8_t>(b.code[0]), 35);
    EXPECT_EQ(b.code[1], 2);
    EXPECT_EQ(b.code[2], 12);
    // The second argument record starts at 6 + 12. Its offset is 4 because the first argument, a
    // one-byte integer code, fills the first 4 bytes of argData.
    auto second = DecodeArgumentRecord({reinterpret_cast<const uint8_t*>(b.code.data()) + 18, 12});
    EXPECT_EQ(second.id, 2);
    EXPECT_EQ(second.valueType, kArgRealText);
    EXPECT_EQ(second.offset, 4u);
    EXPECT_EQ(b.argData.substr(second.offset, second.length), TextCode("x"));
}

}  // namespace
}  // namespace kavrin::expr
