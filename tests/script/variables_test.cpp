// The variable table: creation limits, typed stores, string growth, conversions.
#include "script/variables.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/test_engine.h"

namespace kavrin {
namespace {

// Each test gets a headless engine whose variable table was created with 1100 as its argument, so
// numbers 0 to 1100 exist.
class VariablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::MakeHeadlessEngine();
        ASSERT_EQ(CreateVariableTable(*engine, 1100), 0);
    }
    // Writes the shape straight into the entry, zeroing unused slots, for the next Create call to
    // read; an empty vector gives dimensionCount 0.
    void Dims(int32_t number, std::vector<int32_t> dims) {
        Variable* v = FindVariable(*engine, number);
        v->dimensionCount = static_cast<int8_t>(dims.size());
        v->dimensions.fill(0);
        for (size_t i = 0; i < dims.size(); ++i) v->dimensions[i] = dims[i];
    }
    // Returns the last error number only if the report count grew since the previous call, so each
    // error is seen once and 0 means none new.
    int32_t TakeError() {
        int32_t number = engine->errors.reportCount > reports ? engine->errors.lastNumber : 0;
        reports = engine->errors.reportCount;
        return number;
    }
    std::unique_ptr<Engine> engine;
    // The reportCount seen at the previous TakeError call.
    int reports = 0;
};

TEST_F(VariablesTest, TableHoldsSystemNumbersAndCatalogueTypes) {
    // Numbers 0 through 1100 inclusive make 1101 entries; 1101 and -1 lie outside and give null.
    EXPECT_EQ(engine->variables.entries.size(), 1101u);
    EXPECT_EQ(FindVariable(*engine, 1101), nullptr);
    EXPECT_EQ(FindVariable(*engine, -1), nullptr);
    EXPECT_EQ(FindVariable(*engine, 63)->type, kTypeString);
    EXPECT_EQ(FindVariable(*engine, 10)->type, kTypeReal);
    EXPECT_EQ(FindVariable(*engine, 0)->dimensions[0], 16);
    // A small summary still leaves room for every system number.
    auto small = test::MakeHeadlessEngine();
    ASSERT_EQ(CreateVariableTable(*small, 3), 0);
    // With 3 as the argument the table still spans 0 to 999, the system range.
    EXPECT_EQ(small->variables.entries.size(), 1000u);
}

TEST_F(VariablesTest, ElementCountLimits) {
    struct Case {
        std::vector<int32_t> dims;
        int result;
        int32_t error;
        int64_t count;
    };
    // 2000 × 2000 = 4,000,000 is the largest count accepted; 2001 × 2000 gives 101100, and any
    // zero or negative dimension, even in the middle, gives 101110; eight dimensions of 65536
    // multiply to 2^128, past any 64-bit count, and still give 101100, and no dimensions give a
    // scalar of count 1.
    std::vector<Case> cases = {
        {{}, 0, 0, 1},
        {{2000, 2000}, 0, 0, 4000000},
        {{2001, 2000}, -1, 101100, 0},
        {{0}, -1, 101110, 0},
        {{-3}, -1, 101110, 0},
        {{3, -1, 5}, -1, 101110, 0},
        {{65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536}, -1, 101100, 0},
        {{2, 3, 4}, 0, 0, 24},
    };
    for (const Case& c : cases) {
        Dims(1000, c.dims);
        // The dimension count in the message tells which case failed.
        EXPECT_EQ(CreateInteger(*engine, 1000, 5), c.result) << c.dims.size();
        EXPECT_EQ(TakeError(), c.error) << c.dims.size();
        if (c.result == 0) {
            EXPECT_EQ(FindVariable(*engine, 1000)->elementCount, c.count);
            // Checking the last element shows the fill reached the whole array.
            EXPECT_EQ(FindVariable(*engine, 1000)->integers.back(), 5);
        }
    }
}

TEST_F(VariablesTest, TypedStores) {
    Dims(1000, {2});
    Dims(1001, {2});
    Dims(1002, {2});
    ASSERT_EQ(CreateInteger(*engine, 1000, 0), 0);
    ASSERT_EQ(CreateReal(*engine, 1001, 0), 0);
    ASSERT_EQ(CreateString(*engine, 1002, "x"), 0);
    // A real stored into an integer variable truncates toward zero: -2.9 becomes -2.
    EXPECT_EQ(SetReal(*engine, 1000, 1, -2.9), 0);
    EXPECT_EQ(FindVariable(*engine, 1000)->integers[1], -2);
    EXPECT_EQ(SetInteger(*engine, 1001, 0, 7), 0);
    EXPECT_EQ(FindVariable(*engine, 1001)->reals[0], 7.0);
    // The variable's type picks which value is stored: the integer variable keeps 0xFFFFFFFF
    // widened, not -1, while the real variable 1001 below takes -1.5.
    EXPECT_EQ(SetSmallNumber(*engine, 1000, 0, 0xFFFFFFFFu, -1.0), 0);
    EXPECT_EQ(FindVariable(*engine, 1000)->integers[0], 0xFFFFFFFFll);
    EXPECT_EQ(SetSmallNumber(*engine, 1001, 1, 3, -1.5), 0);
    EXPECT_EQ(FindVariable(*engine, 1001)->reals[1], -1.5);
    EXPECT_EQ(TakeError(), 0);
    // Wrong types report 101140.
    EXPECT_EQ(SetInteger(*engine, 1002, 0, 1), -1);
    EXPECT_EQ(TakeError(), 101140);
    EXPECT_EQ(SetReal(*engine, 1002, 0, 1), -1);
    EXPECT_EQ(TakeError(), 101140);
    EXPECT_EQ(SetString(*engine, 1000, 0, "a"), -1);
    EXPECT_EQ(TakeError(), 101140);
    // Offsets outside are silent failures.
    EXPECT_EQ(SetInteger(*engine, 1000, 2, 1), -1);
    EXPECT_EQ(SetReal(*engine, 1001, -1, 1), -1);
    EXPECT_EQ(SetString(*engine, 1002, 2, "a"), -1);
    EXPECT_TRUE(ElementOutOfRange(*engine, 1000, 2));
    EXPECT_FALSE(ElementOutOfRange(*engine, 1000, 1));
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(VariablesTest, StringElements) {
    Dims(1000, {2});
    ASSERT_EQ(CreateString(*engine, 1000, "abc"), 0);
    // An element grows for a longer text and shrinks for a shorter one, while element 1 keeps its
    // "abc" fill.
    EXPECT_EQ(SetString(*engine, 1000, 0, "0123456789"), 0);
    std::string text;
    ASSERT_TRUE(GetString(*engine, 1000, 0, text));
    EXPECT_EQ(text, "0123456789");
    EXPECT_EQ(SetString(*engine, 1000, 0, "ab"), 0);
    ASSERT_TRUE(GetString(*engine, 1000, 0, text));
    EXPECT_EQ(text, "ab");
    ASSERT_TRUE(GetString(*engine, 1000, 1, text));
    EXPECT_EQ(text, "abc");
    EXPECT_FALSE(GetString(*engine, 1000, 2, text));
    // A text beyond the 16-bit capacity is cut, without splitting a two-byte character.
    std::string huge(kMaxStringElement - 1, 'a');
    huge += "\x82\xa0";
    EXPECT_EQ(SetString(*engine, 1000, 1, huge), 0);
    ASSERT_TRUE(GetString(*engine, 1000, 1, text));
    EXPECT_EQ(text.size(), kMaxStringElement - 1);
    // System string variables read from engine state.
    ASSERT_TRUE(GetString(*engine, 63, 66, text));
    EXPECT_EQ(text, "B");
}

TEST_F(VariablesTest, RecreatingChangesTheType) {
    Dims(1000, {3});
    ASSERT_EQ(CreateString(*engine, 1000, "t"), 0);
    // Recreating with a new shape and type releases the strings, so GetString fails on what is now
    // a real variable.
    Dims(1000, {2, 2});
    ASSERT_EQ(CreateReal(*engine, 1000, 1.5), 0);
    const Variable* v = FindVariable(*engine, 1000);
    EXPECT_EQ(v->type, kTypeReal);
    EXPECT_EQ(v->elementCount, 4);
    EXPECT_TRUE(v->strings.empty());
    std::string text;
    EXPECT_FALSE(GetString(*engine, 1000, 0, text));
}

TEST(Conversions, TextsAndTruncation) {
    // INT64_MIN prints in full.
    EXPECT_EQ(IntegerText(-9223372036854775807ll - 1), "-9223372036854775808");
    // Reals print with six decimals: 1/3 gives 0.333333.
    EXPECT_EQ(RealText(1.0 / 3.0), "0.333333");
    EXPECT_EQ(RealText(-2.5), "-2.500000");
    struct Parse {
        const char* text;
        int64_t integer;
        double real;
    };
    // Leading whitespace is skipped and one sign is taken; "- 5" gives 0 because a space follows
    // the sign, and ParseInteger stops at the '.' of "2.5e1x" (2) while ParseReal reads the
    // exponent (25).
    for (const Parse& p : std::vector<Parse>{{"  -12abc", -12, -12}, {"abc", 0, 0}, {"+7", 7, 7}, {"2.5e1x", 2, 25},
                                             {"\t\n42", 42, 42}, {"", 0, 0}, {"- 5", 0, 0}}) {
        EXPECT_EQ(ParseInteger(p.text), p.integer) << p.text;
        EXPECT_DOUBLE_EQ(ParseReal(p.text), p.real) << p.text;
    }
    // Truncation goes toward zero; NaN and values beyond the 64-bit range give INT64_MIN, and
    // -2^63 itself is exact and maps there too.
    EXPECT_EQ(TruncateToInteger(2.9), 2);
    EXPECT_EQ(TruncateToInteger(-2.9), -2);
    EXPECT_EQ(TruncateToInteger(std::nan("")), INT64_MIN);
    EXPECT_EQ(TruncateToInteger(1e300), INT64_MIN);
    EXPECT_EQ(TruncateToInteger(-1e300), INT64_MIN);
    EXPECT_EQ(TruncateToInteger(-9223372036854775808.0), INT64_MIN);
}

}  // namespace
}  // namespace kavrin
