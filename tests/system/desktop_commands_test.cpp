// The desktop commands' own rules: what CLIPGET keeps of the clipboard, the library names DLLCALL accepts, and
// what every modal box does to the cursor and the frames.
#include "system/desktop_commands.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/test_engine.h"
#include "system/external_library.h"
#include "system/modal_box.h"

namespace kavrin {
namespace {

TEST(ClipboardTextForScript, DropsControlBytesAndKeepsTwoByteCharactersWhole) {
    struct Case {
        std::string clipboard;
        std::string kept;
    };
    const std::string x1023(1023, 'x');
    const Case cases[] = {
        {"a\tb\n", "ab"},
        {"\r\n\x1F \x7F", " \x7F"},
        {std::string(3000, 'y'), std::string(1024, 'y')},
        // A two-byte character across the 1024th byte goes whole; one inside the limit stays whole, even with a
        // second byte below 32.
        {x1023 + "\x95\x5C" "z", x1023},
        {"\x81\x1F" "a\x01", "\x81\x1F" "a"},
        // Control bytes count towards the limit before they are dropped.
        {std::string(1000, '\n') + std::string(100, 'q'), std::string(24, 'q')},
    };
    for (const Case& c : cases) EXPECT_EQ(ClipboardTextForScript(c.clipboard), c.kept) << c.clipboard.substr(0, 20);
}

TEST(ExternalLibraryFile, DllBecomesSoAndOnlyTheTitleFolderIsReached) {
    struct Case {
        std::string script;
        bool accepted;
        std::string reported;
        std::string file;
    };
    const Case cases[] = {
        {"first", true, "first.dll", "first.so"},
        {"Tools.DLL", true, "Tools.DLL", "Tools.so"},
        {"a.dll.dll", true, "a.dll.dll", "a.dll.so"},
        {"\x95\x5C", true, "\x95\x5C.dll", "\x95\x5C.so"},  // the second byte of a two-byte character is no separator
        {"../first", false, "../first.dll", ""},
        {"sub/first", false, "sub/first.dll", ""},
        {"sub\\first", false, "sub\\first.dll", ""},
        {"..", false, "...dll", ""},
        {"/usr/lib/libc", false, "/usr/lib/libc.dll", ""},
    };
    for (const Case& c : cases) {
        std::string reported, file;
        EXPECT_EQ(ExternalLibraryFile(c.script, reported, file), c.accepted) << c.script;
        EXPECT_EQ(reported, c.reported) << c.script;
        if (c.accepted) {
            EXPECT_EQ(file, c.file) << c.script;
        }
    }
}

TEST(ModalBoxScope, ShowsTheCursorAndPausesFramesWhileTheBoxIsOpen) {
    for (bool keptHidden : {false, true}) {
        auto engine = test::MakeHeadlessEngine();
        auto& headless = test::Headless(*engine);
        CursorState& cursor = engine->input.cursor;
        // A hide the sampling has not carried out yet.
        cursor.visible = !keptHidden;
        cursor.pendingRequest = keptHidden ? kCursorHideRequest : 0;
        engine->windows[0].hideArmed = 1;
        {
            ModalBoxScope modal(*engine);
            EXPECT_TRUE(headless.CursorShown());
            EXPECT_TRUE(engine->run.modalPause);
            EXPECT_EQ(cursor.pendingRequest, 0);
            EXPECT_EQ(engine->windows[0].hideArmed, 0);
            {
                ModalBoxScope inner(*engine);
            }
            EXPECT_TRUE(engine->run.modalPause) << "a box inside another keeps the pause";
        }
        EXPECT_FALSE(engine->run.modalPause);
        EXPECT_EQ(headless.CursorShown(), !keptHidden);
    }
}

// The close confirmation (main thread) and a script's box (frame thread) overlap without nesting: the one
// opened first may be answered first. The frames wait until both are answered, and then run again.
TEST(ModalBoxScope, OverlappingBoxesPauseUntilTheLastEnds) {
    auto engine = test::MakeHeadlessEngine();
    auto first = std::make_unique<ModalBoxScope>(*engine);
    auto second = std::make_unique<ModalBoxScope>(*engine);
    first.reset();
    EXPECT_TRUE(engine->run.modalPause) << "the second box is still open";
    second.reset();
    EXPECT_FALSE(engine->run.modalPause) << "no box is open, yet the frames stay paused";
}

}  // namespace
}  // namespace kavrin
