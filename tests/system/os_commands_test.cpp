// QUIT, ARGNOP and OPTIONSET run through the scheduler like any command.
#include "system/os_commands.h"

#include <gtest/gtest.h>

#include "support/test_engine.h"
#include "support/test_title.h"

namespace kavrin {
namespace {

class OsCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::MakeHeadlessEngine();
        engine->options.keepGoing = true;  // a failed check lets the thread go on
        ASSERT_EQ(CreateVariableTable(*engine, 1100), 0);
        engine->scripts.commandTable = test::TestTitle().commands;
        system = FindChild(*engine, &engine->threadRoot, "SYSTEM", 0)->As<ScriptThread>();
    }
    void Run() {
        test::LoadCode(*system, code);
        test::RunPasses(*engine);
    }
    std::unique_ptr<Engine> engine;
    ScriptThread* system = nullptr;
    test::CodeAssembler code;
};

TEST_F(OsCommandsTest, QuitWithAndWithoutRestart) {
    struct Case {
        bool given;
        int64_t value;
        bool restart;
    };
    for (const Case& c : std::vector<Case>{{false, 0, false}, {true, 1, true}, {true, 0x100, false}, {true, 0, false}}) {
        SetUp();
        if (c.given) code.Add(8, {{0, test::ExprInt(c.value)}});
        else code.Add(8);
        code.Add(80, {{0, test::ExprInt(1)}});
        Run();
        EXPECT_TRUE(engine->run.quitRequested);
        EXPECT_EQ(engine->run.restartOnExit, c.restart) << c.value;
        // The thread stopped right after QUIT.
        EXPECT_EQ(system->position, code.code.size() - 18);
        code = test::CodeAssembler();
    }
}

// BACKGROUND's screen-saver flag reaches the desktop at once: set, the screen saver waits; clear, it may start.
// A title that is the screen saver itself never holds it off.
TEST_F(OsCommandsTest, BackgroundHoldsTheScreenSaverOffWhileItsFlagIsSet) {
    struct Case {
        int64_t flag;
        bool screenSaverMode;
        bool allowed;
    };
    for (const Case& c : std::vector<Case>{{0, false, true}, {1, false, false}, {0x101, false, false},
                                           {0x100, false, true}, {1, true, true}}) {
        SetUp();
        engine->paths.screenSaverMode = c.screenSaverMode;
        test::Headless(*engine).AllowScreenSaver(!c.allowed);
        code.Add(69, {{0, test::ExprInt(c.flag)}});
        code.Add(80, {{0, test::ExprInt(1)}});
        Run();
        EXPECT_EQ(test::Headless(*engine).ScreenSaverAllowed(), c.allowed) << c.flag << " " << c.screenSaverMode;
        code = test::CodeAssembler();
    }
}

TEST_F(OsCommandsTest, ArgnopEvaluatesAndChecksOnly) {
    for (uint8_t command : {10, 47, 63, 76}) {
        SetUp();
        code.Add(command, {{0, test::ExprInt(5)}});
        code.Add(80, {{0, test::ExprInt(1)}});
        Run();
        EXPECT_EQ(system->position, code.code.size()) << int(command);
        EXPECT_EQ(engine->errors.reportCount, 0);
        code = test::CodeAssembler();
    }
    // A failing check makes the thread yield after the command; it goes on with the next one in the
    // next pass.
    code.Add(10, {{2, test::ExprInt(0)}});
    code.Add(8);
    Run();
    EXPECT_EQ(engine->errors.lastNumber, 101010);
    EXPECT_EQ(system->position, 18u);
    EXPECT_FALSE(engine->run.quitRequested);
    test::RunPasses(*engine);
    EXPECT_TRUE(engine->run.quitRequested);
    EXPECT_EQ(engine->errors.reportCount, 1);
}

TEST_F(OsCommandsTest, OptionSetStoresTheLowBytesOfTheGivenSwitches) {
    struct Case {
        std::vector<std::pair<uint8_t, int64_t>> args;  // id, value
        uint8_t keyboard, joystick, mouse;
        bool autoHide;
    };
    const std::vector<Case> cases = {
        {{}, 1, 0, 1, true},
        {{{1, 1}}, 1, 1, 1, true},
        {{{0, 0x100}, {2, 0}}, 0, 0, 0, false},  // the mouse off: auto-hide off
        {{{2, 0x102}}, 1, 0, 2, true},           // neither 0 nor 1: stored without the cursor effects
    };
    for (const Case& c : cases) {
        SetUp();
        test::Arg args[3];
        for (size_t i = 0; i < c.args.size(); ++i) args[i] = {c.args[i].first, test::ExprInt(c.args[i].second)};
        if (c.args.empty()) code.Add(31);
        else if (c.args.size() == 1) code.Add(31, {args[0]});
        else code.Add(31, {args[0], args[1]});
        code.Add(80, {{0, test::ExprInt(1)}});
        Run();
        EXPECT_EQ(engine->input.keyboardSampling, c.keyboard);
        EXPECT_EQ(engine->input.joystickSampling, c.joystick);
        EXPECT_EQ(engine->input.mouseSampling, c.mouse);
        EXPECT_EQ(engine->input.cursor.autoHide, c.autoHide);
        EXPECT_EQ(engine->errors.reportCount, 0);
        code = test::CodeAssembler();
    }
}

}  // namespace
}  // namespace kavrin
