// Menus and the input dialog on a real desktop (a private X server): the menu bar and the menus the engine
// draws itself, chosen by synthetic clicks (xdotool, through the XTest extension), and the input dialog
// answered by typed keys. Grabs of what was shown are kept under /tmp/grabs/ for people to look at.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "json_subset.h"
#include "platform/platform.h"
#include "support/test_engine.h"
#include "support/virtual_display.h"

namespace kavrin::test {
namespace {

using platform::MenuEntry;

MenuEntry Item(const std::string& text, uint32_t id) {
    MenuEntry e;
    e.textUtf8 = text;
    e.id = id;
    return e;
}

// Writes and compiles, into dir/title, a 200 x 150 title named `title` that runs `setup`, then waits for a menu
// command and ends with it in `chosen`.
void MakeMenuTitle(const std::string& dir, const std::string& title, const std::string& setup) {
    WriteFile(dir + "/src/main.ks", "#title \"" + title +
                                        "\"\n#window 200 150 framed\nint chosen = -1\n"
                                        "*SYSTEM_START\n" +
                                        setup +
                                        "    sys.menu_command = -1\n"
                                        "    LOOP -1\n"
                                        "        IF sys.menu_command != -1\n"
                                        "            LOOPBREAK\n"
                                        "        END\n"
                                        "        WAIT frames=1\n"
                                        "    LOOPEND\n"
                                        "    chosen = sys.menu_command\n"
                                        "    QUIT\n");
    std::filesystem::create_directories(dir + "/title");
    ProgramResult compiled = RunProgram("kscom", {"--pack", dir + "/title/data.kpf", dir + "/src"});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
}

// Waits for a window titled `title` to be shown and returns its grab (RGB, top-down), or empty.
std::vector<uint8_t> AwaitWindow(const VirtualDisplay& display, const std::string& title, int width, int height) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < giveUp) {
        auto grab = display.GrabWindow(title, width, height);
        if (!grab.empty()) return grab;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

void KeepGrab(const std::vector<uint8_t>& rgb, int width, int height, const std::string& name) {
    if (rgb.size() != static_cast<size_t>(width) * height * 3) return;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    std::filesystem::create_directories("/tmp/grabs");
    platform::WritePng("/tmp/grabs/" + name, pixels, width, height);
}

uint32_t PixelAt(const std::vector<uint8_t>& rgb, int width, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return (uint32_t{rgb[i]} << 16) | (uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
}

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string Xdotool(const std::string& title, const std::string& actions) {
    return "xdotool search --name '" + title + "' windowfocus --sync %1 " + actions;
}

class MenuDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string tool = VirtualDisplay::MissingTool(); !tool.empty())
            GTEST_SKIP() << tool << " is not installed; run tools/setup to test real windows";
        if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed; run tools/setup to test real windows";
        ASSERT_TRUE(display.Start()) << "Xvfb did not start";
        display.UseForSdl();
    }

    // The SDL backend in this process with window 0 open and not shown yet.
    static std::unique_ptr<platform::Platform> OpenHidden(const std::string& title, int width, int height) {
        platform::PlatformOptions options;
        std::string error;
        auto desktop = platform::CreatePlatform(options, error);
        EXPECT_TRUE(desktop) << error;
        if (!desktop) return nullptr;
        platform::WindowSpec request;
        request.width = width;
        request.height = height;
        request.titleUtf8 = title;
        EXPECT_TRUE(desktop->OpenWindow(0, request));
        return desktop;
    }

    // The same, shown and filled with one colour.
    std::unique_ptr<platform::Platform> OpenDesktop(const std::string& title, int width, int height) {
        auto desktop = OpenHidden(title, width, height);
        if (!desktop) return nullptr;
        desktop->ShowWindow(0, true);
        picture.assign(static_cast<size_t>(width) * height, 0xFF204080u);
        desktop->Present(0, picture.data(), width, height, {0, 0, width, height});
        return desktop;
    }

    // Takes the desktop's events for `milliseconds` as the engine does between frames; a menu command ends it
    // early and is returned (-1 when none came).
    static int Pump(platform::Platform& desktop, int milliseconds) {
        platform::Event event;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            while (desktop.PollEvent(event))
                if (event.type == platform::EventType::MenuCommand) return event.value;
            desktop.IdleWait(10);
        }
        return -1;
    }

    VirtualDisplay display;
    std::vector<uint32_t> picture;
};

// The bar sits above the client area; a click opens its menu, a second click chooses an item, which arrives as
// a menu command. The window's picture keeps its size below the bar.
TEST_F(MenuDesktop, MenuBarItemChosenByClicks) {
    const std::string title = "kavrin-menu-bar";
    constexpr int kWidth = 240, kHeight = 120;
    auto desktop = OpenDesktop(title, kWidth, kHeight);
    ASSERT_TRUE(desktop);
    MenuEntry file = Item("File", 0);
    file.hasSubmenu = true;
    file.submenu = {Item("Open", 11), Item("", 0), Item("Save", 13), Item("Quit", 12)};
    file.submenu[2].grayed = true;
    file.submenu[3].checked = true;
    desktop->SetMenuBar(0, {file, Item("Help", 5)});
    desktop->Present(0, picture.data(), kWidth, kHeight, {0, 0, kWidth, kHeight});

    constexpr int kBar = platform::kMenuBarHeight;
    std::vector<uint8_t> closed, open;
    std::thread player([&] {
        closed = AwaitWindow(display, title, kWidth, kHeight + kBar);
        if (closed.empty()) return;
        Shell(Xdotool(title, "mousemove --window %1 15 10 click 1"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        open = display.GrabWindow(title, kWidth, kHeight + kBar);
        // Rows: Open 22-41, the separator 42-50, Save 51-70, Quit 71-90.
        Shell(Xdotool(title, "mousemove --window %1 40 80 sleep 0.2 click 1"));
    });
    platform::Event event;
    bool chosen = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!chosen && std::chrono::steady_clock::now() < giveUp) {
        while (desktop->PollEvent(event))
            if (event.type == platform::EventType::MenuCommand) {
                chosen = true;
                break;
            }
        desktop->IdleWait(10);
    }
    player.join();
    KeepGrab(closed, kWidth, kHeight + kBar, "menu_bar.png");
    KeepGrab(open, kWidth, kHeight + kBar, "menu_bar_open.png");
    ASSERT_FALSE(closed.empty()) << "the window never showed";
    ASSERT_TRUE(chosen) << "no menu command arrived";
    EXPECT_EQ(event.value, 12);
    EXPECT_EQ(event.window, 0);
    // The bar's paper above, the picture below it from the client area's first row.
    EXPECT_EQ(PixelAt(closed, kWidth, kWidth - 2, 2), 0xF2F2F2u);
    EXPECT_EQ(PixelAt(closed, kWidth, 5, kBar), 0x204080u);
    EXPECT_EQ(PixelAt(closed, kWidth, kWidth - 1, kHeight + kBar - 1), 0x204080u);
    ASSERT_FALSE(open.empty());
    // The open menu covers the picture below "File" and not beyond its width.
    EXPECT_NE(PixelAt(open, kWidth, 10, kBar + 30), 0x204080u);
    EXPECT_EQ(PixelAt(open, kWidth, kWidth - 2, kBar + 30), 0x204080u);
}

// A title gives its window a bar in its first frame, before the window shows: the window grows while hidden,
// and the one picture presented after it shows must sit below the bar, the bar's paper above it.
TEST_F(MenuDesktop, MenuBarGivenBeforeTheWindowShows) {
    const std::string title = "kavrin-menu-bar-hidden";
    constexpr int kWidth = 200, kHeight = 150, kBar = platform::kMenuBarHeight;
    auto desktop = OpenHidden(title, kWidth, kHeight);
    ASSERT_TRUE(desktop);
    desktop->SetMenuBar(0, {Item("Help", 5)});
    desktop->ShowWindow(0, true);
    // What the desktop sends about the new window is taken first, as the engine's first frame does.
    Pump(*desktop, 300);
    // Rows of the picture in steps of the colour, so that a shifted picture shows as a wrong row.
    std::vector<uint32_t> rows(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        std::fill_n(rows.begin() + static_cast<ptrdiff_t>(kHeight - 1 - y) * kWidth, kWidth, 0xFF000000u | y);
    desktop->Present(0, rows.data(), kWidth, kHeight, {0, 0, kWidth, kHeight});
    Pump(*desktop, 300);
    const std::vector<uint8_t> shown = AwaitWindow(display, title, kWidth, kHeight + kBar);
    KeepGrab(shown, kWidth, kHeight + kBar, "menu_bar_before_shown.png");
    ASSERT_FALSE(shown.empty()) << "the window never showed";
    EXPECT_EQ(PixelAt(shown, kWidth, kWidth - 2, 2), 0xF2F2F2u);
    for (int y : {0, 1, 75, kHeight - 1}) EXPECT_EQ(PixelAt(shown, kWidth, 5, kBar + y), static_cast<uint32_t>(y)) << y;
}

// Full screen: the bar is the band over the top of the picture, shown only when asked, and chosen from there.
// The band depends only on where the engine puts the bar, so the window stays a window here: the test's server
// runs no window manager to carry out a full-screen switch.
TEST_F(MenuDesktop, FullScreenBandChosenByClicks) {
    const std::string title = "kavrin-menu-band";
    constexpr int kWidth = 240, kHeight = 120;
    auto desktop = OpenDesktop(title, kWidth, kHeight);
    ASSERT_TRUE(desktop);
    MenuEntry game = Item("Game", 0);
    game.hasSubmenu = true;
    game.submenu = {Item("Load", 31), Item("Quit", 32)};
    desktop->SetMenuBar(platform::kMenuBand, {game});
    desktop->Present(0, picture.data(), kWidth, kHeight, {0, 0, kWidth, kHeight});
    Pump(*desktop, 1000);
    const std::vector<uint8_t> hidden = AwaitWindow(display, title, kWidth, kHeight);
    desktop->ShowMenuBand(true);
    Pump(*desktop, 300);
    const std::vector<uint8_t> shown = display.GrabWindow(title, kWidth, kHeight);
    KeepGrab(shown, kWidth, kHeight, "menu_band.png");
    ASSERT_FALSE(hidden.empty());
    ASSERT_FALSE(shown.empty());
    // The client area starts at the window's top; the band covers its top rows once shown.
    EXPECT_EQ(PixelAt(hidden, kWidth, kWidth - 2, 2), 0x204080u);
    EXPECT_EQ(PixelAt(shown, kWidth, kWidth - 2, 2), 0xF2F2F2u);
    EXPECT_EQ(PixelAt(shown, kWidth, kWidth - 2, platform::kMenuBarHeight), 0x204080u);
    std::thread player([&] {
        // Rows of the open menu: Load 22-41, Quit 42-61.
        Shell(Xdotool(title, "mousemove --window %1 12 8 click 1 sleep 0.5 mousemove --window %1 30 50 sleep 0.2 click 1"));
    });
    const int chosen = Pump(*desktop, 20000);
    player.join();
    EXPECT_EQ(chosen, 32);
    desktop->ShowMenuBand(false);
    Pump(*desktop, 300);
    const std::vector<uint8_t> gone = display.GrabWindow(title, kWidth, kHeight);
    ASSERT_FALSE(gone.empty());
    EXPECT_EQ(PixelAt(gone, kWidth, kWidth - 2, 2), 0x204080u);
}

// The field takes what is typed up to its limit in code-page bytes; Return closes the box with it.
TEST_F(MenuDesktop, InputDialogTakesTypedKeysUpToItsLimit) {
    const std::string title = "kavrin-input-dialog";
    constexpr int kWidth = 320, kHeight = 200;
    auto desktop = OpenDesktop(title, kWidth, kHeight);
    ASSERT_TRUE(desktop);
    std::vector<uint8_t> shown;
    std::thread player([&] {
        if (AwaitWindow(display, title, kWidth, kHeight).empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Shell(Xdotool(title, "type --delay 30 abcdefghijk"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        shown = display.GrabWindow(title, kWidth, kHeight);
        Shell(Xdotool(title, "key Return"));
    });
    std::string text = "x";
    const bool answered = desktop->ShowInputDialog(0, "Name", "Who are you?", text, 8, 932);
    player.join();
    KeepGrab(shown, kWidth, kHeight, "input_dialog.png");
    EXPECT_TRUE(answered);
    EXPECT_EQ(text, "xabcdefg");
}

// The whole engine: POPUPMENU opens its menu at the cursor, and a click on an item makes it the last menu
// command (its low 16 bits).
TEST_F(MenuDesktop, PopupMenuOfTheEngineChosenByClick) {
    const std::string title = "kavrin-popup-menu";
    const std::string dir = MakeTempDir("popup_window");
    MakeMenuTitle(dir, title,
                  "    MENU path=\"pop/\" text=\"Pop\" order=1 show=1 enable=1\n"
                  "    MENU path=\"pop/open\" text=\"Open\" order=1 show=1 enable=1 id=70001\n"
                  "    MENU path=\"pop/close\" text=\"Close\" order=2 show=1 enable=1 id=3\n"
                  "    LOOP -1\n"
                  "        IF sys.key[1] > 0\n"
                  "            LOOPBREAK\n"
                  "        END\n"
                  "        WAIT frames=1\n"
                  "    LOOPEND\n"
                  "    POPUPMENU path=\"pop/\" open=1\n");
    if (HasFatalFailure()) return;
    RunningProgram engine = StartProgram("kavrin", {"--dump-vars", dir + "/vars.json", dir + "/title"}, 60);
    std::vector<uint8_t> menu;
    if (!AwaitWindow(display, title, 200, 150).empty()) {
        // The press asks for the menu, which opens where the cursor is: rows from y = 42.
        Shell(Xdotool(title, "mousemove --window %1 40 40 mousedown 1 sleep 0.3 mouseup 1"));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        menu = display.GrabWindow(title, 200, 150);
        Shell(Xdotool(title, "mousemove --window %1 60 52 sleep 0.2 click 1"));
    }
    ProgramResult run = WaitForProgram(engine);
    KeepGrab(menu, 200, 150, "popup_menu.png");
    ASSERT_EQ(run.status, 0) << run.err;
    JsonValue vars;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile(dir + "/vars.json"), vars, error)) << error;
    EXPECT_NE(JsonToText(vars).find("[4465]"), std::string::npos) << JsonToText(vars);
}

// The whole engine: the menu bar a title gives its window is drawn above the picture, and items chosen by
// clicks arrive as the last menu command.
TEST_F(MenuDesktop, MenuBarOfTheEngineChosenByClicks) {
    const std::string title = "kavrin-engine-menu-bar";
    constexpr int kWidth = 200, kHeight = 150, kBar = platform::kMenuBarHeight;
    const std::string dir = MakeTempDir("menu_bar_window");
    MakeMenuTitle(dir, title,
                  "    MENU path=\"bar/\" text=\"Bar\" order=1 show=1 enable=1\n"
                  "    MENU path=\"bar/game/\" text=\"游戏\" order=1 show=1 enable=1\n"
                  "    MENU path=\"bar/game/load\" text=\"读取\" order=1 show=1 enable=1 id=102\n"
                  "    MENU path=\"bar/game/quit\" text=\"退出\" order=2 show=1 enable=1 id=104\n"
                  "    MENU path=\"bar/help\" text=\"Help\" order=2 show=1 enable=1 id=5\n"
                  "    WINDOW no=0 menu=\"bar/\"\n");
    if (HasFatalFailure()) return;
    ProgramResult headless = RunProgram("kavrin", {"--headless", "--frames", "3", dir + "/title"});
    if (headless.err.find("error 900050") != std::string::npos) GTEST_SKIP() << "WINDOW is not built in this tree";
    RunningProgram engine = StartProgram("kavrin", {"--dump-vars", dir + "/vars.json", dir + "/title"}, 60);
    std::vector<uint8_t> closed, open;
    closed = AwaitWindow(display, title, kWidth, kHeight + kBar);
    if (!closed.empty()) {
        // The bar may come a frame after the window: wait for its paper.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (PixelAt(closed, kWidth, kWidth - 2, 2) != 0xF2F2F2u && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            closed = display.GrabWindow(title, kWidth, kHeight + kBar);
            if (closed.empty()) break;
        }
        Shell(Xdotool(title, "mousemove --window %1 12 10 click 1"));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        open = display.GrabWindow(title, kWidth, kHeight + kBar);
        // Rows: 读取 22-41, 退出 42-61.
        Shell(Xdotool(title, "mousemove --window %1 30 50 sleep 0.2 click 1"));
    }
    ProgramResult run = WaitForProgram(engine);
    KeepGrab(closed, kWidth, kHeight + kBar, "engine_menu_bar.png");
    KeepGrab(open, kWidth, kHeight + kBar, "engine_menu_bar_open.png");
    ASSERT_FALSE(closed.empty()) << "the window never showed\n" << run.err;
    EXPECT_EQ(PixelAt(closed, kWidth, kWidth - 2, 2), 0xF2F2F2u);
    ASSERT_EQ(run.status, 0) << run.err;
    JsonValue vars;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile(dir + "/vars.json"), vars, error)) << error;
    EXPECT_NE(JsonToText(vars).find("[104]"), std::string::npos) << JsonToText(vars);
}

// The whole engine with a system tray on the desktop (trayer): TRAYICON docks its icon there, and a right click
// on it opens the icon's menu as a pop-up menu over the window, where a click chooses an item.
TEST_F(MenuDesktop, TrayIconMenuChosenByClicks) {
    if (!OnPath("trayer")) GTEST_SKIP() << "trayer is not installed; run tools/setup to test the tray icon";
    const std::string title = "kavrin-tray-title", tip = "kavrin-icon-tip";
    const std::string dir = MakeTempDir("tray_window");
    ASSERT_EQ(std::system(("trayer --edge top --align left --widthtype request --height 24 >/dev/null 2>&1 & echo $! >'" +
                           dir + "/trayer.pid'")
                              .c_str()),
              0);
    MakeMenuTitle(dir, title,
                  "    MENU path=\"tray/\" text=\"Tray\" order=1 show=1 enable=1\n"
                  "    MENU path=\"tray/show\" text=\"Show\" order=1 show=1 enable=1 id=21\n"
                  "    MENU path=\"tray/quit\" text=\"Quit\" order=2 show=1 enable=1 id=22\n"
                  "    TRAYICON show=1 tip=\"" + tip + "\" menu=\"tray/\"\n");
    if (HasFatalFailure()) return;
    // The tray must own its selection before the icon asks to dock: it does before its panel shows.
    AwaitWindow(display, "panel", 1, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RunningProgram engine = StartProgram("kavrin", {"--dump-vars", dir + "/vars.json", dir + "/title"}, 60);
    std::vector<uint8_t> icon;
    if (!AwaitWindow(display, title, 200, 150).empty()) {
        icon = AwaitWindow(display, tip, 16, 16);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        icon = display.GrabWindow(tip, 16, 16);
        Shell("xdotool search --name '" + tip + "' mousemove --window %1 5 5 click 3");
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        // The pop-up menu stays inside the window: from its top-left corner, rows from y = 2.
        Shell(Xdotool(title, "mousemove --window %1 20 32 sleep 0.2 click 1"));
    }
    ProgramResult run = WaitForProgram(engine);
    std::system(("kill $(cat '" + dir + "/trayer.pid') 2>/dev/null").c_str());
    KeepGrab(icon, 16, 16, "tray_icon.png");
    ASSERT_FALSE(icon.empty()) << "the icon never docked\n" << run.err;
    EXPECT_EQ(PixelAt(icon, 16, 1, 1), 0x3669C9u);
    ASSERT_EQ(run.status, 0) << run.err;
    JsonValue vars;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile(dir + "/vars.json"), vars, error)) << error;
    EXPECT_NE(JsonToText(vars).find("[22]"), std::string::npos) << JsonToText(vars);
}

}  // namespace
}  // namespace kavrin::test
