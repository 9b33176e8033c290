// Jumps, calls, condition blocks and counted loops run through the scheduler on hand-assembled code.
#include "script/control_flow.h"

#include "language_fixture.h"

namespace kavrin {
namespace {

using expr::ExpressionBuilder;
using expr::IntegerCode;
using expr::TextCode;

class ControlFlowTest : public test::LanguageTest {
protected:
    // LOOP count (end patched by LoopEnd).
    uint32_t Loop(int64_t count) { return AddJumps(37, {Expression(IntegerCode(count), 0), {1}}); }
    // Emits command 40 and writes its position into the LOOP's slot 1, which is how the LOOP
    // learns where it ends.
    void LoopEnd(uint32_t loop) { Patch(loop, 1, AddJumps(40, {})); }
    // Condition: variable n compared with a value.
    static std::string Compare(uint16_t n, uint8_t op, int64_t value) {
        return ExpressionBuilder().Variable(n).Integer(value).Op(op).Take();
    }
    // Emits a command with one integer argument n. Commands 38 and 39 (loop break, continue) and
    // 28 and 29 (block break, continue) use it below.
    void Count(uint8_t command, int64_t n) { Add(command, {{0, IntegerCode(n)}}); }
};

// System variable 32 is the loop counter. A count of 3 runs three passes; 0 runs none; a negative
// count such as -5 runs once. After the loop the counter reads 0.
TEST_F(ControlFlowTest, LoopCountsAndTheCounterVariable) {
    struct Case {
        int64_t count;
        std::string marks;
    };
    for (const Case& c : std::vector<Case>{{3, "1,2,3,|0,"}, {0, "|0,"}, {-5, "1,|0,"}, {1, "1,|0,"}}) {
        // Each case starts with a fresh engine and an empty script, so no depths or marks carry
        // over.
        engine = test::MakeHeadlessEngine();
        title.scripts[0] = {};
        uint32_t loop = Loop(c.count);
        MarkSystem(32);
        LoopEnd(loop);
        Mark("|");
        MarkSystem(32);
        Stop();
        Run();
        EXPECT_EQ(Marks(), c.marks) << "count " << c.count;
        EXPECT_EQ(system->control.loopDepth, 0);
        EXPECT_EQ(TakeError(), 0);
    }
}

// A count of -1 never ends on its own. The IF on counter ≥ 4 runs LOOPBREAK 1 in the fourth pass,
// which also closes the open block.
TEST_F(ControlFlowTest, EndlessLoopLeftByLoopBreak) {
    uint32_t loop = Loop(-1);
    MarkSystem(32);
    uint32_t block = If(Compare(32, expr::kGreaterEqual, 4));
    Count(38, 1);
    // The IF's slot 2 points at its END.
    Patch(block, 2, End());
    LoopEnd(loop);
    Mark("|");
    MarkSystem(32);
    Stop();
    Run();
    EXPECT_EQ(Marks(), "1,2,3,4,|0,");
    EXPECT_EQ(system->control.blockDepth, 0);
    EXPECT_EQ(system->control.loopDepth, 0);
}

// In the second and last pass, LOOPCONTINUE skips "b" and the loop then ends, giving a, b, a.
TEST_F(ControlFlowTest, LoopContinueInTheLastPassEndsTheLoop) {
    uint32_t loop = Loop(2);
    Mark("a");
    uint32_t block = If(Compare(32, expr::kEqual, 2));
    Count(39, 1);
    Patch(block, 2, End());
    Mark("b");
    LoopEnd(loop);
    Mark("|");
    Stop();
    Run();
    EXPECT_EQ(Marks(), "aba|");
    EXPECT_EQ(system->control.blockDepth, 0);
    EXPECT_EQ(system->control.loopDepth, 0);
}

// LOOPBREAK 2 in the inner loop's first pass leaves both loops, so "x" prints once and "never" not
// at all.
TEST_F(ControlFlowTest, LoopBreakTwoLeavesBothLoops) {
    uint32_t outer = Loop(3);
    uint32_t inner = Loop(3);
    Mark("x");
    Count(38, 2);
    LoopEnd(inner);
    Mark("never");
    LoopEnd(outer);
    Mark("|");
    MarkSystem(32);
    Stop();
    Run();
    EXPECT_EQ(Marks(), "x|0,");
    EXPECT_EQ(system->control.loopDepth, 0);
}

TEST_F(ControlFlowTest, LeavingMoreLevelsThanAreOpenIsRejected) {
    // One loop and one block are open; counts of depth + 1 and above are refused, 0 and less do nothing.
    struct Case {
        uint8_t command;
        int64_t n;
        int32_t error;
    };
    for (const Case& c : std::vector<Case>{{38, 2, 101300}, {38, 9, 101300}, {39, 2, 101300}, {28, 2, 101300},
                                           {28, 100, 101300}, {29, 2, 101300}, {38, 0, 0}, {28, -1, 0}}) {
        engine = test::MakeHeadlessEngine();
        title.scripts[0] = {};
        reports = 0;
        uint32_t loop = Loop(1);
        uint32_t block = If(IntegerCode(1));
        Count(c.command, c.n);
        Mark("after");
        Patch(block, 2, End());
        LoopEnd(loop);
        Stop();
        Run();
        EXPECT_EQ(TakeError(), c.error) << int(c.command) << " " << c.n;
        EXPECT_EQ(Marks(), c.error ? "" : "after");
    }
}

// ELSEIF and plain ELSE are both command 7: with a condition and two jump slots, or with no
// records. The IF's slot 1 leads to the next branch and slot 2 to END. Each branch ends in command
// 27, whose positions are not needed.
TEST_F(ControlFlowTest, IfElseIfElseChains) {
    struct Case {
        int64_t value;
        std::string marks;
    };
    for (const Case& c : std::vector<Case>{{1, "one|"}, {2, "two|"}, {3, "other|"}}) {
        engine = test::MakeHeadlessEngine();
        title.scripts[0] = {};
        title.variables.entries.clear();
        title.Declare(1000, 1, {}, c.value);
        title.Declare(1001, 3, {}, 0, 0, "");
        uint32_t block = If(Compare(1000, expr::kEqual, 1));
        Mark("one");
        uint32_t skip1 = AddJumps(27, {});
        uint32_t elseIf = AddJumps(7, {Expression(Compare(1000, expr::kEqual, 2)), {1}, {2}});
        Patch(block, 1, elseIf);
        Mark("two");
        uint32_t skip2 = AddJumps(27, {});
        uint32_t plainElse = AddJumps(7, {});
        Patch(elseIf, 1, plainElse);
        Mark("other");
        uint32_t end = End();
        Patch(block, 2, end);
        Patch(elseIf, 2, end);
        (void)skip1;
        (void)skip2;
        Mark("|");
        Stop();
        Run();
        EXPECT_EQ(Marks(), c.marks);
        EXPECT_EQ(system->control.blockDepth, 0);
        EXPECT_EQ(TakeError(), 0);
    }
}

// A false IF with nothing in slot 1 goes straight to the END in slot 2.
TEST_F(ControlFlowTest, FalseIfWithoutElseContinuesAtItsEnd) {
    uint32_t block = If(IntegerCode(0));
    Mark("inside");
    Patch(block, 2, End());
    Mark("|");
    MarkSystem(32);
    Stop();
    Run();
    EXPECT_EQ(Marks(), "|0,");
    EXPECT_EQ(system->control.blockDepth, 0);
}

// BREAK 2 leaves both open blocks, skipping "no" and "no2". Then command 35 raises variable 1000
// by 1 each pass until the IF's test 1000 < 3 fails, printing "c" three times.
TEST_F(ControlFlowTest, BreakTwoLeavesBothBlocksAndContinueRetests) {
    uint32_t outer = If(IntegerCode(1));
    uint32_t inner = If(IntegerCode(1));
    Count(28, 2);
    Mark("no");
    Patch(inner, 2, End());
    Mark("no2");
    Patch(outer, 2, End());
    Mark("|");
    // CONTINUE jumps back to its IF, which tests the condition again.
    uint32_t again = If(Compare(1000, expr::kLess, 3));
    Add(35, {{0, ExpressionBuilder().Variable(1000).Take(), 1, 1}, {1, IntegerCode(1)}});
    Mark("c");
    Add(29);
    Patch(again, 2, End());
    Mark("|");
    Stop();
    Run();
    EXPECT_EQ(Marks(), "|ccc|");
    EXPECT_EQ(FindVariable(*engine, 1000)->integers[0], 3);
    EXPECT_EQ(system->control.blockDepth, 0);
    EXPECT_EQ(TakeError(), 0);
}

// Each of these commands fails with 101300 when no block, loop or call is open. Command 40, the
// loop end, reports 108120 instead. Nothing after the refusal runs.
TEST_F(ControlFlowTest, UnopenedBlocksAndLoopsAreReported) {
    struct Case {
        uint8_t command;
        int32_t error;
    };
    for (const Case& c : std::vector<Case>{{7, 101300}, {27, 101300}, {30, 101300}, {28, 101300}, {29, 101300},
                                           {38, 101300}, {39, 101300}, {40, 108120}, {54, 101300}}) {
        engine = test::MakeHeadlessEngine();
        title.scripts[0] = {};
        reports = 0;
        Add(c.command);
        Mark("after");
        Stop();
        Run();
        EXPECT_EQ(TakeError(), c.error) << int(c.command);
        EXPECT_EQ(Marks(), "") << int(c.command);
    }
}

TEST_F(ControlFlowTest, ElseIfWithoutAnOpenBlockStepsPastItsRecords) {
    engine->options.keepGoing = true;  // the thread goes on behind the refused command
    // The refused ELSEIF's records are stepped over rather than run as instructions, so the next
    // pass prints "after" with no new error.
    AddJumps(7, {Expression(IntegerCode(1)), {0}});
    Mark("after");
    Stop();
    Run();
    EXPECT_EQ(TakeError(), 101300);
    test::RunPasses(*engine);
    EXPECT_EQ(Marks(), "after");
    EXPECT_EQ(TakeError(), 0);
}

// Fifteen nested IFs fit. The sixteenth is refused with 101600 and leaves the depth at 15, and the
// same holds for LOOP.
TEST_F(ControlFlowTest, SixteenthNestedIfAndLoopOverflow) {
    for (int i = 0; i < 16; ++i) If(IntegerCode(1));
    Stop();
    Run();
    EXPECT_EQ(TakeError(), 101600);
    EXPECT_EQ(system->control.blockDepth, 15);

    engine = test::MakeHeadlessEngine();
    reports = 0;
    title.scripts[0] = {};
    for (int i = 0; i < 16; ++i) Loop(2);
    Stop();
    Run();
    EXPECT_EQ(TakeError(), 101600);
    EXPECT_EQ(system->control.loopDepth, 15);
}

TEST_F(ControlFlowTest, SixteenthNestedGosubOverflows) {
    // A subroutine that calls itself.
    uint32_t call = Add(25, {{0, TextCode("SUB")}});
    // The label points at the GOSUB itself, so each call calls again until the sixteenth is
    // refused at call level 15.
    title.AddLabel("SUB", 0, call);
    Run();
    EXPECT_EQ(TakeError(), 101600);
    EXPECT_EQ(system->control.callLevel, 15);
}

TEST_F(ControlFlowTest, GosubParametersKeepEarlierValuesOfOtherKinds) {
    // First call: real 1 = 2.5, integer 2 = 9, text 3 = z (argument count 4).
    Add(25, {{0, TextCode("SUB")}, {9, expr::RealCode(2.5), 2}, {2, IntegerCode(9)}, {19, TextCode("z")}});
    Mark("/");
    MarkSystem(38, 1);
    MarkSystem(38, 2);
    MarkSystem(38, 3);
    Mark("/");
    // Second call: integer 1 = 5, real 2 = 0.5 (argument count 3).
    Add(25, {{0, TextCode("SUB")}, {1, IntegerCode(5)}, {10, expr::RealCode(0.5), 2}});
    Mark("/");
    MarkSystem(38, 1);
    MarkSystem(38, 2);
    MarkSystem(39, 1);
    Stop();
    // The subroutine starts at the end of the code, after Stop.
    uint32_t sub = Code().Position();
    title.AddLabel("SUB", 0, sub);
    for (auto [n, k] : std::vector<std::pair<uint16_t, int>>{{34, 1}, {34, 2}, {34, 3}, {35, 1}, {35, 2}, {36, 3}, {34, 8}})
        MarkSystem(n, k);
    // RETURN with two integers, then with one real: the other kinds keep what was there.
    uint32_t block = If(ExpressionBuilder().Indexed(34).Integer(1).CloseIndex().Integer(0).Op(expr::kEqual).Take());
    Add(54, {{0, IntegerCode(11)}, {1, IntegerCode(12)}});
    Patch(block, 2, End());
    Add(54, {{8, expr::RealCode(1.25), 2}});
    Run();
    // The slashes separate four groups. They are the first call's seven parameter reads, the three
    // values after the first RETURN, the second call's reads, and the values after the second
    // RETURN.
    EXPECT_EQ(Marks(), "0,9,0,2.500000,0.000000,z,0,/11,12,0,/5,9,0,2.500000,0.500000,,0,/11,0,1.250000,");
    EXPECT_EQ(system->control.callLevel, 0);
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(ControlFlowTest, ReturnAtLevelZeroEndsAStartedThreadButNotSystem) {
    engine->options.keepGoing = true;  // SYSTEM goes on after its refused RETURN
    // RETURN at level 0 fails in SYSTEM with 101300, yet SYSTEM later prints "after".
    Add(54);
    Mark("after");
    Stop();
    uint32_t worker = Code().Position();
    Mark("w");
    Add(54);
    Mark("never");
    title.Install(*engine);
    ASSERT_EQ(LoadScriptFiles(*engine), 0);
    ASSERT_EQ(StartSystemThread(*engine), 0);
    EngineNode* node = test::AddThread(&engine->threadRoot, "worker", 200);
    ScriptThread* t = node->As<ScriptThread>();
    // The worker starts at its code in script 0. Its RETURN at level 0 ends and removes the
    // worker, so "never" is not printed.
    ASSERT_EQ(JumpToScript(*engine, *t, 0, worker), 0);
    test::RunPasses(*engine);
    EXPECT_EQ(Marks(), "w");
    EXPECT_EQ(FindChild(*engine, &engine->threadRoot, "worker", 0), nullptr);
    EXPECT_EQ(TakeError(), 101300);
    test::RunPasses(*engine);  // SYSTEM goes on after its failed RETURN
    EXPECT_EQ(Marks(), "wafter");
}

// A GOTO to a label in script 1 loads that file. Its file variable 1003 gets its declared 4, and
// SYSTEM's scriptNumber becomes 1.
TEST_F(ControlFlowTest, GotoIntoAnotherScriptFileLoadsIt) {
    title.AddScript("second.kss");
    title.Declare(1003, 1, {}, 4, 0, "", 2, 1);  // a file variable of the second script
    Add(24, {{0, TextCode("THERE")}});
    Mark("never");
    Mark("back", 1);
    title.AddLabel("THERE", 1, Code(1).Position());
    Mark("there", 1);
    Stop(1);
    Run();
    EXPECT_EQ(Marks(), "there");
    EXPECT_EQ(system->scriptNumber, 1);
    EXPECT_EQ(FindVariable(*engine, 1003)->integers[0], 4);
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(ControlFlowTest, GotoTakesTheLabelDepthsAndAMissingLabelIsReported) {
    engine->options.keepGoing = true;  // several refusals in one run
    title.AddLabel("DEEP", 0, 0, 15, 0);
    title.AddLabel("INNER", 0, 0, 3, 2);
    Add(24, {{0, TextCode("DEEP")}});
    Add(24, {{0, ExpressionBuilder().Text("NO").Text("WHERE").Variable(1001).Op('+').Op('+').Take()}});
    uint32_t jump = Add(24, {{0, TextCode("INNER")}});
    title.Install(*engine);
    ASSERT_EQ(LoadScriptFiles(*engine), 0);
    ASSERT_EQ(StartSystemThread(*engine), 0);
    system = FindChild(*engine, &engine->threadRoot, "SYSTEM", 0)->As<ScriptThread>();
    // The label's 15 blocks and the one saved by the call pass the limit.
    system->control.callLevel = 1;
    system->control.callSavedBlockDepth[0] = 1;
    test::RunPasses(*engine);
    // DEEP's 15 blocks plus the 1 saved by the call make 16, which is refused. On the next pass
    // the text built from "NO", "WHERE" and variable 1001 names no label, giving 108180.
    EXPECT_EQ(TakeError(), 101600);
    test::RunPasses(*engine);
    EXPECT_EQ(TakeError(), 108180);
    // At call level 1 the depths saved by the call are added to the label's.
    system->control.callLevel = 1;
    system->control.callSavedBlockDepth[0] = 2;
    system->control.callSavedLoopDepth[0] = 1;
    test::RunPasses(*engine);
    EXPECT_EQ(system->position, 18u);  // INNER is at 0, where GOTO DEEP fails again
    // INNER's 3 blocks plus the 2 saved give 5, and its 2 loops plus the 1 saved give 3.
    EXPECT_EQ(system->control.blockDepth, 5);
    EXPECT_EQ(system->control.loopDepth, 3);
    EXPECT_EQ(TakeError(), 101600);
    (void)jump;
}

// A label may record depths that no thread can hold (code that is never reached): a jump there and a thread
// started there are refused with 101600, and the thread that asked keeps its depths and goes on.
TEST_F(ControlFlowTest, LabelsDeeperThanTheStacksAreRefusedWhereverAThreadWouldTakeThem) {
    engine->options.keepGoing = true;
    // Each label records depths beyond the 15 that fit: 16 blocks, 16 loops, or 255 of each. For
    // each, a GOTO and command 70, which starts thread "t" plus the name there, are both refused.
    const std::vector<std::pair<std::string, std::pair<uint8_t, uint8_t>>> labels = {
        {"BLOCKS", {16, 0}}, {"LOOPS", {0, 16}}, {"BOTH", {255, 255}}};
    for (const auto& [name, depths] : labels) {
        title.AddLabel(name, 0, 0, depths.first, depths.second);
        Add(24, {{0, TextCode(name)}});
        Add(70, {{0, TextCode("t" + name)}, {5, TextCode(name)}});
    }
    Mark("on");
    Stop();
    Run();
    // Up to eight more frames run until "on" appears.
    for (int frame = 0; frame < 8 && Marks().empty(); ++frame) test::RunPasses(*engine);
    EXPECT_EQ(Marks(), "on");
    // Six reports come from three refused jumps and three refused starts. SYSTEM keeps depths of
    // 0, and none of the started threads exists.
    EXPECT_EQ(engine->errors.reportCount, 6);
    EXPECT_EQ(TakeError(), 101600);
    EXPECT_EQ(system->control.blockDepth, 0);
    EXPECT_EQ(system->control.loopDepth, 0);
    for (const auto& [name, depths] : labels) EXPECT_EQ(FindChild(*engine, &engine->threadRoot, "t" + name, 0), nullptr);
}

TEST_F(ControlFlowTest, LabelExist) {
    // Command 34 writes 1 into integer variable 1000 for the existing label SYSTEM_START. For
    // NOWHERE it writes 0 into real variable 1002, which was declared as 3.0.
    Add(34, {{0, TextCode("SYSTEM_START")}, {1, ExpressionBuilder().Variable(1000).Take()}, {2, IntegerCode(1)}});
    Add(34, {{0, TextCode("NOWHERE")}, {1, ExpressionBuilder().Variable(1002).Take()}, {2, IntegerCode(1)}});
    Stop();
    title.variables.entries.clear();
    title.Declare(1000, 1, {}, 7);
    title.Declare(1001, 3, {}, 0, 0, "");
    title.Declare(1002, 2, {}, 0, 3.0);
    Run();
    EXPECT_EQ(FindVariable(*engine, 1000)->integers[0], 1);
    EXPECT_EQ(FindVariable(*engine, 1002)->reals[0], 0.0);
    EXPECT_EQ(TakeError(), 0);
}

}  // namespace
}  // namespace kavrin
