// STRING, VARINFO and MATH, each case one instruction run through the scheduler.
#include "script/string_commands.h"

#include <cmath>
#include <random>

#include "language_fixture.h"
#include "script/width_forms.h"

namespace kavrin {
namespace {

using expr::ExpressionBuilder;
using expr::IntegerCode;
using expr::TextCode;

// The variables are text, output (starting "old"), integer (-99), real (-99.0) and a 3×4 integer
// grid. The start values make an untouched destination visible after an error.
constexpr uint16_t kText = 1006, kOut = 1007, kInt = 1008, kReal = 1009, kGrid = 1010;

class StringCommandsTest : public test::LanguageTest {
protected:
    void SetUp() override {
        LanguageTest::SetUp();
        title.Declare(kText, 3, {}, 0, 0, "");
        title.Declare(kOut, 3, {}, 0, 0, "old");
        title.Declare(kInt, 1, {}, -99);
        title.Declare(kReal, 2, {}, 0, -99.0);
        title.Declare(kGrid, 1, {3, 4}, 0);
    }
    // Var refers to a whole variable. Flag sets an argument id to 1, which is how a mode or
    // function is chosen.
    static std::string Var(uint16_t n) { return ExpressionBuilder().Variable(n).Take(); }
    static Argument Flag(uint8_t id) { return {id, IntegerCode(1)}; }
    // Runs one command in a fresh engine with the source text set; returns the error reported, or 0.
    int32_t RunOne(uint8_t command, std::vector<Argument> args, const std::string& text = "") {
        // A fresh engine and rebuilt script mean every call starts from the declared values. The
        // text is set after StartSystemThread but before the passes run, so the instruction sees
        // it.
        engine = test::MakeHeadlessEngine();
        reports = 0;
        title.scripts[0] = {};
        Add(command, std::move(args));
        Stop();
        title.Install(*engine);
        EXPECT_EQ(LoadScriptFiles(*engine), 0);
        EXPECT_EQ(StartSystemThread(*engine), 0);
        SetString(*engine, kText, 0, text);
        test::RunPasses(*engine);
        return TakeError();
    }
    std::string Text(uint16_t n) { return FindVariable(*engine, n)->strings[0]; }
    int64_t Integer(uint16_t n) { return FindVariable(*engine, n)->integers[0]; }
    double Real(uint16_t n) { return FindVariable(*engine, n)->reals[0]; }
};

TEST_F(StringCommandsTest, ConvertBetweenTextAndNumbers) {
    struct Case {
        std::string text;
        uint16_t destination;
        int32_t error;
        double expected;
    };
    // Flag 6 converts text to a number. "12.5" gives 12 as an integer and 12.5 as a real, "42abc"
    // gives 42 and empty text gives 0. "-3" and "1,5" fail and leave -99.
    for (const Case& c : std::vector<Case>{{"12.5", kInt, 0, 12}, {"12.5", kReal, 0, 12.5}, {"-3", kInt, 108210, -99},
                                           {"", kInt, 0, 0}, {"42abc", kInt, 0, 42}, {"1,5", kReal, 108210, -99},
                                           {"\x82\x50", kInt, 108210, -99}, {"7", kReal, 0, 7}}) {
        EXPECT_EQ(RunOne(77, {{0, Var(kText)}, {1, Var(c.destination)}, Flag(6)}, c.text), c.error) << c.text;
        const double got = c.destination == kInt ? static_cast<double>(Integer(kInt)) : Real(kReal);
        EXPECT_EQ(got, c.expected) << c.text;
    }
    // A number written as text: an integer gives "-99" and a real gives six decimals. Integer to
    // real or text to text fails with 108200.
    EXPECT_EQ(RunOne(77, {{0, Var(kInt)}, {1, Var(kOut)}, Flag(6)}), 0);
    EXPECT_EQ(Text(kOut), "-99");
    EXPECT_EQ(RunOne(77, {{0, Var(kReal)}, {1, Var(kOut)}, Flag(6)}), 0);
    EXPECT_EQ(Text(kOut), "-99.000000");
    EXPECT_EQ(RunOne(77, {{0, Var(kInt)}, {1, Var(kReal)}, Flag(6)}), 108200);
    EXPECT_EQ(RunOne(77, {{0, Var(kText)}, {1, Var(kOut)}, Flag(6)}), 108200);
}

TEST_F(StringCommandsTest, SubstringAndDelete) {
    struct Case {
        uint8_t mode;
        std::string text;
        int64_t start;
        int64_t count;
        int32_t error;
        std::string expected;
    };
    const std::string kana = "\x82\xa0\x82\xa2\x82\xa4";
    // Mode 3 takes a piece by 1-based start and count. "abcde", 2, 3 gives "bcd", and a start of 0
    // acts like 1. Mode 2 deletes instead: 2, 2 gives "ade". A two-byte character counts as one.
    // Errors leave "old".
    for (const Case& c : std::vector<Case>{
             {3, "abcde", 2, 3, 0, "bcd"},         {3, "abcde", 6, 1, 120010, "old"}, {3, "abcde", 4, 3, 120020, "old"},
             {3, kana, 2, 2, 0, kana.substr(2)},   {3, "abcde", 0, 2, 0, "ab"},       {3, "abcde", -4, 0, 0, ""},
             {3, "", 1, 0, 120010, "old"},         {2, "abcde", 2, 2, 0, "ade"},      {2, "abcde", 9, 1, 120110, "old"},
             {2, "abcde", 5, 2, 120120, "old"},    {2, kana, 1, 1, 0, kana.substr(2)},
         }) {
        EXPECT_EQ(RunOne(77, {{0, Var(kText)}, {1, Var(kOut)}, Flag(c.mode), {4, IntegerCode(c.start)}, {5, IntegerCode(c.count)}},
                         c.text),
                  c.error)
            << int(c.mode) << " " << c.text << " " << c.start;
        EXPECT_EQ(Text(kOut), c.expected) << int(c.mode) << " " << c.text << " " << c.start;
    }
    // Without a destination the piece goes back into the source.
    EXPECT_EQ(RunOne(77, {{0, Var(kText)}, Flag(3), {4, IntegerCode(2)}, {5, IntegerCode(2)}}, "abcd"), 0);
    EXPECT_EQ(Text(kText), "bc");
    // A source or destination that is not text fails with 108220.
    EXPECT_EQ(RunOne(77, {{0, Var(kInt)}, {1, Var(kOut)}, Flag(3)}), 108220);
    EXPECT_EQ(RunOne(77, {{0, Var(kText)}, {1, Var(kInt)}, Flag(2)}, "ab"), 108220);
}

TEST_F(StringCommandsTest, WidthAndCase) {
    // "A1 ~ｱﾞ" and back; the second byte 0x61 of a two-byte character is no letter.
    EXPECT_EQ(RunOne(77, {{0, Var(kText)}, {1, Var(kOut)}, Flag(9)}, "A1 ~\xb1\xde\x82\xa0"), 0);
    EXPECT_EQ(Text(kOut), "\x82\x60\x82\x50\x81\x40\x81\x50\x83\x41\x81\x4a\x82\xa0");
    EXPECT_EQ(RunOne(77, {{0, Var(kText)}, {1, Var(kOut)}, Flag(10)}, "\x82\x60\x82\x50\x81\x40\x83\x41\x83\x4b\x82\xa0"), 0);
    EXPECT_EQ(Text(kOut), "A1 \xb1\x83\x4b\x82\xa0");
    EXPECT_EQ(RunOne(77, {{0, Var(kText)}, {1, Var(kOut)}, Flag(7)}, "ab\x83\x61z"), 0);
    EXPECT_EQ(Text(kOut), "AB\x83\x61Z");
    EXPECT_EQ(RunOne(77, {{0, Var(kText)}, {1, Var(kOut)}, Flag(8)}, "AB\x83\x41Z"), 0);
    EXPECT_EQ(Text(kOut), "ab\x83\x41z");
    // The full-width result stops before 4096 bytes, at a whole character.
    EXPECT_EQ(RunOne(77, {{0, Var(kText)}, {1, Var(kOut)}, Flag(9)}, std::string(3000, 'a')), 0);
    // Each 'a' becomes two bytes, so 2047 characters fill 4094 bytes.
    EXPECT_EQ(Text(kOut).size(), 4094u);
    EXPECT_EQ(RunOne(77, {{0, Var(kInt)}, {1, Var(kOut)}, Flag(7)}), 108220);
    // Every single-byte form goes to a two-byte character and back.
    for (int c = 0; c < 256; ++c) {
        // FullWidthForm is nonzero exactly for 0x20 to 0x7E and 0xA1 to 0xDF, and HalfWidthForm
        // inverts it.
        const uint16_t form = FullWidthForm(static_cast<uint8_t>(c));
        EXPECT_EQ(form != 0, (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF)) << c;
        if (form) {
            EXPECT_EQ(HalfWidthForm(form), c) << c;
        }
    }
}

TEST_F(StringCommandsTest, VarInfo) {
    struct Case {
        uint16_t source;
        uint8_t query;
        std::string text;
        int64_t expected;
        int32_t error;
    };
    // Query 2 gives the variable's type number: 1 for kGrid and 2 for kReal. Query 4 gives the
    // dimension count 2, queries 5 and 6 give the sizes 3 and 4, and query 7 gives 0. Query 3
    // gives the byte length and query 13 the character count, so "a", a two-byte character and "b"
    // give 3.
    for (const Case& c : std::vector<Case>{{kGrid, 2, "", 1, 0},      {kReal, 2, "", 2, 0},   {kGrid, 4, "", 2, 0},
                                           {kGrid, 5, "", 3, 0},      {kGrid, 6, "", 4, 0},   {kGrid, 7, "", 0, 0},
                                           {kGrid, 12, "", 0, 0},     {kText, 3, "a", 1, 0},  {kText, 3, "\x82\xa0", 2, 0},
                                           {kText, 3, "", -99, 101450}, {kText, 13, "a\x82\xa0" "b", 3, 0},
                                           {kInt, 13, "", -99, 108220}}) {
        EXPECT_EQ(RunOne(78, {{0, Var(c.source)}, {1, Var(kInt)}, Flag(c.query)}, c.text), c.error)
            << c.source << " " << int(c.query);
        EXPECT_EQ(Integer(kInt), c.expected) << c.source << " " << int(c.query);
    }
}

TEST_F(StringCommandsTest, MathFunctions) {
    struct Case {
        uint8_t function;
        double x;
        double y;
        double expected;
    };
    const double pi = 3.141592653589793;
    // Argument 1 is x and argument 2 is y. For example, 14 takes 16 to 4 and 19 takes 2 and 10 to
    // 1024.
    for (const Case& c : std::vector<Case>{{4, pi / 2, 0, 1},      {7, 0, 0, 1},         {10, 0, 0, 0},
                                           {5, 1, 0, pi / 2},      {8, 1, 0, 0},         {6, 0, 0, 0},
                                           {9, 0, 0, 1},           {13, 0, 0, 0},        {11, 1, 0, pi / 4},
                                           {12, 1, 0, pi / 2},     {14, 16, 0, 4},       {16, 0, 0, 1},
                                           {17, 1, 0, 0},          {18, 1000, 0, 3},     {19, 2, 10, 1024},
                                           {15, -2.5, 0, 2.5}}) {
        EXPECT_EQ(RunOne(42, {{0, Var(kReal)}, {1, expr::RealCode(c.x), 2}, {2, expr::RealCode(c.y), 2}, Flag(c.function)}),
                  0);
        EXPECT_NEAR(Real(kReal), c.expected, 1e-12) << int(c.function);
    }
    // The first function in the fixed order wins: cos (7) comes before tan (10) and asin (5).
    RunOne(42, {{0, Var(kReal)}, {1, expr::RealCode(0), 2}, Flag(5), Flag(10), Flag(7)});
    EXPECT_EQ(Real(kReal), 1.0);
    // Integer outputs take the truncated value; an integer operand of abs is read as an integer.
    RunOne(42, {{0, Var(kInt)}, {1, IntegerCode(-7)}, Flag(15)});
    EXPECT_EQ(Integer(kInt), 7);
    RunOne(42, {{0, Var(kInt)}, {1, expr::RealCode(10), 2}, Flag(14)});
    EXPECT_EQ(Integer(kInt), 3);
    RunOne(42, {{0, Var(kReal)}, {1, expr::RealCode(-1), 2}, Flag(14)});
    EXPECT_TRUE(std::isnan(Real(kReal)));
    EXPECT_EQ(RunOne(42, {{0, Var(kInt)}, {3, TextCode("123456789")}, Flag(21)}), 0);
    // The value is above 2^31 and stays positive in the 64-bit integer.
    EXPECT_EQ(Integer(kInt), 3421780262);
}

TEST_F(StringCommandsTest, RandomIntegersStayInRangeAndRepeatInHeadlessRuns) {
    // Each draw uses a fresh engine, so a headless run repeats its sequence. Flag 20 gives values
    // between 1 and 10, and cell i goes to row i / 4, column i % 4; i = 5 lands at [1][1].
    auto draw = [&]() {
        std::vector<int64_t> values;
        title.scripts[0] = {};
        engine = test::MakeHeadlessEngine();
        for (int i = 0; i < 40; ++i) {
            Add(42, {{0, ExpressionBuilder().Indexed(kGrid).Integer(i / 4).Integer(i % 4).CloseIndex().Take()},
                     {1, IntegerCode(10)}, {2, IntegerCode(1)}, Flag(20)});
            // The loop stops after i = 11, once all 12 grid cells have an instruction.
            if (i == 11) break;
        }
        Stop();
        Run();
        values = FindVariable(*engine, kGrid)->integers;
        return values;
    };
    const std::vector<int64_t> first = draw();
    for (int64_t v : first) {
        EXPECT_GE(v, 1);
        EXPECT_LE(v, 10);
    }
    EXPECT_EQ(draw(), first);
    // The generator is the standard MT19937.
    std::mt19937 standard(5489);
    // This only checks the library engine at its 10000th draw; the grid values are not compared
    // with it.
    standard.discard(9999);
    EXPECT_EQ(standard(), 4123659995u);
}

}  // namespace
}  // namespace kavrin
