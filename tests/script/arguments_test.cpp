// FetchArguments: evaluation by kind and value-type code, every CheckClass boundary, the id map,
// references, the GOSUB variant and damaged records.
#include "script/arguments.h"

#include <gtest/gtest.h>

#include "formats/expression_code.h"
#include "script/evaluator.h"
#include "support/test_engine.h"
#include "support/test_title.h"

namespace kavrin {
namespace {

using expr::ExpressionBuilder;
// Every record below is fetched under this command, and each report begins with its name, ARGNOP.
constexpr uint8_t kArgnop = 10;

// The fixture builds one headless engine with a variable table, the test title's commands and
// their names, a 640 × 480 window, and error formats that print every argument.
class ArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::MakeHeadlessEngine();
        ASSERT_EQ(CreateVariableTable(*engine, 1100), 0);
        engine->scripts.commandTable = test::TestTitle().commands;
        for (const auto& c : engine->scripts.commandTable.commands) engine->scripts.commandNames.push_back(c.name);
        // The window size sets the bounds of classes 24 and 25, which are 0..639 and 0..479 in the
        // cases below.
        engine->windows[0].width = 640;
        engine->windows[0].height = 480;
        // Formats that show every argument, so that the reported values can be checked.
        engine->errors.table[0] = {101000, "%s %s %d %d %d"};
        engine->errors.table[1] = {101010, "%s %s %d %d"};
        engine->errors.table[2] = {101020, "%s %s %d"};
        engine->errors.table[3] = {101030, "%s %s %d"};
        engine->errors.table[4] = {101210, "%s %s %d %d"};
        engine->errors.table[5] = {101220, "%s %s %d"};
        // The fetch runs on the thread root's last child.
        thread = engine->threadRoot.lastChild->As<ScriptThread>();
    }
    // Assembles one instruction and runs the fetch on it.
    int Fetch(std::initializer_list<test::Arg> args, bool gosub = false, uint8_t command = kArgnop) {
        assembler = test::CodeAssembler();
        assembler.Add(command, args);
        test::LoadCode(*thread, assembler, 6);
        engine->currentThread = thread;
        engine->currentOpcode = command;
        engine->currentArgCount = static_cast<uint8_t>(args.size());
        return gosub ? FetchGosubArguments(*engine) : FetchArguments(*engine);
    }
    // Gives the last error number only when a report arrived since the previous call, and 0
    // otherwise. A number left over from an earlier case is therefore never counted twice.
    int32_t TakeError() {
        int32_t number = engine->errors.reportCount > reports ? engine->errors.lastNumber : 0;
        reports = engine->errors.reportCount;
        return number;
    }

    std::unique_ptr<Engine> engine;
    ScriptThread* thread = nullptr;
    test::CodeAssembler assembler;
    int reports = 0;
};

// Each case fetches one integer whose argument id is the class number. A refusal reports the
// argument's name, its value and the bounds. For class 12, 1..256 pass while 0, 257 and -1 fail
// with 101000 and bounds 1 256. Class 22 accepts -1..16777215, and class 26 reports 101210 above 3
// and 101220 below 0.
TEST_F(ArgumentsTest, CheckClassBoundaries) {
    struct Case {
        uint8_t checkClass;
        int64_t value;
        int32_t error;
        const char* message;
    };
    std::vector<Case> cases = {
        {0, -99, 0, ""},
        {1, 0, 0, ""},
        {1, -1, 101010, "ARGNOP class1 -1 0"},
        {2, 1, 0, ""},
        {2, -5, 101010, "ARGNOP class2 -5 1"},
        {3, 1, 0, ""},
        {3, 2, 101000, "ARGNOP class3 2 0 1"},
        {6, 0, 101000, "ARGNOP class6 0 1 3"},
        {8, 8, 0, ""},
        {10, 19, 101000, "ARGNOP class10 19 0 18"},
        {12, 0, 101000, "ARGNOP class12 0 1 256"},
        {12, 1, 0, ""},
        {12, 256, 0, ""},
        {12, 257, 101000, "ARGNOP class12 257 1 256"},
        {12, -1, 101000, "ARGNOP class12 -1 1 256"},
        // Classes 3 to 25 look at the low 32 bits only.
        {12, 0x100000001ll, 0, ""},
        {16, 127, 101000, "ARGNOP class16 127 128 1024"},
        {21, 8192, 0, ""},
        {22, -1, 0, ""},
        {22, 16777215, 0, ""},
        {22, -2, 101020, "ARGNOP class22 -2"},
        {22, 16777216, 101020, "ARGNOP class22 16777216"},
        {23, -1, 101030, "ARGNOP class23 -1"},
        {24, 639, 0, ""},
        {24, 640, 101000, "ARGNOP class24 640 0 639"},
        {25, 480, 101000, "ARGNOP class25 480 0 479"},
        {26, 3, 0, ""},
        {26, 4, 101210, "ARGNOP class26 4 3"},
        {26, -1, 101220, "ARGNOP class26 -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.checkClass) + " " + std::to_string(c.value));
        int result = Fetch({{c.checkClass, test::ExprInt(c.value)}});
        // The fetch returns -1 on any failed check and 0 otherwise.
        EXPECT_EQ(result, c.error ? -1 : 0);
        EXPECT_EQ(TakeError(), c.error);
        if (c.error) {
            EXPECT_EQ(engine->errors.message, c.message);
        }
        // Past the instruction even after a failed check: its records are never run as instructions.
        EXPECT_EQ(thread->position, 18u);
    }
}

// Id 2 with value 0 fails its check. It is still marked given, while id 1 after it keeps 0 because
// it was never evaluated.
TEST_F(ArgumentsTest, FirstFailingCheckStopsTheFetch) {
    EXPECT_EQ(Fetch({{2, test::ExprInt(0)}, {1, test::ExprInt(5)}}), -1);
    EXPECT_EQ(TakeError(), 101010);
    EXPECT_TRUE(ArgGiven(*engine, 2));
    EXPECT_EQ(ArgInteger(*engine, 1), 0);  // never evaluated
}

// An empty fetch leaves every id unset. idMap gives each id the slot of its record, counted from
// 1: id 5 first lands in slot 1 with value 1, and the later record moves it to slot 3 with value
// 3.
TEST_F(ArgumentsTest, IdMapAndDuplicates) {
    EXPECT_EQ(Fetch({}), 0);
    for (int id = 0; id < kArgumentIds; ++id) EXPECT_FALSE(ArgGiven(*engine, id));
    EXPECT_EQ(Fetch({{5, test::ExprInt(1)}, {0, test::ExprInt(2)}, {5, test::ExprInt(3)}}), 0);
    EXPECT_EQ(engine->arguments.idMap[5], 3);
    EXPECT_EQ(engine->arguments.integer[1], 1);  // the earlier one was evaluated too
    EXPECT_EQ(ArgInteger(*engine, 5), 3);
    EXPECT_EQ(ArgInteger(*engine, 0), 2);
    // Ids outside the range, such as 96 and -1, read as not given.
    EXPECT_FALSE(ArgGiven(*engine, 96));
    EXPECT_FALSE(ArgGiven(*engine, -1));
    // Three one-integer records end at 6 + 36, and one ends at 18, so each such record takes 12
    // bytes.
    EXPECT_EQ(thread->position, 6u + 36);
}

TEST_F(ArgumentsTest, KindsAndValueTypes) {
    std::string half = ExpressionBuilder().Integer(7).Integer(2).Op('/').Take();
    // Value-type codes 1 and 3 evaluate with integer arithmetic, 2 and 4 with real arithmetic.
    std::string big = ExpressionBuilder().Integer(7).Integer(2).Op('/').Integer(2).Op('*').Take();
    // With codes 1 and 3, 7 / 2 gives 3 and then 6. With codes 2 and 4, it gives 3.5 and then 7.
    EXPECT_EQ(Fetch({{0, big, 1}, {11, big, 2}, {13, big, 3}, {14, big, 4}}), 0);
    EXPECT_EQ(ArgInteger(*engine, 0), 6);
    EXPECT_EQ(ArgInteger(*engine, 11), 7);
    EXPECT_EQ(ArgInteger(*engine, 13), 6);
    EXPECT_EQ(ArgInteger(*engine, 14), 7);
    EXPECT_EQ(Fetch({{0, half, 2}}), 0);
    EXPECT_EQ(ArgInteger(*engine, 0), 3);  // 3.5 truncated

    // Value-type 4 turns 2.5 into "2.500000", while value-type 2 gives "2".
    std::string realText = ExpressionBuilder().Real(2.5).Op('s').Take();
    EXPECT_EQ(Fetch({{27, realText, 4}}), 0);
    EXPECT_EQ(ArgText(*engine, 27), "2.500000");
    EXPECT_EQ(Fetch({{27, realText, 2}}), 0);
    EXPECT_EQ(ArgText(*engine, 27), "2");
    // The GOSUB variant always evaluates texts with integer arithmetic.
    EXPECT_EQ(Fetch({{27, realText, 4}}, true), 0);
    EXPECT_EQ(ArgText(*engine, 27), "2");

    std::string real = ExpressionBuilder().Real(2.5).Take();
    EXPECT_EQ(Fetch({{28, real, 2}}), 0);
    // Id 28 keeps the raw expression bytes exactly as they were assembled, besides the real they
    // evaluate to.
    auto raw = ArgRawCode(*engine, 28);
    EXPECT_EQ(std::string(raw.begin(), raw.end()), real);
    EXPECT_DOUBLE_EQ(ArgReal(*engine, 28), 2.5);
    EXPECT_EQ(Fetch({{28, real, 1}}), 0);
    // Evaluated with value-type 1, the same 2.5 reads back as 2.0.
    EXPECT_DOUBLE_EQ(ArgReal(*engine, 28), 2.0);
    // A kind without an evaluator is neither evaluated nor checked (its class would refuse -5).
    EXPECT_EQ(Fetch({{29, test::ExprInt(-5)}}), 0);
    EXPECT_TRUE(ArgGiven(*engine, 29));
    EXPECT_EQ(ArgInteger(*engine, 29), 0);
    // Text kinds are not range-checked either: an argument id of a command with no table entry is numeric.
    EXPECT_EQ(Fetch({{60, test::ExprInt(-5)}}), 0);
    EXPECT_EQ(ArgInteger(*engine, 60), -5);
    EXPECT_EQ(TakeError(), 0);
}

// Variable 1000 is a 3 × 4 array. Element [1][2] is reached at offset 1 × 4 + 2 = 6, and its
// reference flag stays false. A plain reference to 1001 sets the flag and records operator 0 and
// value-type 1.
TEST_F(ArgumentsTest, OutputReferenceToAnArrayElement) {
    Variable* v = FindVariable(*engine, 1000);
    v->dimensionCount = 2;
    v->dimensions[0] = 3;
    v->dimensions[1] = 4;
    // The dimensions are set before the integer storage is created for variable 1000.
    ASSERT_EQ(CreateInteger(*engine, 1000, 0), 0);
    std::string element = ExpressionBuilder().Indexed(1000).Integer(1).Integer(2).CloseIndex().Take();
    std::string reference = ExpressionBuilder().Reference(1001).Take();
    EXPECT_EQ(Fetch({{0, element}, {1, reference}}), 0);
    EXPECT_EQ(ArgReference(*engine, 0).number, 1000);
    EXPECT_EQ(ArgReference(*engine, 0).offset, 6);
    EXPECT_FALSE(ArgReferenceFlag(*engine, 0));
    EXPECT_EQ(ArgReference(*engine, 1).number, 1001);
    EXPECT_TRUE(ArgReferenceFlag(*engine, 1));
    EXPECT_EQ(ArgOperator(*engine, 1), 0);
    EXPECT_EQ(ArgValueType(*engine, 1), 1);
}

TEST_F(ArgumentsTest, DamagedRecordsAreRefused) {
    // An argument id above 95.
    EXPECT_EQ(Fetch({{96, test::ExprInt(1)}}), -1);
    EXPECT_EQ(TakeError(), 900060);
    // More than 95 records.
    assembler = test::CodeAssembler();
    // Ninety-six zeroed records of 12 bytes, one more than the allowed 95.
    std::vector<std::vector<uint8_t>> records(96, std::vector<uint8_t>(12, 0));
    assembler.AddRaw(kArgnop, records);
    test::LoadCode(*thread, assembler, 6);
    engine->currentArgCount = 96;
    engine->run.quitRequested = false;
    EXPECT_EQ(FetchArguments(*engine), -1);
    EXPECT_EQ(TakeError(), 900060);
    // Records running off the code, and an expression outside the argument area.
    engine->currentArgCount = 97;
    EXPECT_EQ(FetchArguments(*engine), -1);
    EXPECT_EQ(TakeError(), 900060);
    assembler = test::CodeAssembler();
    assembler.AddRaw(kArgnop, {{0, 0, 1, 0, 4, 0, 0, 0, 0xFF, 0, 0, 0}});
    test::LoadCode(*thread, assembler, 6);
    engine->currentArgCount = 1;
    EXPECT_EQ(FetchArguments(*engine), -1);
    EXPECT_EQ(TakeError(), 900060);
}

// Adding a text to an integer fails evaluation with 160010. The fetch still returns 0, and the
// next argument still gets 4.
TEST_F(ArgumentsTest, EvaluationErrorsDoNotStopTheFetch) {
    std::string bad = ExpressionBuilder().Text("a").Integer(1).Op('+').Take();
    EXPECT_EQ(Fetch({{0, bad}, {1, test::ExprInt(4)}}), 0);
    EXPECT_EQ(TakeError(), 160010);
    EXPECT_EQ(ArgInteger(*engine, 1), 4);
}

}  // namespace
}  // namespace kavrin
