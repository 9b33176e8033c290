// The headless backend: scripted input, the virtual clock, message-box answers, presented pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "platform/headless/headless_platform.h"

namespace kavrin::platform {
namespace {

HeadlessPlatform Make(const std::string& input) {
    ScriptedInput parsed;
    std::string error;
    EXPECT_TRUE(ParseScriptedInput(input, parsed, error)) << error;
    return HeadlessPlatform(std::move(parsed));
}

std::vector<Event> Drain(HeadlessPlatform& p) {
    std::vector<Event> out;
    Event e;
    while (p.PollEvent(e)) out.push_back(e);
    return out;
}

TEST(ScriptedInputTest, EventsArriveAtTheStartOfTheirFrame) {
    HeadlessPlatform p = Make(
        "# a comment\n"
        "2 key 13 down   # enter\n"
        "0 mouse 10 20\n"
        "2 button left down\n"
        "3 wheel -120\n"
        "3 activate 0\n"
        "4 close\n");
    p.BeginFrame(0);
    auto f0 = Drain(p);
    ASSERT_EQ(f0.size(), 1u);
    EXPECT_EQ(f0[0].type, EventType::MouseMove);
    EXPECT_EQ(f0[0].x, 10);
    p.BeginFrame(1);
    EXPECT_TRUE(Drain(p).empty());
    p.BeginFrame(2);
    auto f2 = Drain(p);
    ASSERT_EQ(f2.size(), 2u);
    EXPECT_EQ(f2[0].type, EventType::KeyDown);
    EXPECT_EQ(f2[0].value, 13);
    EXPECT_TRUE(p.KeyIsDown(13));
    EXPECT_EQ(f2[1].type, EventType::ButtonDown);
    EXPECT_EQ(f2[1].value, 1);
    EXPECT_TRUE(p.KeyIsDown(1));
    // A frame that was skipped still delivers its events at the next one.
    p.BeginFrame(4);
    auto rest = Drain(p);
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0].value, -120);
    EXPECT_EQ(rest[1].type, EventType::Activate);
    EXPECT_EQ(rest[1].value, 0);
    EXPECT_EQ(rest[2].type, EventType::Close);
}

TEST(ScriptedInputTest, ClipboardLinesPutTextOnTheClipboard) {
    HeadlessPlatform p = Make("1 clipboard  a\\tb\\n\\\\x\\r\n");
    p.BeginFrame(0);
    EXPECT_FALSE(p.ClipboardText().has_value());
    p.BeginFrame(1);
    EXPECT_EQ(p.ClipboardText(), std::optional<std::string>("a\tb\n\\x\r"));
    p.SetClipboardText("");
    EXPECT_EQ(p.ClipboardText(), std::optional<std::string>(""));
}

TEST(ScriptedInputTest, MalformedLinesAreRefusedWithTheirNumber) {
    using namespace std::string_literals;
    const std::string bad[] = {"x key 1 down",        "1",
                         "1 key 300 down",      "1 key 5 sideways",
                         "1 mouse 1",           "1 button up down",
                         "1 activate 2",        "1 close now",
                         "1 answer",            "1 jump",
                         "1 joy 16 axis 0 0",   "1 joy 0 axis 2 0",
                         "1 joy 0 axis 0 1001", "1 joy 0 button 32 1",
                         "1 joy 0 button 0 2",  "1 joy 0 hat 0 1",
                         "1 joy 0 axis 0",      "1 clipboard a\\qb",
                         "1 clipboard ends\\",  "1 menu",
                         "1 menu -1",           "1 popup x",
                         "1 popup 4294967296",  "1 tray middle",
                         // Every byte of a word counts, and numbers stay in the range their event can hold.
                         "1 popup \0"s,        "1 menu 7\0"s,
                         "1 key 13\0 down"s,   "1\0 quit"s,
                         "1 drop a\0b"s,       "1 text \0"s,
                         "1 mouse 2147483648 0", "1 mouse 0 -2147483649",
                         "1 wheel 99999999999", "1 answer -99999999999",
                         "1 key +-5 down",     "1 joy 0 axis 0 +",
                         "99999999999999999999 quit"};
    for (const std::string& line : bad) {
        ScriptedInput parsed;
        std::string error;
        EXPECT_FALSE(ParseScriptedInput(std::string("0 quit\n") + line + "\n", parsed, error)) << line;
        EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
    }
}

// The numbers a line gives are those its event carries, up to the ends of their ranges.
TEST(ScriptedInputTest, NumbersReachTheirEventsWhole) {
    HeadlessPlatform p = Make("0 mouse -2147483648 2147483647\n0 wheel +120\n0 answer 2147483647\n");
    p.BeginFrame(0);
    const auto events = Drain(p);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].x, INT32_MIN);
    EXPECT_EQ(events[0].y, INT32_MAX);
    EXPECT_EQ(events[1].value, 120);
}

TEST(ScriptedInputTest, JoysticksAreThoseTheInputNames) {
    HeadlessPlatform none = Make("0 key 13 down\n");
    EXPECT_EQ(none.OpenJoysticks(16), 0);
    HeadlessPlatform p = Make("0 joy 2 axis 0 -1000\n0 joy 2 button 31 1\n1 joy 2 axis 1 500\n");
    EXPECT_EQ(p.OpenJoysticks(16), 3);
    p.BeginFrame(1);
    JoystickState s;
    EXPECT_TRUE(p.ReadJoystick(2, s));
    EXPECT_EQ(s.x, -1000);
    EXPECT_EQ(s.y, 500);
    EXPECT_EQ(s.buttons, 0x80000000u);
    EXPECT_TRUE(p.ReadJoystick(0, s));
    EXPECT_EQ(s.buttons, 0u);
    EXPECT_TRUE(Drain(p).empty());  // joysticks are read, not sent as events
}

// With --pad-keys a scripted joystick is a pad in the standard layout: its buttons also press keys.
TEST(ScriptedInputTest, PadButtonsPressKeys) {
    ScriptedInput parsed;
    std::string error;
    ASSERT_TRUE(ParseScriptedInput("0 joy 0 button 0 1\n1 joy 0 button 1 1\n1 joy 0 button 6 1\n2 joy 0 button 1 0\n"
                                   "3 joy 0 button 6 0\n4 joy 0 button 2 1\n4 joy 0 button 11 1\n5 key 13 down\n"
                                   "5 joy 0 button 0 0\n6 joy 0 button 0 1\n",
                                   parsed, error))
        << error;
    HeadlessPlatform p(std::move(parsed), true);
    p.OpenJoysticks(16);
    struct Expect {
        std::vector<int> down;                      // keys held after the frame
        std::vector<std::pair<int, bool>> events;  // key events of the frame
    };
    const std::vector<Expect> frames = {
        {{0x0D}, {{0x0D, true}}},                       // A: Return
        {{0x0D, 0x1B}, {{0x1B, true}}},                 // B and Start: one Escape
        {{0x0D, 0x1B}, {}},                             // Start still holds it
        {{0x0D}, {{0x1B, false}}},
        {{0x0D, 0x11, 0xA2, 0x26}, {{0x11, true}, {0xA2, true}, {0x26, true}}},  // X: Control; the D-pad up
        {{0x0D, 0x11, 0xA2, 0x26}, {{0x0D, true}}},     // the keyboard's Return: the pad's release is no key's
        {{0x0D, 0x11, 0xA2, 0x26}, {}},                       // the pad presses a Return the keyboard holds: no event
    };
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        p.BeginFrame(f);
        std::vector<std::pair<int, bool>> events;
        for (const Event& e : Drain(p)) events.push_back({e.value, e.type == EventType::KeyDown});
        EXPECT_EQ(events, frames[f].events);
        for (int vk : {0x0D, 0x1B, 0x11, 0xA2, 0x26, 0x28})
            EXPECT_EQ(p.KeyIsDown(vk), std::count(frames[f].down.begin(), frames[f].down.end(), vk) == 1) << vk;
    }
    // Without --pad-keys the buttons are the joystick's alone.
    HeadlessPlatform plain = Make("0 joy 0 button 0 1\n");
    plain.OpenJoysticks(16);
    plain.BeginFrame(0);
    EXPECT_FALSE(plain.KeyIsDown(0x0D));
    EXPECT_TRUE(Drain(plain).empty());
}

TEST(ScriptedInputTest, AnswersDecideMessageBoxesInOrder) {
    HeadlessPlatform p = Make("0 answer 7\n0 answer 2\n");
    p.BeginFrame(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(p.ShowMessageBox(0, "q?", "c", MessageBoxButtons::YesNo, MessageBoxIcon::Question), kResultNo);
    EXPECT_EQ(p.ShowMessageBox(0, "q?", "c", MessageBoxButtons::OkCancel, MessageBoxIcon::None), kResultCancel);
    // Without an answer the box takes its default button: the first, unless it names one it has.
    EXPECT_EQ(p.ShowMessageBox(0, "two\nlines", "c", MessageBoxButtons::YesNo, MessageBoxIcon::None), kResultYes);
    EXPECT_EQ(p.ShowMessageBox(0, "q", "c", MessageBoxButtons::YesNoCancel, MessageBoxIcon::None, 3), kResultCancel);
    EXPECT_EQ(p.ShowMessageBox(0, "q", "c", MessageBoxButtons::YesNo, MessageBoxIcon::None, 3), kResultYes);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("kavrin: message box [c] two lines -> 6"), std::string::npos) << err;
}

// The field takes at most its limit in code-page bytes, whole characters only; without a text line the
// initial text stays.
TEST(ScriptedInputTest, InputDialogTextsAreCutToTheLimitInBytes) {
    HeadlessPlatform p = Make("0 text abcdefghij\n0 text aあいうえ\n");
    p.BeginFrame(0);
    testing::internal::CaptureStderr();
    std::string text;
    ASSERT_TRUE(p.ShowInputDialog(0, "c", "m", text, 8, 932));
    EXPECT_EQ(text, "abcdefgh");
    ASSERT_TRUE(p.ShowInputDialog(0, "c", "m", text, 8, 932));
    EXPECT_EQ(text, "aあいう");
    text = "kept";
    ASSERT_TRUE(p.ShowInputDialog(0, "c", "m", text, 8, 932));
    EXPECT_EQ(text, "kept");
    testing::internal::GetCapturedStderr();
}

// Pop-up menus take the answers in turn; one the menu does not offer enabled dismisses it, as does none.
TEST(ScriptedInputTest, PopupAnswersChooseOnlyWhatTheMenuOffers) {
    HeadlessPlatform p = Make("0 popup 3\n0 popup 2\n0 popup 9\n1 menu 70001\n");
    MenuEntry sub;
    sub.textUtf8 = "Sub";
    sub.hasSubmenu = true;
    sub.submenu.push_back({"Deep", 3, false, false, false, {}});
    const std::vector<MenuEntry> menu = {{"Gray", 2, true, false, false, {}}, sub};
    p.BeginFrame(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(p.TrackPopupMenu(menu, 5, 6), 3u);
    EXPECT_EQ(p.TrackPopupMenu(menu, 5, 6), 0u);
    EXPECT_EQ(p.TrackPopupMenu(menu, 5, 6), 0u);
    EXPECT_EQ(p.TrackPopupMenu(menu, 5, 6), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("kavrin: popup menu at 5, 6 -> 3"), std::string::npos);
    p.BeginFrame(1);
    auto events = Drain(p);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EventType::MenuCommand);
    EXPECT_EQ(static_cast<uint32_t>(events[0].value), 70001u);
}

TEST(VirtualClockTest, SleepingMovesTheClockAndTheDate) {
    HeadlessPlatform p = Make("");
    EXPECT_EQ(p.Milliseconds(), 10000u);
    LocalTime t = p.Now();
    EXPECT_EQ(t.year, 2001);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.dayOfWeek, 1);  // a Monday
    EXPECT_EQ(t.hour, 0);
    p.Sleep(30u * 86400000u);  // 59 days, 1:02:03.004 later; the timer wraps on the way
    p.Sleep(29u * 86400000u + 3723004u);
    EXPECT_EQ(p.Milliseconds(), static_cast<uint32_t>(10000ull + 59ull * 86400000ull + 3723004ull));
    t = p.Now();
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 1);
    EXPECT_EQ(t.minute, 2);
    EXPECT_EQ(t.second, 3);
    EXPECT_EQ(t.millisecond, 4);
    EXPECT_EQ(t.dayOfWeek, 4);
}

TEST(PresentTest, BottomUpRowsBecomeTheTopDownPictureOnlyInTheArea) {
    HeadlessPlatform p = Make("");
    ASSERT_TRUE(p.OpenWindow(0, WindowSpec{2, 2, "t"}));
    // Bottom-up: row 0 of the buffer is the picture's bottom row.
    const uint32_t first[4] = {1, 2, 3, 4};
    p.Present(0, first, 2, 2, Rect{0, 0, 2, 2});
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(p.LastPresented(0, pixels, w, h));
    EXPECT_EQ(pixels, (std::vector<uint32_t>{3, 4, 1, 2}));
    const uint32_t second[4] = {5, 6, 7, 8};
    p.Present(0, second, 2, 2, Rect{1, 0, 2, 1});  // top-right pixel only
    p.LastPresented(0, pixels, w, h);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{3, 8, 1, 2}));
    EXPECT_FALSE(p.Present(1, second, 2, 2, Rect{0, 0, 2, 2}));  // no such window
}

// Overlays lie over the presented picture, scaled to their area by the nearest pixel, cut at the window's
// edges, in slot order; one without pixels is black, and removing one shows the picture again.
TEST(PresentTest, OverlaysCoverThePictureScaledToTheirArea) {
    HeadlessPlatform p = Make("");
    ASSERT_TRUE(p.OpenWindow(0, WindowSpec{4, 3, "t"}));
    const std::vector<uint32_t> picture(12, 9);
    p.Present(0, picture.data(), 4, 3, Rect{0, 0, 4, 3});
    Overlay video;
    video.area = Rect{1, 1, 5, 3};  // 4 × 2, one column past the right edge
    video.width = 2;
    video.height = 1;
    video.pixels = std::make_shared<const std::vector<uint32_t>>(std::vector<uint32_t>{1, 2});
    p.SetOverlay(0, kVideoOverlay, video);
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(p.LastPresented(0, pixels, w, h));
    EXPECT_EQ(pixels, (std::vector<uint32_t>{9, 9, 9, 9, 9, 1, 1, 2, 9, 1, 1, 2}));
    Overlay flash;
    flash.area = Rect{0, 0, 2, 2};
    p.SetOverlay(0, kFlashOverlay, flash);
    p.LastPresented(0, pixels, w, h);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFF000000u, 0xFF000000u, 9, 9, 0xFF000000u, 0xFF000000u, 1, 2, 9, 1, 1, 2}));
    p.RemoveOverlay(0, kVideoOverlay);
    p.RemoveOverlay(0, kFlashOverlay);
    p.LastPresented(0, pixels, w, h);
    EXPECT_EQ(pixels, picture);
}

TEST(CodePageTest, RoundTripAndReplacement) {
    std::string sjis = FromUtf8("終了します。", 932);
    EXPECT_EQ(sjis.size(), 12u);
    EXPECT_EQ(ToUtf8(sjis, 932), "終了します。");
    EXPECT_EQ(ToUtf8("a\x82", 932), "a\xEF\xBF\xBD");  // a lead byte at the end
}

}  // namespace
}  // namespace kavrin::platform
