// The sound commands run by the scheduler in a title held in memory: a sound whose channel cannot be had.
#include <gtest/gtest.h>

#include "script/language_fixture.h"
#include "sound/sound_commands.h"

namespace kavrin::test {
namespace {

constexpr uint8_t kSound = 65;

class SoundCommandTest : public LanguageTest {};

TEST_F(SoundCommandTest, ASoundWhoseChannelCannotBeHadIsReportedAndLeavesNoNode) {
    engine->config.soundEnabled = true;
    Add(kSound, {{0, expr::TextCode("se")}, {3, expr::TextCode("tone")}});
    Stop();
    engine->refuseAllocation = [] { return true; };
    Start();
    EXPECT_EQ(TakeError(), 100010);
    EXPECT_TRUE(engine->run.quitRequested);
    EXPECT_EQ(FindSound(*engine, "se"), nullptr);
    EXPECT_EQ(engine->soundRoot.firstChild, nullptr);
}

}  // namespace
}  // namespace kavrin::test
