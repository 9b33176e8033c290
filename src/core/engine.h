// The Engine: one object owning all run state. Nothing mutable is global, so a test can build
// an engine, run it and throw it away.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/options.h"
#include "graphics/flash_window.h"
#include "graphics/graphics_state.h"
#include "graphics/text_render.h"
#include "input/input.h"
#include "message/message_state.h"
#include "platform/platform.h"
#include "platform/shared_library.h"
#include "resource/file_access.h"
#include "script/arguments.h"
#include "script/evaluator.h"
#include "script/node.h"
#include "script/script_files.h"
#include "script/thread.h"
#include "script/variables.h"
#include "system/save_data.h"
#include "sound/sound_channel.h"
#include "window/desktop_state.h"
#include "window/video_player.h"
#include "window/menu_tree.h"
#include "window/window_record.h"

namespace kavrin {

struct Engine;

// Executes one command; returns 0 to go on, anything else (−1) to make the thread yield.
using CommandHandler = int (*)(Engine&);
inline constexpr int kCommandSlots = 91;

// Where the run comes from: the program, the title folder, the command line and the appended data.
struct StartupPaths {
    std::string exePath;       // the program that runs the title
    std::string instanceName;  // the title's identity for the single-instance rule
    std::string exeDir;        // the title folder, absolute, ending in "/"
    std::string projectDir;
    std::array<std::string, 9> commandArgs;
    int32_t commandArgCount = 0;
    bool appendedData = false;
    bool packedScripts = false;
    uint32_t appendedBase = 0;
    uint32_t appendedPackOffset = 0;
    uint32_t previewPictureSize = 0;
    bool screenSaverMode = false;
};

// The title's fixed settings and what the machine offers, both known once the start is done.
struct Configuration {
    std::string windowTitle = " ";
    std::array<uint8_t, 8> pictureOrder{};
    std::array<uint8_t, 4> soundOrder{};
    bool resizable = false;
    bool framed = true;
    bool frameThreadMode = false;
    bool debugMode = false;
    bool soundEnabled = false;
    uint8_t osCode = 255;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t screenBitsPerPixel = 32;
    bool folderReadOnly = false;
    bool useDirectDraw = false;  // presentation always goes through the platform layer
    bool joystickPresent = false;
};

// What changes while the title runs: the end request, frame rate and passes, the helper threads' states.
struct RunState {
    // The three flags that the main thread and the frame thread both read and write.
    std::atomic<bool> running = true;
    std::atomic<bool> quitRequested = false;
    std::atomic<bool> modalPause = false;
    bool runWhenInactive = true;  // the sound thread reads it: written under the engine lock
    uint8_t screenSaverBlock = 1;  // the main window refuses the screen saver while set
    int32_t framesPerSecond = 60;
    bool frameSkip = true;
    uint64_t framePass = 0;
    bool rerunPass = false;
    bool restartOnExit = false;
    uint32_t startTime = 0;
    platform::LocalTime startLocalTime{};
    int8_t frameThreadState = -1;
    int8_t soundThreadState = -1;
    bool fillsScreen = false;
    bool fullScreen = false;
    uint64_t frameIndex = 0;   // frames begun so far
    bool windowShown = false;  // the main window appears after the first frame
    uint64_t commandCounter = 0;  // commands run, for the debug build's corner check
    uint8_t cornerBits = 0;
};

struct Engine {
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    EngineOptions options;
    std::unique_ptr<platform::Platform> platform;

    StartupPaths paths;
    Configuration config;
    RunState run;
    // Guards the helper threads' states and the requests they exchange with the frames.
    std::mutex engineLock;
    std::thread frameThread;

    // ---- Trees ----
    EngineNode threadRoot;
    EngineNode layerRoot;
    EngineNode soundRoot;
    EngineNode menuRoot;
    // Thread nodes taken out of the tree while a pass may still hold them; freed between frames.
    std::vector<EngineNode*> retiredNodes;

    std::array<WindowRecord, 4> windows;
    WindowEventFlags windowFlags;
    DesktopState desktop;
    MenuState menus;
    InputState input;

    // ---- Fetch state of the command being executed ----
    ScriptThread* currentThread = nullptr;
    EngineNode* currentThreadNode = nullptr;
    std::string threadPath;  // base of relative thread names (system variable 66)
    // The random generator of MATH, seeded with the start-up millisecond timer on first use.
    std::mt19937 randomGenerator;
    bool randomSeeded = false;
    uint8_t currentOpcode = 0;
    uint8_t currentArgCount = 0;
    uint8_t lastResult = 0;

    // ---- Dispatch: table 0 waits for the window, table 1 runs ----
    std::array<std::array<CommandHandler, kCommandSlots>, 2> dispatch{};
    // Option byte per command, set by CMDOPTION; all start at 1. LAYER reads byte 0.
    std::array<uint8_t, kCommandSlots> commandOptions = [] {
        std::array<uint8_t, kCommandSlots> bytes;
        bytes.fill(1);
        return bytes;
    }();

    GraphicsState graphics;
    TextState text;
    MessageState message;
    ErrorState errors;
    FileAccess files;
    ScriptFiles scripts;
    ArgumentSlots arguments;
    VariableTable variables;
    EvalState evaluator;
    SaveState saves;
    SoundState sound;
    VideoPlayer video;
    FlashWindow flash;
    // DLLCALL's library: the first one loaded serves the whole run.
    platform::SharedLibrary externalLibrary;

    // Instance locks held for the whole run.
    platform::NamedLock instanceLock;
    platform::InstanceChannel instanceChannel;
};

// Frees the thread nodes retired during the last frame.
void ReleaseRetiredNodes(Engine& engine);

}  // namespace kavrin
