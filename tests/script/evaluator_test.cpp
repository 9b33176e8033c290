// The expression evaluator: arithmetic in both lanes, texts, variables and indices, reference mode,
// the variables-disabled table, and every limit (stack, StringSlots, texts, index levels).
#include "script/evaluator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "formats/expression_code.h"
#include "support/test_engine.h"

namespace kavrin {
namespace {

using expr::ExpressionBuilder;

// Each test gets a fresh headless engine with a script variable table created by
// CreateVariableTable. Code strings from ExpressionBuilder go through thin wrappers around the
// evaluator entry points. Reports are read back through TakeError.
class EvaluatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::MakeHeadlessEngine();
        // A failed table creation stops the test here, because later tests call FindVariable on
        // numbers such as 1000 and write through the pointer it returns.
        ASSERT_EQ(CreateVariableTable(*engine, 1100), 0);
    }
    static const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
    static uint32_t Size(const std::string& s) { return static_cast<uint32_t>(s.size()); }
    // Int, Real and Text pick the integer, real or text entry point for the same bytes, so one
    // builder string can be checked in more than one lane.
    int64_t Int(const std::string& code) { return EvalInteger(*engine, Bytes(code), Size(code)); }
    double Real(const std::string& code) { return EvalReal(*engine, Bytes(code), Size(code)); }
    // Mode 3 goes to EvalString and any other mode to EvalStringReal. The buffer starts as
    // "untouched", so an evaluation that writes nothing shows up as that text instead of an empty
    // string.
    std::string Text(const std::string& code, int mode = 3) {
        std::string out = "untouched";
        if (mode == 3) EvalString(*engine, Bytes(code), Size(code), out);
        else EvalStringReal(*engine, Bytes(code), Size(code), out);
        return out;
    }
    // The number of the last report, 0 when nothing was reported since the last call.
    int32_t TakeError() {
        // The test compares reportCount with the count saved at the previous call instead of
        // comparing numbers, so a repeat of the same report number still counts as new. Saving the
        // count makes every call see only the reports made since the one before.
        int32_t number = engine->errors.reportCount > reports ? engine->errors.lastNumber : 0;
        reports = engine->errors.reportCount;
        return number;
    }
    // The dimension count and sizes are written into the table entry before the typed Create call.
    // The type picks CreateInteger or CreateReal, and any other type makes a string.
    void MakeVariable(int32_t number, uint8_t type, std::vector<int32_t> dims) {
        Variable* v = FindVariable(*engine, number);
        v->dimensionCount = static_cast<int8_t>(dims.size());
        for (size_t i = 0; i < dims.size(); ++i) v->dimensions[i] = dims[i];
        int result = type == kTypeInteger ? CreateInteger(*engine, number, 0)
                     : type == kTypeReal  ? CreateReal(*engine, number, 0)
                                          : CreateString(*engine, number, "");
        // A fatal assertion inside a void helper only leaves the helper, so the calling test keeps
        // running after a failed creation.
        ASSERT_EQ(result, 0);
    }

    std::unique_ptr<Engine> engine;
    int reports = 0;
};

// Each case chains from an empty builder, so no case can inherit bytes from another.
ExpressionBuilder E() { return ExpressionBuilder(); }

// In the integer lane, division truncates toward zero and the remainder takes the dividend's sign.
// A zero divisor gives 0 without a report, and overflow wraps in two's complement, as the min and
// max cases show.
TEST_F(EvaluatorTest, IntegerArithmetic) {
    struct Case {
        const char* name;
        std::string code;
        int64_t expected;
    };
    const int64_t kMin = INT64_MIN, kMax = INT64_MAX;
    // Reals are truncated toward zero on entry: 2.9 gives 2 and -2.9 gives -2. A, O and ^ work bit
    // by bit: 12 = 1100b and 10 = 1010b give 1000b = 8, 1110b = 14 and 0110b = 6. The '&' and '|'
    // cases yield only 0 or 1. The B W I L case mixes literal widths: -100 - 30000 - 2000000000 -
    // 5 = -2000030105.
    std::vector<Case> cases = {
        {"7/2", E().Integer(7).Integer(2).Op('/').Take(), 3},
        {"-7/2", E().Integer(-7).Integer(2).Op('/').Take(), -3},
        {"-7%2", E().Integer(-7).Integer(2).Op('%').Take(), -1},
        {"7%-2", E().Integer(7).Integer(-2).Op('%').Take(), 1},
        {"5/0", E().Integer(5).Integer(0).Op('/').Take(), 0},
        {"5%0", E().Integer(5).Integer(0).Op('%').Take(), 0},
        {"min/-1 wraps", E().Integer(kMin).Integer(-1).Op('/').Take(), kMin},
        {"min%-1", E().Integer(kMin).Integer(-1).Op('%').Take(), 0},
        {"max+1 wraps", E().Integer(kMax).Integer(1).Op('+').Take(), kMin},
        {"min*-1 wraps", E().Integer(kMin).Integer(-1).Op('*').Take(), kMin},
        {"-min wraps", E().Integer(kMin).Op('R').Take(), kMin},
        {"10-3", E().Integer(10).Integer(3).Op('-').Take(), 7},
        {"F 2.9", E().Real(2.9).Take(), 2},
        {"F -2.9", E().Real(-2.9).Take(), -2},
        {"3>2", E().Integer(3).Integer(2).Op('>').Take(), 1},
        {"3<2", E().Integer(3).Integer(2).Op('<').Take(), 0},
        {"2>=3", E().Integer(2).Integer(3).Op('Z').Take(), 0},
        {"3<=3", E().Integer(3).Integer(3).Op('S').Take(), 1},
        {"3==3", E().Integer(3).Integer(3).Op('=').Take(), 1},
        {"3!=3", E().Integer(3).Integer(3).Op('!').Take(), 0},
        {"12 and 10", E().Integer(12).Integer(10).Op('A').Take(), 8},
        {"12 or 10", E().Integer(12).Integer(10).Op('O').Take(), 14},
        {"12 xor 10", E().Integer(12).Integer(10).Op('^').Take(), 6},
        {"2 && 0", E().Integer(2).Integer(0).Op('&').Take(), 0},
        {"2 && -1", E().Integer(2).Integer(-1).Op('&').Take(), 1},
        {"0 || 5", E().Integer(0).Integer(5).Op('|').Take(), 1},
        {"separator", E().Integer(4).Op(',').Take(), 4},
        {"B W I L", E().Integer(-100).Integer(-30000).Op('+').Integer(-2000000000).Op('+').Integer64(-5).Op('+').Take(),
         -2000030105},
        {"text equal", E().Text("abc").Text("abc").Op('=').Take(), 1},
        {"text unequal", E().Text("abc").Text("abd").Op('!').Take(), 1},
        {"text differs in length", E().Text("ab").Text("abc").Op('=').Take(), 0},
        {"text to integer", E().Text("  -42x").Op('i').Take(), -42},
        {"empty code", "", 0},
    };
    // Every case must also leave no report, including division by zero and the wrapping cases.
    for (const Case& c : cases) {
        EXPECT_EQ(Int(c.code), c.expected) << c.name;
        EXPECT_EQ(TakeError(), 0) << c.name;
    }
}

// In the real lane, integer operands divide exactly (1/3 stays 0.333...). A zero divisor still
// yields 0.0, and comparisons yield 1.0 or 0.0.
TEST_F(EvaluatorTest, RealArithmetic) {
    struct Case {
        const char* name;
        std::string code;
        double expected;
    };
    std::vector<Case> cases = {
        {"1/3", E().Integer(1).Integer(3).Op('/').Take(), 1.0 / 3.0},
        {"5/0", E().Integer(5).Integer(0).Op('/').Take(), 0.0},
        {"2.5*4", E().Real(2.5).Integer(4).Op('*').Take(), 10.0},
        {"-(1.5)", E().Real(1.5).Op('R').Take(), -1.5},
        {"2.5>2", E().Real(2.5).Integer(2).Op('>').Take(), 1.0},
        {"2.5==2", E().Real(2.5).Integer(2).Op('=').Take(), 0.0},
        // Remainder and bit operations take the truncated values.
        {"7.5%2", E().Real(7.5).Integer(2).Op('%').Take(), 1.0},
        {"7.9 and 3", E().Real(7.9).Integer(3).Op('A').Take(), 3.0},
        {"0.5 || 0", E().Real(0.5).Integer(0).Op('|').Take(), 1.0},
        {"text to integer", E().Text("2.5").Op('i').Take(), 2.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(Real(c.code), c.expected) << c.name;
        EXPECT_EQ(TakeError(), 0) << c.name;
    }
    std::string third = E().Integer(1).Integer(3).Op('/').Take();
    // EvalRealTruncated computes in reals and then drops the fraction, so 1/3 gives 0 and 2.9
    // gives 2.
    EXPECT_EQ(EvalRealTruncated(*engine, Bytes(third), Size(third)), 0);
    std::string big = E().Real(2.9).Take();
    EXPECT_EQ(EvalRealTruncated(*engine, Bytes(big), Size(big)), 2);
    // For the literal 2.9, EvalIntegerAsReal returns 2.0, so the value loses its fraction before
    // it comes back as a double.
    EXPECT_DOUBLE_EQ(EvalIntegerAsReal(*engine, Bytes(big), Size(big)), 2.0);
}

TEST_F(EvaluatorTest, TextResults) {
    EXPECT_EQ(Text(E().Integer(42).Op('s').Take()), "42");
    EXPECT_EQ(Text(E().Integer(-42).Op('s').Take()), "-42");
    // A number left as the result gives length 0 and leaves the caller's buffer alone.
    std::string out = "keep";
    std::string code = E().Integer(42).Take();
    EXPECT_EQ(EvalString(*engine, Bytes(code), Size(code), out), 0u);
    EXPECT_EQ(out, "keep");
    // Mode 4 evaluates in the real lane, so 1/3 stays fractional and 's' prints it with six
    // decimals.
    EXPECT_EQ(Text(E().Integer(1).Integer(3).Op('/').Op('s').Take(), 4), "0.333333");
    EXPECT_EQ(Text(E().Real(2.5).Op('s').Take(), 4), "2.500000");
    // In mode 3 the real is truncated on the way in.
    EXPECT_EQ(Text(E().Real(2.5).Op('s').Take(), 3), "2");
    // With two texts, '+' joins them instead of adding.
    EXPECT_EQ(Text(E().Text("ab").Text("cd").Op('+').Take()), "abcd");
    // s of a text leaves the text.
    EXPECT_EQ(Text(E().Text("ab").Op('s').Take()), "ab");
    EXPECT_EQ(TakeError(), 0);
}

// A record tagged 'M' holds a literal whose first byte is the delimiter. A backslash before n or t
// gives a line feed or tab, a doubled backslash gives one backslash, and any other escaped byte is
// kept without its backslash. An escaped delimiter still ends the text. After a lead byte such as
// 0x82 or 0x95, the next byte is copied as the second half of a two-byte character, even when it
// equals the delimiter or a backslash.
TEST_F(EvaluatorTest, TextLiteralEscapes) {
    struct Case {
        const char* name;
        std::string payload;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"line feed", "\"a\\nb\"", "a\nb"},
        {"tab", "\"a\\tb\"", "a\tb"},
        {"backslash", "\"a\\\\b\"", "a\\b"},
        {"other byte loses the backslash", "\"a\\qb\"", "aqb"},
        {"escaped delimiter still ends", "\"a\\\"b\"", "a"},
        {"second byte is not a delimiter", "\"\x82\"x\"", "\x82\"x"},
        {"second byte is not a backslash", "'\x95\\n'", "\x95\\n"},
        {"any delimiter", "|ab|cd", "ab"},
        {"unterminated", "\"abc", "abc"},
        {"lone lead byte at the end", "\"ab\x82", "ab"},
        {"empty payload", "", ""},
        {"zero byte ends the text", std::string("\"ab\0cd\"", 7), "ab"},
    };
    // All twelve payloads run before one TakeError, which asserts that none of them made a report.
    for (const Case& c : cases) EXPECT_EQ(Text(E().Record('M', c.payload).Take()), c.expected) << c.name;
    EXPECT_EQ(TakeError(), 0);
    // The builder's literals read back exactly.
    for (std::string text : {std::string("plain"), std::string("q\"uo'te|s`~"), std::string("\\\n\t"),
                             std::string("\x82\xa0\x82\"")}) {
        // TextCode must escape quotes, delimiter-like bytes, control bytes and two-byte characters
        // so that the evaluator reads back the exact input.
        EXPECT_EQ(Text(expr::TextCode(text)), text);
    }
}

// Each malformed or mistyped code must make the report named in its case and leave
// evaluator.failed set. Texts mixed with numbers in arithmetic, comparison or indexing give one
// shared report number.
TEST_F(EvaluatorTest, MixedTypesAndUnknownOperations) {
    struct Case {
        const char* name;
        std::string code;
        int32_t error;
    };
    std::vector<Case> cases = {
        {"text + number", E().Text("a").Integer(1).Op('+').Take(), 160010},
        {"number + text", E().Integer(1).Text("a").Op('+').Take(), 160010},
        {"text == number", E().Text("a").Integer(1).Op('=').Take(), 160010},
        {"text != number", E().Text("a").Integer(1).Op('!').Take(), 160010},
        {"unknown operation", E().Integer(1).Op('Q').Take(), 900030},
        {"unknown script variable", E().Variable(1101).Take(), 108010},
        {"text as index", E().Indexed(63).Text("a").CloseIndex().Take(), 160010},
        {"stack underflow", E().Op('+').Take(), 900090},
        {"close without open", E().CloseIndex().Take(), 900090},
        {"short payload", E().Record('L', "abc").Take(), 900090},
        {"record beyond the code", std::string("L\x08\x00\x01", 4), 900090},
    };
    for (const Case& c : cases) {
        Int(c.code);
        EXPECT_EQ(TakeError(), c.error) << c.name;
        EXPECT_TRUE(engine->evaluator.failed) << c.name;
    }
    // A failed run still returns entry 0 as it stands.
    EXPECT_EQ(Int(E().Integer(9).Integer(1).Op('Q').Take()), 9);
    TakeError();
}

// The prefix picks how a variable is read. A plain read gives the stored type converted to the
// evaluation lane. '#' gives the text form, which is "2.500000" for a real. 0x60 parses a string
// as a number, so "7.75x" gives 7 as an integer and 7.75 as a real.
TEST_F(EvaluatorTest, VariablesByPrefix) {
    MakeVariable(1000, kTypeInteger, {});
    MakeVariable(1001, kTypeReal, {});
    MakeVariable(1002, kTypeString, {});
    SetInteger(*engine, 1000, 0, 12);
    SetReal(*engine, 1001, 0, 2.5);
    SetString(*engine, 1002, 0, "7.75x");
    EXPECT_EQ(Int(E().Variable(1000).Take()), 12);
    EXPECT_EQ(Text(E().Variable(1000, '#').Take()), "12");
    EXPECT_EQ(Int(E().Variable(1001).Take()), 2);
    EXPECT_DOUBLE_EQ(Real(E().Variable(1001).Take()), 2.5);
    EXPECT_EQ(Text(E().Variable(1001, '#').Take()), "2.500000");
    EXPECT_EQ(Text(E().Variable(1002).Take()), "7.75x");
    EXPECT_EQ(Int(E().Variable(1002, 0x60).Take()), 7);
    EXPECT_DOUBLE_EQ(Real(E().Variable(1002, 0x60).Take()), 7.75);
    // lastVariable and prefix keep the number and prefix of the last variable read, here from the
    // 0x60 read just above.
    EXPECT_EQ(engine->evaluator.lastVariable, 1002);
    EXPECT_EQ(engine->evaluator.prefix, 0x60);
    // A declared but never created script variable reads 0.
    EXPECT_EQ(Int(E().Variable(1050).Take()), 0);
    EXPECT_EQ(TakeError(), 0);
}

// The offset is row-major. In a {3, 4} array, element [2][3] is 2*4 + 3 = 11, which holds 100 + 11
// = 111.
TEST_F(EvaluatorTest, IndexedElements) {
    MakeVariable(1000, kTypeInteger, {3, 4});
    for (int i = 0; i < 12; ++i) SetInteger(*engine, 1000, i, 100 + i);
    EXPECT_EQ(Int(E().Indexed(1000).Integer(2).Integer(3).CloseIndex().Take()), 111);
    EXPECT_EQ(engine->evaluator.lastOffset, 11);
    EXPECT_EQ(engine->evaluator.lastVariable, 1000);
    // Index values may be computed, also from other indexed elements.
    EXPECT_EQ(Int(E().Indexed(1000).Integer(1).Indexed(1000).Integer(0).Integer(1).CloseIndex().Integer(99).Op('-')
                      .CloseIndex().Integer(1).Op('+').Take()),
              107);
    EXPECT_EQ(TakeError(), 0);
    // Out of range: the index as unsigned 32 bits must stay below the size.
    Int(E().Indexed(1000).Integer(3).Integer(0).CloseIndex().Take());
    EXPECT_EQ(TakeError(), 107010);
    // -1 taken as unsigned 32 bits is 4294967295, far above the size 3, so the read is refused.
    Int(E().Indexed(1000).Integer(-1).Integer(0).CloseIndex().Take());
    EXPECT_EQ(TakeError(), 107010);
    Int(E().Indexed(1000).Integer(0).Integer(4).CloseIndex().Take());
    EXPECT_EQ(TakeError(), 107010);
    // Sizes left by a refused creation admit no index at all, the smallest 32-bit one included.
    for (int32_t size : {0, -1, INT32_MIN}) {
        FindVariable(*engine, 1000)->dimensions[0] = size;
        Int(E().Indexed(1000).Integer(0).Integer(0).CloseIndex().Take());
        EXPECT_EQ(TakeError(), 107010) << size;
        Int(E().Indexed(1000).Integer(-1).Integer(0).CloseIndex().Take());
        EXPECT_EQ(TakeError(), 107010) << size;
    }
}

TEST_F(EvaluatorTest, ShortLongAndStaleIndexLists) {
    MakeVariable(1000, kTypeInteger, {3, 4});
    for (int i = 0; i < 12; ++i) SetInteger(*engine, 1000, i, i);
    // Missing indices count as 0, never as values left from an earlier list.
    EXPECT_EQ(Int(E().Indexed(1000).Integer(2).Integer(3).CloseIndex().Take()), 11);
    // [1] alone is 1*4 + 0 = 4 on the {3, 4} array.
    EXPECT_EQ(Int(E().Indexed(1000).Integer(1).CloseIndex().Take()), 4);
    EXPECT_EQ(engine->evaluator.lastOffset, 4);
    // Indices beyond the dimensions are not part of the offset (a scalar read as x[5] is x).
    MakeVariable(1001, kTypeInteger, {});
    SetInteger(*engine, 1001, 0, 77);
    // Variable 1001 has no dimensions, so the index 5 adds nothing to the offset and the scalar 77
    // comes back.
    EXPECT_EQ(Int(E().Indexed(1001).Integer(5).CloseIndex().Take()), 77);
    EXPECT_EQ(TakeError(), 0);
    // Nine indices are more than any variable has.
    ExpressionBuilder nine;
    nine.Indexed(1000);
    for (int i = 0; i < 9; ++i) nine.Integer(0);
    // Nine indices go beyond the dimensions any variable can have, and the read is refused with
    // the out-of-range report.
    Int(nine.CloseIndex().Take());
    EXPECT_EQ(TakeError(), 107010);
}

TEST_F(EvaluatorTest, IndexInRealModeUsesIntegerArithmetic) {
    MakeVariable(1001, kTypeReal, {3});
    for (int i = 0; i < 3; ++i) SetReal(*engine, 1001, i, 10.0 + i);
    // 1.9 + 0.9 is 1 + 0 in integer arithmetic, but 2.8 in real arithmetic.
    std::string code = E().Indexed(1001).Real(1.9).Real(0.9).Op('+').CloseIndex().Take();
    EXPECT_DOUBLE_EQ(Real(code), 11.0);
    EXPECT_EQ(engine->evaluator.lastOffset, 1);
    // Outside the index the arithmetic is real again.
    EXPECT_DOUBLE_EQ(Real(E().Indexed(1001).Integer(2).CloseIndex().Integer(4).Op('/').Take()), 3.0);
    EXPECT_EQ(TakeError(), 0);
}

// In reference mode the index values are stored in collected, with their count in collectedCount,
// and the element is not read. That is why neither 1000 (never created here) nor 1101 makes a
// report.
TEST_F(EvaluatorTest, ReferenceModeCollectsIndicesWithoutReading) {
    engine->evaluator.referenceMode = true;
    std::string code = E().Indexed(1000).Integer(3).Integer(4).CloseIndex().Take();
    Int(code);
    EXPECT_EQ(engine->evaluator.lastVariable, 1000);
    EXPECT_EQ(engine->evaluator.collectedCount, 2);
    EXPECT_EQ(engine->evaluator.collected[0], 3);
    EXPECT_EQ(engine->evaluator.collected[1], 4);
    // A bare variable, even one outside the table, is only located.
    Int(E().Variable(1099).Take());
    EXPECT_EQ(engine->evaluator.lastVariable, 1099);
    EXPECT_EQ(engine->evaluator.collectedCount, 0);
    Int(E().Indexed(1101).Integer(2).CloseIndex().Take());
    EXPECT_EQ(engine->evaluator.lastVariable, 1101);
    engine->evaluator.referenceMode = false;
    EXPECT_EQ(TakeError(), 0);
}

// A Reference record sets referenceFlag and leaves offset 0. A later indexed read clears the flag
// and sets the offset to 1*4 + 2 = 6. A reference to 1101 makes the same report as reading it.
TEST_F(EvaluatorTest, OutputReferences) {
    MakeVariable(1000, kTypeInteger, {3, 4});
    Int(E().Reference(1000).Take());
    EXPECT_TRUE(engine->evaluator.referenceFlag);
    EXPECT_EQ(engine->evaluator.lastVariable, 1000);
    EXPECT_EQ(engine->evaluator.lastOffset, 0);
    Int(E().Indexed(1000).Integer(1).Integer(2).CloseIndex().Take());
    EXPECT_FALSE(engine->evaluator.referenceFlag);
    EXPECT_EQ(engine->evaluator.lastOffset, 6);
    Int(E().Reference(1101).Take());
    EXPECT_EQ(TakeError(), 108010);
}

TEST_F(EvaluatorTest, SystemVariables) {
    engine->run.startLocalTime = {1999, 12, 31, 5, 23, 59, 58, 999};
    // Elements 0 to 7 of system variable 0 follow platform Now(). Elements 8 to 15 follow the
    // fields of run.startLocalTime in their order, so 8 gives 1999, 11 gives 5 and 15 gives 999.
    auto timeField = [&](int element) { return Int(E().Indexed(0).Integer(element).CloseIndex().Take()); };
    platform::LocalTime now = engine->platform->Now();
    EXPECT_EQ(timeField(0), now.year);
    EXPECT_EQ(timeField(3), now.dayOfWeek);
    EXPECT_EQ(timeField(7), now.millisecond);
    EXPECT_EQ(timeField(8), 1999);
    EXPECT_EQ(timeField(11), 5);
    EXPECT_EQ(timeField(15), 999);
    // For variable 63, element n reads as the one-byte text with code n. The bare variable reads
    // as an empty text.
    EXPECT_EQ(Text(E().Indexed(63).Integer(65).CloseIndex().Take()), "A");
    EXPECT_EQ(Text(E().Variable(63).Take()), "");
    EXPECT_DOUBLE_EQ(Real(E().Variable(10).Take()), 3.141592653589793);
    EXPECT_EQ(Int(E().Variable(52).Take()), 287);
    EXPECT_EQ(Int(E().Variable(33).Take()), 999);
    engine->variables.summaryValue = 4321;
    // Variable 60 reads run-time state (summaryValue), both as an integer and, with '#', as text.
    EXPECT_EQ(Int(E().Variable(60).Take()), 4321);
    EXPECT_EQ(Text(E().Variable(60, '#').Take()), "4321");
    engine->paths.commandArgs[1] = "word";
    // Element k of variable 12 returns commandArgs[k].
    EXPECT_EQ(Text(E().Indexed(12).Integer(1).CloseIndex().Take()), "word");
    // Key codes of joysticks are computed from the element.
    EXPECT_EQ(Int(E().Indexed(477).Integer(2).CloseIndex().Take()), 256 + 72);
    EXPECT_EQ(Int(E().Indexed(481).Integer(33).CloseIndex().Take()), 260 + 36 + 1);
    // Not yet backed by any state: zero.
    EXPECT_EQ(Int(E().Indexed(78).Integer(65).CloseIndex().Take()), 0);
    EXPECT_EQ(Int(E().Variable(8).Take()), 0);
    EXPECT_EQ(TakeError(), 0);
    // The catalogue's dimensions bound the index.
    Int(E().Indexed(0).Integer(16).CloseIndex().Take());
    EXPECT_EQ(TakeError(), 107010);
}

// While variables are disabled, every code that touches a variable sets variableUsed: a plain
// read, an indexed system variable or a reference. Code made only of texts leaves the flag false
// and still evaluates.
TEST_F(EvaluatorTest, VariablesDisabledConfigurationStopsQuietly) {
    SetVariablesDisabled(*engine, true);
    for (const std::string& code : {E().Text("L").Variable(1000, '#').Op('+').Take(),
                                    E().Indexed(0).Integer(1).CloseIndex().Take(), E().Reference(1000).Take()}) {
        Int(code);
        EXPECT_TRUE(engine->evaluator.variableUsed);
    }
    EXPECT_EQ(Text(E().Text("L").Text("1").Op('+').Take()), "L1");
    EXPECT_FALSE(engine->evaluator.variableUsed);
    SetVariablesDisabled(*engine, false);
    EXPECT_EQ(TakeError(), 0);
    // After re-enabling, a variable read leaves variableUsed false, so the flag is only set in
    // disabled mode.
    EXPECT_EQ(Text(E().Variable(63).Take()), "");
    EXPECT_FALSE(engine->evaluator.variableUsed);
}

TEST_F(EvaluatorTest, LimitsAreEnforcedWithoutOverrun) {
    // More than 1024 entries on the stack.
    ExpressionBuilder deep;
    for (int i = 0; i < 1100; ++i) deep.Integer(1);
    // 1100 pushes overflow the stack. The run stops with the report, and Int still returns entry
    // 0, which is 1.
    EXPECT_EQ(Int(deep.Take()), 1);
    EXPECT_EQ(TakeError(), 900090);
    // 1023 texts per evaluation; the 1024th stops the run.
    ExpressionBuilder texts;
    // One text plus 1022 joins makes 1023 texts. Bytes() does not empty the builder, so the next
    // append adds the 1024th text to the same code.
    texts.Text("a");
    for (int i = 0; i < 1022; ++i) texts.Text("a").Op('+');
    EXPECT_EQ(Text(texts.Bytes()).size(), 1023u);
    EXPECT_EQ(TakeError(), 0);
    texts.Text("a").Op('+');
    Text(texts.Take());
    EXPECT_EQ(TakeError(), 900090);
    // Joined texts stop at 4095 bytes, never in the middle of a two-byte character.
    std::string a(3000, 'a'), b(3000, 'b');
    // 3000 + 3000 bytes are cut to 4095.
    EXPECT_EQ(Text(E().Text(a).Text(b).Op('+').Take()).size(), 4095u);
    // 4094 single bytes plus a two-byte character would need 4096. The cut falls before the lead
    // byte, which leaves 4094 bytes instead of a lone lead byte.
    std::string dbcs = Text(E().Text(std::string(4094, 'x')).Text("\x82\xa0").Op('+').Take());
    EXPECT_EQ(dbcs.size(), 4094u);
    // A literal longer than a text buffer is cut as well.
    EXPECT_EQ(Text(E().Record('M', "\"" + std::string(5000, 'z') + "\"").Take()).size(), 4095u);
    // More than 128 open index levels.
    ExpressionBuilder nested;
    // 129 open Indexed records exceed the 128 allowed index levels.
    for (int i = 0; i < 129; ++i) nested.Indexed(63);
    Int(nested.Take());
    EXPECT_EQ(TakeError(), 900090);
    // Deep but legal nesting works, far beyond 256 stack entries.
    ExpressionBuilder wide;
    // 300 zeros plus the element make 301 entries. The result at entry 0 is the integer 0, not a
    // text, so Text leaves its buffer as "untouched".
    for (int i = 0; i < 300; ++i) wide.Integer(0);
    wide.Indexed(63).Integer(66).CloseIndex();
    EXPECT_EQ(Text(wide.Take()), "untouched");
    EXPECT_EQ(engine->evaluator.height, 301);
    EXPECT_EQ(engine->evaluator.lastOffset, 66);
    EXPECT_EQ(TakeError(), 0);
}

}  // namespace
}  // namespace kavrin
