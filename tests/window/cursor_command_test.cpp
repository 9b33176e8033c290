// CURSOR: visibility and auto-hide by mode, the idle delay and show triggers, run through the scheduler.
#include <gtest/gtest.h>

#include "script/language_fixture.h"

namespace kavrin {
namespace {

using expr::IntegerCode;

constexpr uint8_t kCursor = 48;

class CursorCommandTest : public test::LanguageTest {
protected:
    // Each call makes a new headless engine, so a second call in the same test starts from
    // defaults and does not see the first call's settings. Clearing script 0 leaves only this
    // command and Stop to run.
    void Cursor(std::vector<Argument> arguments) {
        engine = test::MakeHeadlessEngine();
        title.scripts[0] = {};
        Add(kCursor, std::move(arguments));
        Stop();
        Run();
        EXPECT_EQ(TakeError(), 0);
    }
    // The id selects which argument slot of the command gets the value, wrapped as an integer
    // expression.
    static Argument Number(uint8_t id, int64_t value) { return {id, IntegerCode(value)}; }
};

TEST_F(CursorCommandTest, ModesShowOrHideAndSwitchAutoHide) {
    // The two "Before" flags set the starting state and the other three are the expected state
    // after the command. A request of 0 means none is left pending.
    struct Case {
        int64_t mode;
        bool visibleBefore, armedBefore;
        bool visible, autoHide, armed;
        uint8_t request;
    } cases[] = {
        {0, true, false, false, false, false, kCursorHideRequest},
        {0, false, false, false, false, false, 0},
        {1, false, false, true, true, false, kCursorShowRequest},
        {1, false, true, false, true, true, 0},  // hidden by the idle timer: stays hidden
        {2, false, true, true, true, true, kCursorShowRequest},
        {2, true, false, true, true, true, 0},  // shown already: only the timer restarts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " visible " << c.visibleBefore << " armed "
                                        << c.armedBefore);
        engine = test::MakeHeadlessEngine();
        title.scripts[0] = {};
        engine->input.cursor.visible = c.visibleBefore;
        // Auto-hide starts on only in the mode 0 rows. The expected false there shows mode 0 turns
        // it off, and the expected true in the other rows shows modes 1 and 2 turn it on.
        engine->input.cursor.autoHide = c.mode == 0;
        engine->windows[0].hideArmed = c.armedBefore ? 1 : 0;
        Add(kCursor, {Number(0, c.mode)});
        Stop();
        Run();
        EXPECT_EQ(TakeError(), 0);
        EXPECT_EQ(engine->input.cursor.visible, c.visible);
        EXPECT_EQ(engine->input.cursor.autoHide, c.autoHide);
        // hideArmed is an integer flag, so any nonzero value counts as armed.
        EXPECT_EQ(engine->windows[0].hideArmed != 0, c.armed);
        EXPECT_EQ(engine->input.cursor.pendingRequest, c.request);
    }
}

TEST_F(CursorCommandTest, DelayTriggersAndShape) {
    // Slot 1 sets the idle delay in ms and slots 2 to 4 set the move, button and wheel show
    // triggers. Slot 7 sets the shape: 11 gives Hand here and 14 gives Arrow in the second call.
    Cursor({Number(1, 700), Number(2, 0), Number(3, 0), Number(4, 1), Number(7, 11)});
    EXPECT_EQ(engine->input.cursor.idleDelay, 700u);
    EXPECT_EQ(engine->windows[0].showCursorOnMove, 0);
    EXPECT_EQ(engine->windows[0].showCursorOnButton, 0);
    EXPECT_EQ(engine->windows[0].showCursorOnWheel, 1);
    EXPECT_EQ(test::Headless(*engine).CurrentCursorShape(), platform::CursorShape::Hand);
    Cursor({Number(7, 14)});
    EXPECT_EQ(test::Headless(*engine).CurrentCursorShape(), platform::CursorShape::Arrow);
}

}  // namespace
}  // namespace kavrin
