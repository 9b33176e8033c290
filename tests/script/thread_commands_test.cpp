// THREADSTART, THREADEND, THREADINFO and the ThreadSnapshot text, run through the scheduler.
#include "script/thread_commands.h"

#include "language_fixture.h"
#include "script/control_flow.h"
#include "script/thread_snapshot.h"

namespace kavrin {
namespace {

using expr::ExpressionBuilder;
using expr::IntegerCode;
using expr::TextCode;

// Drives the thread commands through a loaded title. Each test appends commands to SYSTEM's script
// with Add, and Stop closes the group of commands run in one frame. Run or RunPasses then executes
// scheduler passes. The checks read threads found under threadRoot, the last error reported, and
// the marks left by Mark. SetUp turns on keepGoing so one run can collect several refused
// commands, and declares 1004 as a text variable for snapshot and info results. Load installs the
// title and starts SYSTEM without running a pass, for tests that set thread state by hand before
// the first pass.
class ThreadCommandsTest : public test::LanguageTest {
protected:
    void SetUp() override {
        LanguageTest::SetUp();
        engine->options.keepGoing = true;  // the tests make several refusals in one run
        title.Declare(1004, 3, {}, 0, 0, "");
    }
    static std::string Var(uint16_t n) { return ExpressionBuilder().Variable(n).Take(); }
    // Names are looked up as paths below threadRoot, so a thread inside a group is found as grp/t.
    EngineNode* Find(const std::string& path) { return FindChild(*engine, &engine->threadRoot, path, 2); }
    // Loads the title without running anything.
    void Load() {
        title.Install(*engine);
        ASSERT_EQ(LoadScriptFiles(*engine), 0);
        ASSERT_EQ(StartSystemThread(*engine), 0);
        // Kept so tests can clear SYSTEM's waitFrames between passes and so reach its next group
        // of commands.
        system = Find("SYSTEM")->As<ScriptThread>();
    }
};

TEST_F(ThreadCommandsTest, StartAdjustPauseAndEnd) {
    // A name, id 1 = 2 and a label create a thread named anim.2. The number is joined to the name
    // with a dot and also becomes the order key, which is 2 here.
    Add(70, {{0, TextCode("anim")}, {1, IntegerCode(2)}, {5, TextCode("ANIM")}});
    Stop();
    // Second frame: the same name with a label, then a key change by operator 1 (add).
    Add(70, {{0, TextCode("anim")}, {1, IntegerCode(2)}, {5, TextCode("ANIM")}});
    // Id 4 carries value 10 with operator 1, so the key goes from 2 to 2 + 10 = 12. Id 2 = 0
    // pauses the thread.
    Add(70, {{0, TextCode("anim")}, {1, IntegerCode(2)}, {4, IntegerCode(10), 1, 1}, {2, IntegerCode(0)}});
    Stop();
    // Id 2 = 1 lets anim.2 run again. Naming a thread that does not exist is reported as 101400.
    Add(70, {{0, TextCode("anim")}, {1, IntegerCode(2)}, {2, IntegerCode(1)}});
    Add(70, {{0, TextCode("missing")}});
    Stop();
    // The thread is first named by name and number separately, then by the joined name anim.2. The
    // first command ends the thread, so the second finds nothing.
    Add(71, {{0, TextCode("anim")}, {1, IntegerCode(2)}});
    Add(71, {{0, TextCode("anim.2")}});
    Stop();
    // anim.2 starts at ANIM and keeps adding marks for as long as it is allowed to run, which is
    // what the pause checks compare.
    title.AddLabel("ANIM", 0, Code().Position());
    Mark("a");
    Add(80, {{0, IntegerCode(1)}});
    Add(24, {{0, TextCode("ANIM")}});
    Run();
    EngineNode* anim = Find("anim.2");
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->orderKey, 2);
    EXPECT_EQ(TakeError(), 0);
    const std::string afterFirst = Marks();
    // With waitFrames cleared, the next pass reaches SYSTEM's second group, where starting anim.2
    // again is reported as 101410.
    system->waitFrames = 0;
    test::RunPasses(*engine);
    EXPECT_EQ(TakeError(), 101410);
    // After one more pass the key reads 2 + 10 = 12 and runEnabled is 0.
    system->waitFrames = 0;
    test::RunPasses(*engine);
    EXPECT_EQ(anim->orderKey, 12);
    EXPECT_EQ(anim->As<ScriptThread>()->runEnabled, 0);
    // Paused: no marks in this frame.
    const std::string paused = Marks();
    // A pass while paused must leave the marks as they were.
    test::RunPasses(*engine);
    EXPECT_EQ(Marks(), paused);
    // The third group resumes anim.2, and its unknown name reports 101400.
    system->waitFrames = 0;
    test::RunPasses(*engine);
    EXPECT_EQ(anim->As<ScriptThread>()->runEnabled, 1);
    EXPECT_EQ(TakeError(), 101400);
    test::RunPasses(*engine);
    EXPECT_GT(Marks().size(), paused.size());
    // The last group ends anim.2 and then fails to find it.
    system->waitFrames = 0;
    test::RunPasses(*engine);
    EXPECT_EQ(Find("anim.2"), nullptr);
    EXPECT_EQ(TakeError(), 101400);  // the second THREADEND finds nothing
    (void)afterFirst;
}

TEST_F(ThreadCommandsTest, OrderKeyOperators) {
    // Each case starts thread t at key start, applies operator op with value, and expects the key
    // shown.
    struct Case {
        int64_t start;
        uint8_t op;
        int64_t value;
        int64_t expected;
    };
    // Operators 0 to 4 set, add, subtract, multiply and divide. Results of subtract, multiply and
    // divide below 1 become 1: 5 − 9, 5 × −1 and 12 ÷ −3 = −4 all give 1, and 12 ÷ 0 leaves 12. A
    // plain set is not clamped, so −4 stays −4.
    for (const Case& c : std::vector<Case>{{5, 0, 7, 7}, {5, 1, 7, 12}, {5, 2, 3, 2}, {5, 2, 9, 1}, {5, 3, 3, 15},
                                           {5, 3, -1, 1}, {12, 4, 5, 2}, {12, 4, 0, 12}, {12, 4, -3, 1}, {5, 0, -4, -4}}) {
        // A fresh engine and an emptied script 0 for each case, so no thread or command from an
        // earlier case remains.
        engine = test::MakeHeadlessEngine();
        title.scripts[0] = {};
        Add(70, {{0, TextCode("t")}, {4, IntegerCode(c.value), 1, c.op}});
        Stop();
        Load();
        // t is made by hand with key start before the pass, so the command only changes the key of
        // an existing thread.
        test::AddThread(&engine->threadRoot, "t", c.start);
        test::RunPasses(*engine);
        EXPECT_EQ(Find("t")->orderKey, c.expected) << c.start << " op " << int(c.op) << " " << c.value;
    }
    // A new thread without id 4 takes its number as its key, or 1.
    engine = test::MakeHeadlessEngine();
    title.scripts[0] = {};
    Add(70, {{0, TextCode("n")}, {1, IntegerCode(7)}, {5, TextCode("SYSTEM_START")}, {2, IntegerCode(0)}});
    Add(70, {{0, TextCode("plain")}, {5, TextCode("SYSTEM_START")}, {2, IntegerCode(0)}});
    Add(70, {{0, TextCode("keyed")}, {4, IntegerCode(3), 1, 2}, {5, TextCode("SYSTEM_START")}, {2, IntegerCode(0)}});
    Stop();
    Run();
    EXPECT_EQ(Find("n.7")->orderKey, 7);
    EXPECT_EQ(Find("plain")->orderKey, 1);
    EXPECT_EQ(Find("keyed")->orderKey, 1);  // 1 − 3 is below 1
}

TEST_F(ThreadCommandsTest, EndingTheMainThreadIsRefused) {
    // All four commands are refused, and one error surfaces per pass, in order. SYSTEM survives
    // both attempts to end it.
    Add(71, {{0, TextCode("SYSTEM")}});
    // Without a name, the command ends the thread running it, which is SYSTEM here, so it is
    // refused the same way.
    Add(71);
    // An unknown start label reports 108180. The name holding a space and a slash reports 101293.
    Add(70, {{0, TextCode("x")}, {5, TextCode("NOWHERE")}});
    Add(70, {{0, TextCode("a b/")}});
    Stop();
    Run();
    EXPECT_EQ(TakeError(), 101420);
    test::RunPasses(*engine);
    EXPECT_EQ(TakeError(), 101420);
    test::RunPasses(*engine);
    EXPECT_EQ(TakeError(), 108180);
    test::RunPasses(*engine);
    EXPECT_EQ(TakeError(), 101293);
    ASSERT_NE(Find("SYSTEM"), nullptr);
}

TEST_F(ThreadCommandsTest, ThreadEndWithoutNameEndsTheCurrentThread) {
    // w starts at label W and runs the nameless end command, which ends w itself, so the mark
    // after it never appears.
    Add(70, {{0, TextCode("w")}, {5, TextCode("W")}, {8, IntegerCode(1)}});
    Stop();
    title.AddLabel("W", 0, Code().Position());
    Mark("w");
    Add(71);
    Mark("never");
    Run();
    EXPECT_EQ(Marks(), "w");
    EXPECT_EQ(Find("w"), nullptr);
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(ThreadCommandsTest, ThreadInfoQueriesInTheirOrder) {
    // Only the variables declared below exist. 1005 holds eight integers preset to −1, so an
    // element no query wrote would still read −1.
    title.variables.entries.clear();
    title.Declare(1000, 1, {}, 0);
    title.Declare(1001, 3, {}, 0, 0, "");
    title.Declare(1002, 2, {}, 0, 9.0);
    title.Declare(1004, 3, {}, 0, 0, "old");
    title.Declare(1005, 1, {8}, -1);
    // Each call asks about SYSTEM with the query id query plus any in more, storing into element
    // element of var. When several ids are given, one wins in a fixed order that is not numeric: 3
    // beats 4 and 16, and 13 beats 8.
    auto info = [&](int query, uint16_t var, int64_t element, std::vector<int> more = {}) {
        std::vector<Argument> args = {{0, TextCode("SYSTEM")},
                                      {2, ExpressionBuilder().Indexed(var).Integer(element).CloseIndex().Take()},
                                      {static_cast<uint8_t>(query), IntegerCode(1)}};
        for (int q : more) args.push_back({static_cast<uint8_t>(q), IntegerCode(1)});
        Add(72, args);
    };
    // The open IF around the queries makes SYSTEM's block depth 1, which is what element 1 reads.
    uint32_t block = If(IntegerCode(1));
    info(3, 1005, 0, {4, 16});   // exists wins over later queries
    info(13, 1005, 1, {8});      // block depth before script number
    info(8, 1005, 2, {16});      // script number before snapshot
    info(6, 1005, 3);
    info(9, 1005, 4);
    info(14, 1005, 5, {15});
    Patch(block, 2, End());
    // For a missing thread, query 3 stores 0 even into a real and query 7 stores an empty text,
    // replacing 9.0 and old.
    Add(72, {{0, TextCode("nobody")}, {2, Var(1002)}, {3, IntegerCode(1)}});
    Add(72, {{0, TextCode("nobody")}, {2, Var(1004)}, {7, IntegerCode(1)}});
    // Without id 0 the query is about the thread running it.
    Add(72, {{2, Var(1001)}, {7, IntegerCode(1)}});
    Stop();
    Run();
    const auto& v = FindVariable(*engine, 1005)->integers;
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 1);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], 100);
    EXPECT_NE(v[4], -1);
    EXPECT_EQ(v[5], 0);
    EXPECT_EQ(FindVariable(*engine, 1002)->reals[0], 0.0);
    EXPECT_EQ(FindVariable(*engine, 1004)->strings[0], "");
    EXPECT_EQ(Marks(), "main.kss");
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(ThreadCommandsTest, SnapshotTextOfAThreadWithNothingOpen) {
    Load();
    // Only position and currentField are set; every other field is as Load left it.
    system->position = 0x12345678;
    system->currentField = 0xABCDEF01;
    const std::string expected = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) + "aaaaaaaaaa" + "klmnopab" +
                                 "bcdefghi" + "aaaaaaai" + "main.kss";
    EXPECT_EQ(WriteThreadSnapshot(*engine, *system), expected);
    // The text is eight leading bytes, 34 letters of fields, and the eight-byte name main.kss.
    EXPECT_EQ(expected.size(), 8u + 34u + 8u);
}

TEST_F(ThreadCommandsTest, SnapshotRoundTripContinuesInsideBlocksLoopsAndCalls) {
    // SYSTEM: IF 1 { LOOP 3 { GOSUB SUB } } then, once, start "copy" from the snapshot taken in pass 2.
    uint32_t outer = If(IntegerCode(1));
    // Each Patch fills an opening command's jump with the position of its closing command.
    uint32_t loop = AddJumps(37, {Expression(IntegerCode(3), 0), {1}});
    Add(25, {{0, TextCode("SUB")}});
    Patch(loop, 1, AddJumps(40, {}));
    Patch(outer, 2, AddJumps(30, {}));
    Mark("|");
    // Runs once. SUB sets 1000 to 1 when it takes the snapshot, and this block sets 1000 to 2
    // before starting copy from that snapshot.
    uint32_t once = If(ExpressionBuilder().Variable(1000).Integer(1).Op(expr::kEqual).Take());
    Add(35, {{0, Var(1000)}, {1, IntegerCode(2)}});
    // copy gets label SUB and the snapshot in 1004. Its marks begin with S and not with a pass
    // number, so it resumes where the snapshot was taken rather than at SUB's first command.
    Add(70, {{0, TextCode("copy")}, {5, TextCode("SUB")}, {6, Var(1004)}, {8, IntegerCode(1)}});
    Patch(once, 2, AddJumps(30, {}));
    Stop();
    title.AddLabel("SUB", 0, Code().Position());
    MarkSystem(32);
    // Only in loop pass 2, and only while 1000 is still 0, is SYSTEM's snapshot stored in 1004 and
    // S marked.
    uint32_t first = If(ExpressionBuilder().Variable(32).Integer(2).Op(expr::kEqual).Variable(1000).Integer(0)
                            .Op(expr::kEqual).Op(expr::kLogicalAnd).Take());
    Add(35, {{0, Var(1000)}, {1, IntegerCode(1)}});
    Add(72, {{2, Var(1004)}, {16, IntegerCode(1)}});
    Mark("S");
    Patch(first, 2, AddJumps(30, {}));
    Add(54);
    Run();
    // SYSTEM marks passes 1 to 3 and the snapshot. copy then marks S, returns into pass 3 and
    // leaves both blocks, which gives the second S3,|.
    EXPECT_EQ(Marks(), "1,2,S3,|S3,|");
    EXPECT_EQ(engine->errors.reportCount, 0);
    ScriptThread* copy = Find("copy")->As<ScriptThread>();
    // copy ran to its end, so every depth it restored has unwound to 0.
    EXPECT_EQ(copy->control.blockDepth, 0);
    EXPECT_EQ(copy->control.loopDepth, 0);
    EXPECT_EQ(copy->control.callLevel, 0);
    // The snapshot itself: two blocks, one call, one loop in pass 2 of 3.
    const std::string snapshot = FindVariable(*engine, 1004)->strings[0];
    ASSERT_GT(snapshot.size(), 8u + 2u);
    EXPECT_EQ(snapshot.substr(8, 2), "ac");
}

TEST_F(ThreadCommandsTest, DamagedSnapshotsRestoreNothing) {
    title.AddScript("Second.KSS");
    Load();
    ScriptThread& t = *system;
    // Two blocks, one loop with a negative counter, and one call returning to script 1, so the
    // text carries block, loop and call parts.
    t.control.blockDepth = 2;
    t.control.loopDepth = 1;
    t.control.loopCounter[0] = -7;
    t.control.loopLimit[0] = 3;
    t.control.callLevel = 1;
    t.control.callReturnScript[0] = 1;
    t.position = 30;
    const std::string good = WriteThreadSnapshot(*engine, t);
    ScriptThread fresh;
    // Every cut of the text stops short of a field; nothing is restored and nothing is read past the end.
    for (size_t n = 0; n < good.size() - 8; ++n) {
        const std::string cut = good.substr(0, n);
        EXPECT_EQ(RestoreThreadSnapshot(*engine, fresh, std::string_view(cut.data(), cut.size())), -1) << n;
        EXPECT_EQ(TakeError(), 900000);
        EXPECT_EQ(fresh.control.blockDepth, 0);
    }
    std::string badLetter = good;
    // Changing a single letter of the text to z is enough to refuse it.
    badLetter[9] = 'z';
    EXPECT_EQ(RestoreThreadSnapshot(*engine, fresh, badLetter), -1);
    std::string deep = good;
    deep[8] = 'b';  // 16 blocks
    deep[9] = 'a';
    EXPECT_EQ(RestoreThreadSnapshot(*engine, fresh, deep), -1);
    EXPECT_EQ(TakeError(), 900000);
    // The whole text restores; counters come back as signed 32-bit values.
    ASSERT_EQ(RestoreThreadSnapshot(*engine, fresh, good), 0);
    EXPECT_EQ(fresh.control.blockDepth, 2);
    EXPECT_EQ(fresh.control.loopCounter[0], -7);
    EXPECT_EQ(fresh.control.callReturnScript[0], 1);
    EXPECT_EQ(fresh.position, 30u);
    // The file name is matched without regard to case; an unknown one keeps the script number.
    std::string other = good.substr(0, good.size() - 8 - 8) + "aaaaaaak" + "second.kss";
    ScriptThread moved;
    ASSERT_EQ(RestoreThreadSnapshot(*engine, moved, other), 0);
    EXPECT_EQ(moved.scriptNumber, 1);
    // An unknown file name reports 102130 and leaves scriptNumber at its earlier 1.
    std::string unknown = good.substr(0, good.size() - 8 - 8) + "aaaaaaae" + "none";
    EXPECT_EQ(RestoreThreadSnapshot(*engine, moved, unknown), -1);
    EXPECT_EQ(TakeError(), 102130);
    EXPECT_EQ(moved.scriptNumber, 1);
}

TEST_F(ThreadCommandsTest, NamesResolveAgainstTheThreadPath) {
    // With threadPath set to grp, a plain name is created under grp, while a leading colon places
    // top at the root.
    Add(70, {{0, TextCode("t")}, {5, TextCode("SYSTEM_START")}, {2, IntegerCode(0)}});
    Add(70, {{0, TextCode(":top")}, {5, TextCode("SYSTEM_START")}, {2, IntegerCode(0)}});
    MarkSystem(66);
    Stop();
    Load();
    test::AddThread(&engine->threadRoot, "grp", 5, true);
    engine->threadPath = "grp";
    test::RunPasses(*engine);
    EXPECT_NE(Find("grp/t"), nullptr);
    EXPECT_NE(Find("top"), nullptr);
    EXPECT_EQ(Marks(), "grp,");
    std::string path;
    // An empty part between slashes is refused with the same 101293 as other bad names.
    EXPECT_FALSE(ResolveThreadName(*engine, "a//b", path));
    EXPECT_EQ(TakeError(), 101293);
}

}  // namespace
}  // namespace kavrin
