// The scheduler: visiting order, one run per pass, waits, run switches, dispatch tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine.h"
#include "script/scheduler.h"
#include "support/test_engine.h"

namespace kavrin {
namespace {

using test::AddThread;
using test::Arg;
using test::CodeAssembler;
using test::ExprInt;
using test::Headless;
using test::LoadCode;
using test::MakeHeadlessEngine;
using test::RunPasses;

// Test commands live in free slots of the command table.
constexpr uint8_t kRecord = 20;   // records the running thread's name, then yields
constexpr uint8_t kHook = 21;     // runs the test's hook, then yields
constexpr uint8_t kRecordGoOn = 22;  // records and goes on

std::vector<std::string> gLog;
void (*gHook)(Engine&) = nullptr;

int Record(Engine& e) {
    gLog.push_back(e.currentThreadNode->nodeName);
    return -1;
}
int RecordGoOn(Engine& e) {
    gLog.push_back(e.currentThreadNode->nodeName);
    return 0;
}
int Hook(Engine& e) {
    gLog.push_back(e.currentThreadNode->nodeName);
    if (gHook) gHook(e);
    return -1;
}

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLog.clear();
        gHook = nullptr;
        engine = MakeHeadlessEngine();
        engine->dispatch[1][kRecord] = &Record;
        engine->dispatch[1][kHook] = &Hook;
        engine->dispatch[1][kRecordGoOn] = &RecordGoOn;
        // A loop of "record and yield" that every test thread runs unless told otherwise.
        loop.Add(kRecord);
        loop.Add(kRecord);
        loop.Add(kRecord);
        loop.Add(kRecord);
        // The start-up SYSTEM thread sleeps through these tests.
        system = FindChild(*engine, &engine->threadRoot, "SYSTEM", 0);
        system->As<ScriptThread>()->runEnabled = 0;
    }

    EngineNode* Thread(EngineNode* group, const std::string& name, int64_t key, const CodeAssembler& code) {
        EngineNode* node = AddThread(group, name, key);
        LoadCode(*node->As<ScriptThread>(), code);
        return node;
    }
    EngineNode* Thread(const std::string& name, int64_t key) { return Thread(&engine->threadRoot, name, key, loop); }

    std::unique_ptr<Engine> engine;
    CodeAssembler loop;
    EngineNode* system = nullptr;
};

TEST_F(SchedulerTest, HighestKeyFirstAndOldestFirstAmongEqualKeys) {
    Thread("low", 1);
    Thread("eq-old", 5);
    Thread("high", 9);
    Thread("eq-new", 5);
    RunPasses(*engine);
    EXPECT_EQ(gLog, (std::vector<std::string>{"high", "eq-old", "eq-new", "low"}));
}

TEST_F(SchedulerTest, StartupTreeRunsTheEmptyGroupBeforeSystem) {
    system->As<ScriptThread>()->runEnabled = 1;
    LoadCode(*system->As<ScriptThread>(), loop);
    EngineNode* group = FindChild(*engine, &engine->threadRoot, "", 1);
    ASSERT_NE(group, nullptr);
    Thread(group, "inside", 0, loop);
    RunPasses(*engine);
    EXPECT_EQ(gLog, (std::vector<std::string>{"inside", "SYSTEM"}));
}

TEST_F(SchedulerTest, EachThreadRunsUntilItsCommandYields) {
    CodeAssembler code;
    code.Add(kRecordGoOn);
    code.Add(kRecordGoOn);
    code.Add(kRecord);
    code.Add(kRecordGoOn);
    code.Add(kRecord);
    Thread(&engine->threadRoot, "a", 0, code);
    RunPasses(*engine);
    EXPECT_EQ(gLog.size(), 3u);
    RunPasses(*engine);
    EXPECT_EQ(gLog.size(), 5u);
}

// A thread added during a pass behind the last position that existed runs first in the next pass;
// a thread removed during the pass is never visited, and nobody runs twice.
TEST_F(SchedulerTest, ThreadsAddedAndRemovedDuringAPass) {
    static EngineNode* victim;
    static CodeAssembler* code;
    code = &loop;
    Thread("b", 2);
    CodeAssembler hookCode;
    hookCode.Add(kHook);
    hookCode.Add(kRecord);
    Thread(&engine->threadRoot, "c", 3, hookCode);
    victim = Thread("a", 1);
    gHook = [](Engine& e) {
        // Behind everything (highest key → last position) and in front (lowest key).
        EngineNode* late = AddThread(&e.threadRoot, "late", 100);
        LoadCode(*late->As<ScriptThread>(), *code);
        EngineNode* early = AddThread(&e.threadRoot, "early", -100);
        LoadCode(*early->As<ScriptThread>(), *code);
        RetireThreadNode(e, victim);
    };
    RunPasses(*engine);
    // Positions at the start were 1..4 (SYSTEM is off); c ran at 4, then the walk went on at 3, 2, 1 of the new list.
    EXPECT_EQ(gLog, (std::vector<std::string>{"c", "b", "early"}));
    gLog.clear();
    gHook = nullptr;
    RunPasses(*engine);
    EXPECT_EQ(gLog, (std::vector<std::string>{"late", "c", "b", "early"}));
}

TEST_F(SchedulerTest, ReorderingDuringAPassNeverRunsAThreadTwice) {
    static EngineNode* moved;
    moved = Thread("a", 9);
    CodeAssembler hookCode;
    hookCode.Add(kHook);
    hookCode.Add(kRecord);
    Thread(&engine->threadRoot, "b", 5, hookCode);
    Thread("c", 1);
    gHook = [](Engine& e) {
        // "a" ran already; moved to the front of the list, the walk meets it again at position 1.
        UnlinkNode(moved);
        InsertChild(&e.threadRoot, moved, -1);
    };
    RunPasses(*engine);
    EXPECT_EQ(gLog, (std::vector<std::string>{"a", "b"}));
    gLog.clear();
    RunPasses(*engine);
    EXPECT_EQ(gLog, (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(SchedulerTest, GroupSwitchedOffHidesItsThreads) {
    EngineNode* group = AddThread(&engine->threadRoot, "g", 5, true);
    Thread(group, "inner", 0, loop);
    Thread("outer", 1);
    group->As<ScriptThread>()->runAllowed = 0;
    RunPasses(*engine);
    EXPECT_EQ(gLog, (std::vector<std::string>{"outer"}));
    group->As<ScriptThread>()->runAllowed = 1;
    gLog.clear();
    RunPasses(*engine);
    EXPECT_EQ(gLog, (std::vector<std::string>{"inner", "outer"}));
}

TEST_F(SchedulerTest, RunSwitchesAreAndedAsBytes) {
    EngineNode* t = Thread("t", 0);
    t->As<ScriptThread>()->runEnabled = 2;  // 2 & 1 == 0
    RunPasses(*engine);
    EXPECT_TRUE(gLog.empty());
    t->As<ScriptThread>()->runAllowed = 3;
    RunPasses(*engine);
    EXPECT_EQ(gLog.size(), 1u);
}

TEST_F(SchedulerTest, RerunPassLetsEveryThreadRunAgainInTheSameFrame) {
    CodeAssembler hookCode;
    hookCode.Add(kHook);
    hookCode.Add(kRecord);
    hookCode.Add(kRecord);
    Thread(&engine->threadRoot, "setter", 5, hookCode);
    Thread("other", 1);
    gHook = [](Engine& e) { e.run.rerunPass = true; };
    RunPasses(*engine);
    EXPECT_EQ(gLog, (std::vector<std::string>{"setter", "other", "setter", "other"}));
}

TEST_F(SchedulerTest, WaitByPassesAndByMilliseconds) {
    CodeAssembler code;
    code.Add(80, {Arg{0, ExprInt(0)}, Arg{1, ExprInt(0)}});  // WAIT 0/0 does not yield
    code.Add(kRecordGoOn);
    code.Add(80, {Arg{0, ExprInt(2)}});  // two passes
    code.Add(kRecordGoOn);
    code.Add(80, {Arg{1, ExprInt(50)}});  // 50 ms
    code.Add(kRecord);
    Thread(&engine->threadRoot, "w", 0, code);
    RunPasses(*engine);
    EXPECT_EQ(gLog.size(), 1u);  // ran through WAIT 0/0, then waited 2 passes
    RunPasses(*engine);
    EXPECT_EQ(gLog.size(), 1u);
    RunPasses(*engine);  // the 2nd pass after the one in which it waited
    EXPECT_EQ(gLog.size(), 2u);
    RunPasses(*engine);
    EXPECT_EQ(gLog.size(), 2u);
    engine->platform->Sleep(49);
    RunPasses(*engine);
    EXPECT_EQ(gLog.size(), 2u);
    engine->platform->Sleep(1);
    RunPasses(*engine);
    EXPECT_EQ(gLog.size(), 3u);
}

TEST_F(SchedulerTest, SkipArgumentCommandsStepOverTheirRecords) {
    CodeAssembler code;
    code.Add(57, {Arg{0, ExprInt(1)}, Arg{1, ExprInt(2)}});
    code.Add(33);
    code.Add(kRecord);
    Thread(&engine->threadRoot, "n", 0, code);
    RunPasses(*engine);
    EXPECT_EQ(gLog.size(), 1u);
    EXPECT_FALSE(engine->run.quitRequested);
}

TEST_F(SchedulerTest, UnknownCommandEndsTheEngine) {
    CodeAssembler code;
    code.Add(85);
    code.Add(kRecord);
    Thread(&engine->threadRoot, "u", 0, code);
    RunPasses(*engine);
    EXPECT_TRUE(engine->run.quitRequested);
    EXPECT_EQ(engine->errors.lastNumber, 900050);
    EXPECT_TRUE(gLog.empty());
}

TEST_F(SchedulerTest, CodeRunningOffItsEndIsAnErrorNotARead) {
    CodeAssembler code;
    code.Add(kRecordGoOn);
    EngineNode* t = Thread(&engine->threadRoot, "end", 0, code);
    RunPasses(*engine);
    EXPECT_TRUE(engine->run.quitRequested);
    EXPECT_EQ(engine->errors.lastNumber, 900060);
    EXPECT_EQ(t->As<ScriptThread>()->position, 6u);
}

TEST_F(SchedulerTest, QuitStopsTheRunningThreadAfterItsCommand) {
    CodeAssembler code;
    code.Add(kHook);
    Thread(&engine->threadRoot, "q", 5, code);
    Thread("later", 1);
    gHook = [](Engine& e) { e.run.quitRequested = true; };
    RunPasses(*engine);
    EXPECT_EQ(gLog, (std::vector<std::string>{"q"}));
}

// With runWhenInactive off, an inactive main window holds the thread at its next command, which runs
// once the window is active again; scripted activation arrives while the command waits.
TEST(InactiveWindowTest, CommandWaitsForActivation) {
    auto engine = MakeHeadlessEngine("3 activate 1\n");
    gLog.clear();
    engine->dispatch[1][kRecord] = &Record;
    engine->run.runWhenInactive = false;
    engine->windows[0].active = 0;
    engine->windows[0].created = true;
    Headless(*engine).OpenWindow(0, {});
    CodeAssembler code;
    code.Add(kRecord);
    EngineNode* system = FindChild(*engine, &engine->threadRoot, "SYSTEM", 0);
    LoadCode(*system->As<ScriptThread>(), code);
    uint32_t before = engine->platform->Milliseconds();
    RunPasses(*engine);
    EXPECT_EQ(gLog, (std::vector<std::string>{"SYSTEM"}));
    EXPECT_EQ(engine->windows[0].active, 1);
    EXPECT_EQ(engine->run.frameIndex, 4u);  // frames 1..3 were spent waiting
    EXPECT_GE(engine->platform->Milliseconds() - before, 30u);
}

TEST(InactiveWindowTest, QuitWhileWaitingYieldsWithoutRunningTheCommand) {
    auto engine = MakeHeadlessEngine("2 quit\n");
    gLog.clear();
    engine->dispatch[1][kRecord] = &Record;
    engine->run.runWhenInactive = false;
    engine->windows[0].active = 0;
    engine->windows[0].created = true;
    Headless(*engine).OpenWindow(0, {});
    CodeAssembler code;
    code.Add(kRecord);
    EngineNode* system = FindChild(*engine, &engine->threadRoot, "SYSTEM", 0);
    LoadCode(*system->As<ScriptThread>(), code);
    RunPasses(*engine);
    EXPECT_TRUE(gLog.empty());
    EXPECT_TRUE(engine->run.quitRequested);
    EXPECT_EQ(system->As<ScriptThread>()->position, 0u);
}

// A debug build checks the mouse after every thousandth command; the four screen corners end the engine
// after a Yes, and are forgotten after a No.
class DebugCornerTest : public ::testing::TestWithParam<int> {};

TEST_P(DebugCornerTest, FourCornersAsk) {
    const int answer = GetParam();
    auto engine = MakeHeadlessEngine("0 answer " + std::to_string(answer) + "\n");
    engine->platform->BeginFrame(0);
    engine->config.debugMode = true;
    engine->config.screenWidth = 640;
    engine->config.screenHeight = 480;
    static int commands;
    commands = 0;
    engine->dispatch[1][kRecord] = [](Engine& e) {
        static const int kCorners[4][2] = {{8, 8}, {0, 471}, {631, 0}, {639, 479}};
        const int* corner = kCorners[(commands++ / 1000) % 4];
        test::Headless(e).SetMouse(corner[0], corner[1]);
        return commands == 4000 ? -1 : 0;
    };
    // One instruction fetched again and again: the handler rewinds its thread.
    static CommandHandler inner;
    inner = engine->dispatch[1][kRecord];
    engine->dispatch[1][kRecord] = [](Engine& e) {
        e.currentThread->position = 0;
        return inner(e);
    };
    CodeAssembler code;
    code.Add(kRecord);
    EngineNode* system = FindChild(*engine, &engine->threadRoot, "SYSTEM", 0);
    LoadCode(*system->As<ScriptThread>(), code);
    RunPasses(*engine);
    EXPECT_EQ(commands, 4000);
    EXPECT_EQ(engine->run.quitRequested, answer == platform::kResultYes);
    EXPECT_EQ(engine->run.cornerBits, 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, DebugCornerTest, ::testing::Values(platform::kResultYes, platform::kResultNo));

}  // namespace
}  // namespace kavrin
