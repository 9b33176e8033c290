// LET on script variables: every AssignOp for each type, strings, out-of-range elements and the
// system variables that can be written so far.
#include "script/variable_commands.h"

#include <gtest/gtest.h>

#include "formats/expression_code.h"
#include "graphics/layer_path.h"
#include "script/key_variables.h"
#include "script/system_variable_reads.h"
#include "support/test_engine.h"

namespace kavrin {
namespace {

using expr::ExpressionBuilder;

// Calls the LET handler directly, without a scheduler. Each Let assembles one opcode 35 with a
// target record (id 0, carrying the AssignOp) and a value record (id 1), and loads it into the
// thread that is threadRoot's last child. It then sets the current thread, opcode and argument
// count and calls dispatch[1][35]. Variables 1000, 1001 and 1002 are integer, real and string
// scalars, and TakeError reports only errors raised since its previous call. Key and system
// variables are also checked through WriteKeyVariable and the ReadSystem functions.
class LetTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::MakeHeadlessEngine();
        // 1100 entries, so a number such as 1050 exists but has no type until something creates
        // it.
        ASSERT_EQ(CreateVariableTable(*engine, 1100), 0);
        thread = engine->threadRoot.lastChild->As<ScriptThread>();
        MakeScalar(1000, kTypeInteger);
        MakeScalar(1001, kTypeReal);
        MakeScalar(1002, kTypeString);
    }
    void MakeScalar(int32_t number, uint8_t type) {
        // Zero dimensions before creating, so each scalar holds a single element.
        FindVariable(*engine, number)->dimensionCount = 0;
        if (type == kTypeInteger) CreateInteger(*engine, number, 0);
        if (type == kTypeReal) CreateReal(*engine, number, 0);
        if (type == kTypeString) CreateString(*engine, number, "");
    }
    // Runs LET target op= value through the dispatch table; returns the handler's result.
    int Let(const std::string& target, uint8_t op, const std::string& value, uint8_t targetType = 1,
            uint8_t valueType = 1) {
        assembler = test::CodeAssembler();
        assembler.Add(35, {{0, target, targetType, op}, {1, value, valueType, 0}});
        test::LoadCode(*thread, assembler, 6);
        engine->currentThread = thread;
        engine->currentOpcode = 35;
        engine->currentArgCount = 2;
        int result = engine->dispatch[1][35](*engine);
        // Position ends at 30 even when the handler returns −1.
        EXPECT_EQ(thread->position, 30u);
        return result;
    }
    int32_t TakeError() {
        // Only a report newer than the previous call counts, so the same lastNumber is never
        // returned twice.
        int32_t number = engine->errors.reportCount > reports ? engine->errors.lastNumber : 0;
        reports = engine->errors.reportCount;
        return number;
    }
    static std::string Var(uint16_t number) { return ExpressionBuilder().Variable(number).Take(); }

    std::unique_ptr<Engine> engine;
    ScriptThread* thread = nullptr;
    test::CodeAssembler assembler;
    int reports = 0;
};

TEST_F(LetTest, IntegerAssignOps) {
    struct Case {
        int64_t start;
        uint8_t op;
        int64_t value;
        int64_t expected;
    };
    const int64_t kMin = INT64_MIN;
    // Ops 0 to 8 are set, add, subtract, multiply, divide, remainder, AND, OR and XOR (12 & 10 =
    // 8, 12 | 10 = 14, 12 ^ 10 = 6). Division and remainder truncate toward zero (−7 / 2 = −3, −7
    // % 2 = −1), and by 0 they leave the value. INT64_MIN / −1 stays INT64_MIN, INT64_MIN % −1 is
    // 0, INT64_MAX + 1 wraps to INT64_MIN, and op 9 changes nothing.
    std::vector<Case> cases = {
        {7, 0, 3, 3},   {7, 1, 3, 10},  {7, 2, 3, 4},   {7, 3, 3, 21},  {7, 4, 2, 3},   {-7, 4, 2, -3},
        {7, 4, 0, 7},   {-7, 5, 2, -1}, {7, 5, -2, 1},  {7, 5, 0, 7},   {12, 6, 10, 8}, {12, 7, 10, 14},
        {12, 8, 10, 6}, {kMin, 4, -1, kMin},            {kMin, 5, -1, 0},               {INT64_MAX, 1, 1, kMin},
        {7, 9, 1, 7},
    };
    for (const Case& c : cases) {
        SetInteger(*engine, 1000, 0, c.start);
        EXPECT_EQ(Let(Var(1000), c.op, test::ExprInt(c.value)), 0);
        EXPECT_EQ(FindVariable(*engine, 1000)->integers[0], c.expected) << c.start << " op " << int(c.op) << " " << c.value;
    }
    // A real value into an integer element: value-type 2 truncates.
    SetInteger(*engine, 1000, 0, 1);
    Let(Var(1000), 1, ExpressionBuilder().Real(2.9).Take(), 1, 2);
    EXPECT_EQ(FindVariable(*engine, 1000)->integers[0], 3);
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(LetTest, RealAssignOps) {
    struct Case {
        double start;
        uint8_t op;
        double value;
        double expected;
    };
    // Real remainder and ops 6 to 8 work on integer parts. 7.5 % 2 gives 7 % 2 = 1. 7.5 % 0.5
    // becomes a remainder by 0 and keeps 7.5. 12.9 & 10.2 is 12 & 10 = 8.
    std::vector<Case> cases = {
        {7.5, 0, 2.0, 2.0},  {7.5, 1, 2.0, 9.5},  {7.5, 2, 2.0, 5.5}, {7.5, 3, 2.0, 15.0}, {7.5, 4, 2.0, 3.75},
        {7.5, 4, 0.0, 7.5},  {7.5, 5, 2.0, 1.0},  {7.5, 5, 0.5, 7.5}, {7.5, 5, 0.0, 7.5},  {12.9, 6, 10.2, 8.0},
        {12.9, 7, 10.2, 14.0}, {12.9, 8, 10.2, 6.0},
    };
    for (const Case& c : cases) {
        SetReal(*engine, 1001, 0, c.start);
        EXPECT_EQ(Let(Var(1001), c.op, ExpressionBuilder().Real(c.value).Take(), 1, 2), 0);
        EXPECT_DOUBLE_EQ(FindVariable(*engine, 1001)->reals[0], c.expected) << c.start << " op " << int(c.op);
    }
    // An integer-typed value argument is converted exactly.
    Let(Var(1001), 0, test::ExprInt(5), 1, 1);
    EXPECT_DOUBLE_EQ(FindVariable(*engine, 1001)->reals[0], 5.0);
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(LetTest, StringAssignOps) {
    SetString(*engine, 1002, 0, "ab");
    EXPECT_EQ(Let(Var(1002), 1, test::ExprText("cd")), 0);
    EXPECT_EQ(FindVariable(*engine, 1002)->strings[0], "abcd");
    EXPECT_EQ(Let(Var(1002), 0, test::ExprText("x")), 0);
    EXPECT_EQ(FindVariable(*engine, 1002)->strings[0], "x");
    // The text evaluator follows the target's value-type code.
    std::string realText = ExpressionBuilder().Real(1.5).Op('s').Take();
    Let(Var(1002), 0, realText, 4, 1);
    EXPECT_EQ(FindVariable(*engine, 1002)->strings[0], "1.500000");
    Let(Var(1002), 0, realText, 1, 4);
    EXPECT_EQ(FindVariable(*engine, 1002)->strings[0], "1");
    EXPECT_EQ(TakeError(), 0);
    // Ops 2 to 8 are refused on strings with 101140, and the string keeps the text 1.
    for (uint8_t op = 2; op <= 8; ++op) {
        EXPECT_EQ(Let(Var(1002), op, test::ExprText("y")), -1);
        EXPECT_EQ(TakeError(), 101140);
    }
    EXPECT_EQ(FindVariable(*engine, 1002)->strings[0], "1");
    // A joined text stops at 4095 bytes.
    SetString(*engine, 1002, 0, std::string(3000, 'a'));
    // 3000 + 3000 = 6000 bytes are cut to 4095.
    Let(Var(1002), 1, test::ExprText(std::string(3000, 'b')));
    EXPECT_EQ(FindVariable(*engine, 1002)->strings[0].size(), 4095u);
    // A number into a string element is a type error of the value, not of LET.
    Let(Var(1002), 0, test::ExprInt(5));
    EXPECT_EQ(FindVariable(*engine, 1002)->strings[0], "");
}

TEST_F(LetTest, ElementsAndFailures) {
    Variable* v = FindVariable(*engine, 1003);
    v->dimensionCount = 2;
    v->dimensions[0] = 3;
    v->dimensions[1] = 4;
    ASSERT_EQ(CreateInteger(*engine, 1003, 0), 0);
    // Element [2][3] of a 3 × 4 array is flat index 2 × 4 + 3 = 11.
    EXPECT_EQ(Let(ExpressionBuilder().Indexed(1003).Integer(2).Integer(3).CloseIndex().Take(), 0, test::ExprInt(9)), 0);
    EXPECT_EQ(v->integers[11], 9);
    // An index outside the variable reports 107010; nothing is stored.
    EXPECT_EQ(Let(ExpressionBuilder().Indexed(1003).Integer(3).Integer(0).CloseIndex().Take(), 0, test::ExprInt(5)), -1);
    EXPECT_EQ(TakeError(), 107010);
    // A variable of no type.
    EXPECT_EQ(Let(Var(1050), 0, test::ExprInt(5)), -1);
    EXPECT_EQ(TakeError(), 101140);
    // Fewer than two records is damaged code.
    assembler = test::CodeAssembler();
    assembler.Add(35, {{0, Var(1000)}});
    test::LoadCode(*thread, assembler, 6);
    engine->currentArgCount = 1;
    EXPECT_EQ(engine->dispatch[1][35](*engine), -1);
    EXPECT_EQ(TakeError(), 900060);
}

TEST_F(LetTest, SystemVariables) {
    // Variable 79 writes windowFlags.lastVirtualKey.
    EXPECT_EQ(Let(Var(79), 0, test::ExprInt(65)), 0);
    EXPECT_EQ(engine->windowFlags.lastVirtualKey, 65);
    // The AssignOp is ignored: every write to a system variable is a plain store.
    EXPECT_EQ(Let(Var(79), 1, test::ExprInt(3)), 0);
    EXPECT_EQ(engine->windowFlags.lastVirtualKey, 3);
    // Writing 0x1FF leaves maximiseRequest at −1.
    EXPECT_EQ(Let(Var(56), 0, test::ExprInt(0x1FF)), 0);
    EXPECT_EQ(engine->windowFlags.maximiseRequest, -1);
    EXPECT_EQ(Let(Var(10), 0, ExpressionBuilder().Real(1.0).Take()), 0);  // a real: nothing is written
    EXPECT_EQ(TakeError(), 0);
    // Variables 2 and 61 refuse an integer and a text with 101150.
    EXPECT_EQ(Let(Var(2), 0, test::ExprInt(1)), -1);
    EXPECT_EQ(TakeError(), 101150);
    EXPECT_EQ(Let(Var(61), 0, test::ExprText("x")), -1);
    EXPECT_EQ(TakeError(), 101150);
    // The current layer path is written and read back as a text.
    EXPECT_EQ(Let(Var(64), 0, test::ExprText("W1/menu")), 0);
    EXPECT_EQ(CurrentLayerPath(*engine), "W1/menu");
    EXPECT_EQ(ReadSystemString(*engine, 64, 0), "W1/menu");
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(LetTest, KeyVariables) {
    // Key numbers 81 and 209 stand for virtual keys 0x25 and 0x0D in the title's key table.
    engine->scripts.commandTable.keyTable[0] = 0x25;
    engine->scripts.commandTable.keyTable[128] = 0x0D;
    struct Case {
        int32_t number;
        int64_t element;  // −1: written as a bare variable
        int64_t code;     // the key code that changes
        bool held;
        uint8_t op;
        int64_t value;
        int64_t keyValue;    // afterwards
        int64_t pressCount;  // afterwards
        int64_t read;        // the variable read afterwards
    };
    // 78 takes the element as the key code itself; for the other numbers each row names the code
    // its element reaches. While a key is up, 78 and 81 drop a positive value but keep a negative
    // one (5 stores 0, −1 stores −1). 215, 343, 344, 347 and 348 write pressCount instead of
    // keyValue.
    const std::vector<Case> cases = {
        {78, 65, 65, true, 0, 5, 5, 0, 5},        {78, 65, 65, false, 0, 5, 0, 0, 0},
        {78, 65, 65, false, 0, -1, -1, 0, -1},    {78, 65, 65, true, 1, 5, 5, 0, 5},  // AssignOp ignored
        {78, 1023, 1023, false, 0, -9, -9, 0, -9}, {81, -1, 0x25, false, 0, 5, 0, 0, 0},
        {81, -1, 0x25, false, 0, -1, -1, 0, -1},  {209, -1, 0x0D, true, 0, 7, 7, 0, 7},
        {210, 1, 292, true, 0, 4, 4, 0, 4},       {213, 15, 799, false, 0, -2, -2, 0, -2},
        {214, 33, 297, true, 0, 9, 9, 0, 9},      {214, 511, 831, true, 0, -9, 0, 0, 0},
        {215, -1, 0x25, false, 0, 12, 0, 12, 12}, {215, -1, 0x25, true, 0, -4, 0, -4, -4},
        {343, -1, 0x0D, false, 0, 6, 0, 6, 0},  // stored, but 343 reads nothing
        {344, 2, 328, false, 0, 3, 0, 3, 3},      {347, 0, 259, false, 0, 8, 0, 8, 8},
        {348, 511, 831, false, 0, 2, 0, 2, 2},
    };
    for (const Case& c : cases) {
        // A blank table for each case, so the scan of other keys sees only what this write
        // changed.
        engine->input.keys = KeyStateTable{};
        engine->input.keys.keys[c.code].keyMode = c.held ? kKeyDown : kKeyUp;
        const std::string target = c.element < 0
                                       ? Var(static_cast<uint16_t>(c.number))
                                       : ExpressionBuilder().Indexed(static_cast<uint16_t>(c.number)).Integer(c.element).CloseIndex().Take();
        EXPECT_EQ(Let(target, c.op, test::ExprInt(c.value)), 0) << c.number;
        EXPECT_EQ(TakeError(), 0) << c.number;
        const KeyState& key = engine->input.keys.keys[c.code];
        EXPECT_EQ(key.keyValue, c.keyValue) << c.number << "[" << c.element << "]";
        EXPECT_EQ(key.pressCount, c.pressCount) << c.number << "[" << c.element << "]";
        EXPECT_EQ(ReadSystemInteger(*engine, c.number, std::max<int64_t>(c.element, 0)), c.read) << c.number;
        for (int other = 0; other < kKeyCodeCount; ++other) {
            if (other == c.code) continue;
            const KeyState& k = engine->input.keys.keys[other];
            ASSERT_TRUE(k.keyValue == 0 && k.pressCount == 0) << c.number << " changed key " << other;
        }
    }
    // Elements that reach no key store nothing and read 0, whatever the declared shapes allow.
    struct Miss {
        int32_t number;
        int64_t element;
    };
    // Each miss still returns true from WriteKeyVariable yet reads 0. Key 0 is preset held with
    // value 1, so a bad element that falls through to code 0 would show.
    for (const Miss& m : std::vector<Miss>{{78, 0}, {78, -1}, {78, 1024}, {210, 16}, {213, -1}, {214, 512},
                                           {214, -1}, {344, 16}, {348, 512}, {348, INT64_MIN}}) {
        engine->input.keys = KeyStateTable{};
        engine->input.keys.keys[0].keyValue = 1;
        engine->input.keys.keys[0].keyMode = kKeyDown;
        EXPECT_TRUE(WriteKeyVariable(*engine, m.number, m.element, 5));
        EXPECT_EQ(ReadSystemInteger(*engine, m.number, m.element), 0) << m.number << "[" << m.element << "]";
        for (const KeyState& k : engine->input.keys.keys) ASSERT_TRUE(k.pressCount == 0) << m.number;
        EXPECT_EQ(engine->input.keys.keys[0].keyValue, 1) << m.number;
    }
    // 349 and 77 are not key variables, so WriteKeyVariable returns false for them.
    EXPECT_FALSE(WriteKeyVariable(*engine, 349, 0, 5));
    EXPECT_FALSE(WriteKeyVariable(*engine, 77, 0, 5));
}

}  // namespace
}  // namespace kavrin
