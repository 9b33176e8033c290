#include "core/main_loop.h"

#include <cstdio>
#include <fstream>
#include <thread>

#include "core/appended.h"
#include "core/compiler_link.h"
#include "core/config.h"
#include "core/engine.h"
#include "core/error.h"
#include "core/screen_saver.h"
#include "formats/dbcs.h"
#include "graphics/flash_commands.h"
#include "graphics/layer.h"
#include "graphics/layer_movie.h"
#include "graphics/pacing.h"
#include "graphics/presentation.h"
#include "graphics/text_render.h"
#include "input/input.h"
#include "resource/pack_index.h"
#include "script/scheduler.h"
#include "script/script_loader.h"
#include "script/variable_dump.h"
#include "sound/sound_engine.h"
#include "window/full_screen.h"
#include "window/menu_tree.h"
#include "window/video_player.h"
#include "window/window_record.h"

namespace kavrin {

namespace {

void DrainMessages(Engine& engine) {
    DrainWindowEvents(engine);
    if (engine.windowFlags.quitPosted) engine.run.running = false;
}

void WriteScreenshot(Engine& engine, const std::string& path) {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!engine.platform->LastPresented(0, pixels, width, height)) {
        std::fprintf(stderr, "kavrin: no picture was shown yet; %s not written\n", path.c_str());
        return;
    }
    // A window shows colour only; the buffer's alpha bytes mean nothing on screen.
    for (uint32_t& p : pixels) p |= 0xFF000000u;
    if (!platform::WritePng(path, pixels, width, height))
        std::fprintf(stderr, "kavrin: cannot write %s\n", path.c_str());
}

void RunScriptedActions(Engine& engine) {
    for (const auto& action : engine.platform->TakeScriptedActions()) {
        if (action.kind == platform::ScriptedAction::Kind::Screenshot) WriteScreenshot(engine, action.argument);
    }
}

// Begins frame `frameIndex` for the platform; false once the --frames limit is reached.
bool BeginPlatformFrame(Engine& engine) {
    if (engine.options.frames >= 0 && engine.run.frameIndex >= static_cast<uint64_t>(engine.options.frames)) {
        // As the close box with closing allowed.
        engine.run.quitRequested = true;
        return false;
    }
    engine.platform->BeginFrame(engine.run.frameIndex);
    RunScriptedActions(engine);
    ++engine.run.frameIndex;
    return true;
}

void FrameThreadMain(Engine* engine) {
    {
        std::lock_guard<std::mutex> lock(engine->engineLock);
        engine->run.frameThreadState = 0;
    }
    while (!FrameTick(*engine)) {
        // The main thread's close confirmation is open: nothing runs until it is answered.
        if (engine->run.modalPause != 0) engine->platform->IdleWait(1);
    }
    RequestEnd(*engine);
    // Scripts run here in this mode, and their SOUND commands may have decoded a sound.
    platform::ReleaseDecoderThreadState();
    std::lock_guard<std::mutex> lock(engine->engineLock);
    engine->run.frameThreadState = 1;
}

// Waits while a worker runs (state 0); returns at once for one that never started (-1) or has finished (1).
void WaitForThreadState(Engine& engine, int8_t RunState::*state) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(engine.engineLock);
            if (engine.run.*state != 0) return;
        }
        engine.platform->IdleWait(1);
    }
}

}  // namespace

void AdvanceHeldFrame(Engine& engine) {
    if (!BeginPlatformFrame(engine)) return;
}

int ExitStatus(const Engine& engine) { return engine.errors.fatalReported || engine.sound.failure != 0 ? 1 : 0; }

int InitialiseEngine(Engine& engine) {
    // Command-line words 0..8 as scripts see them: the program, then the script arguments.
    engine.paths.commandArgs.fill(std::string());
    engine.paths.commandArgs[0] = engine.paths.exePath;
    engine.paths.commandArgCount = static_cast<int32_t>(std::min<size_t>(engine.options.scriptArgs.size(), 8));
    for (int i = 0; i < engine.paths.commandArgCount; ++i)
        engine.paths.commandArgs[i + 1] = engine.options.scriptArgs[i];

    engine.config.osCode = 255;  // no Windows build number here, so no version is ever refused
    platform::DesktopInfo desktop = engine.platform->Desktop();
    engine.config.screenWidth = desktop.width;
    engine.config.screenHeight = desktop.height;
    engine.config.screenBitsPerPixel = desktop.bitsPerPixel;

    if (IndexPacks(engine) != 0) return -1;
    engine.paths.projectDir = engine.paths.exeDir;
    if (!engine.paths.packedScripts && RunCompilerLink(engine) != 0) return -1;

    // Is the title folder writable? Scripts can ask.
    {
        std::string probe = engine.paths.exeDir + "kscfg.ini";
        std::FILE* file = std::fopen(probe.c_str(), "wb");
        if (file) {
            std::fclose(file);
            std::remove(probe.c_str());
        } else {
            engine.config.folderReadOnly = true;
        }
    }
    // The run-time library's rand() (the random scatter of FILTER) starts from the time in seconds.
    {
        const platform::LocalTime now = engine.platform->Now();
        engine.graphics.runtimeRandom.Seed(
            SecondsSinceEpoch(now.year, now.month, now.day, now.hour, now.minute, now.second));
    }

    for (int i = 0; i < 4; ++i) {
        engine.windows[i] = WindowRecord{};
        engine.windows[i].number = i;
    }
    if (LoadConfiguration(engine) != 0) return -1;

    WindowRecord& main = engine.windows[0];
    if (engine.paths.screenSaverMode) {
        main.width = engine.config.screenWidth;
        main.height = engine.config.screenHeight;
    }
    if (engine.config.screenWidth < main.width || engine.config.screenHeight < main.height) {
        engine.platform->ShowMessageBox(-1, "画面サイズが対応していません。", "エラー", platform::MessageBoxButtons::Ok,
                                        platform::MessageBoxIcon::Error);
        return -1;
    }
    engine.run.fillsScreen = engine.config.screenWidth == main.width && engine.config.screenHeight == main.height;

    main.title = engine.config.windowTitle;
    if (!CreateEngineWindow(engine, 0)) {
        engine.platform->ShowMessageBox(-1, "ウィンドウが生成できませんでした。", "エラー",
                                        platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Error);
        return -1;
    }
    engine.platform->ShowCursor(false);
    engine.platform->ShowCursor(true);
    ApplyScreenSaverBlock(engine);

    RestartFrameStatistics(engine);
    BuildFontList(engine);
    CreateScreenLayer(engine);
    CreateMenuRoot(engine);
    CreateStartupThreads(engine);
    StartSoundDevice(engine);
    engine.config.joystickPresent = SetUpJoysticks(engine);

    engine.run.startLocalTime = engine.platform->Now();
    if (LoadScriptFiles(engine) != 0 || StartSystemThread(engine) != 0) {
        RequestEnd(engine);
        return 1;
    }
    StartSoundThread(engine);

    if (engine.config.frameThreadMode) engine.frameThread = std::thread(FrameThreadMain, &engine);

    if (engine.run.fillsScreen || engine.options.fullScreen) {
        SetFullScreen(engine, true);
        engine.platform->ShowWindow(0, true);
        engine.run.windowShown = true;
        engine.platform->Sleep(1500);
    }
    engine.run.startTime = engine.platform->Milliseconds();
    return 0;
}

bool FrameTick(Engine& engine) {
    if (engine.run.modalPause != 0) return false;
    if (engine.run.quitRequested) return true;
    if (!BeginPlatformFrame(engine)) return true;
    // Every event that arrived for this frame is handled and polled before the sampling, so that a frame's
    // keys, buttons, wheel and movement are sampled together and against the cursor's position of that frame.
    if (engine.config.frameThreadMode) {
        WaitForFramePoll(engine, engine.run.frameIndex);
    } else {
        DrainMessages(engine);
        if (!engine.run.quitRequested) PollInput(engine);
    }
    if (engine.run.quitRequested) return true;

    ServeVideoPlayers(engine);
    SampleInput(engine);
    do {
        engine.run.rerunPass = false;
        ++engine.run.framePass;
        RunThreads(engine, &engine.threadRoot);
        if (engine.run.quitRequested) {
            engine.currentThread = nullptr;
            engine.currentThreadNode = nullptr;
            return true;
        }
    } while (engine.run.rerunPass);
    engine.currentThread = nullptr;
    engine.currentThreadNode = nullptr;
    ReleaseRetiredNodes(engine);

    if (!engine.run.windowShown) {
        engine.platform->ShowWindow(0, true);
        engine.run.windowShown = true;
    }
    bool skip = PaceFrame(engine);
    MenuBarCheck(engine);
    // The videos are the desktop's: their pictures follow the clock whether or not the frame is drawn.
    AdvanceVideoPlayers(engine);
    AdvanceFlashWindow(engine);
    if (!skip && !VideoCoversMainWindow(engine)) {
        for (int i = 0; i < 4; ++i)
            if (PresentWindow(engine, i) != 0) return true;
        CountPresentedFrame(engine);
        ResetDirtyLists(engine);
    }
    ServePopupRequest(engine);
    return engine.run.quitRequested;
}

void RequestEnd(Engine& engine) {
    engine.run.quitRequested = true;
    engine.windows[0].closeMode = kCloseAllowed;
    // Only a message: the thread that handles window events closes the window, whichever thread ends the run.
    engine.platform->PostEvent({platform::EventType::Close, 0, 0, 0, 0});
}

void RunMainLoop(Engine& engine) {
    // The frames begun before the last drain: a poll after that drain has seen their events.
    uint64_t framesBegun = engine.input.framesBegun.load(std::memory_order_acquire);
    DrainMessages(engine);
    while (engine.run.running) {
        if (engine.run.quitRequested) {
            // Nothing runs any more; let the end arrive (a headless clock must not advance here).
            engine.platform->IdleWait(1);
            if (!engine.config.frameThreadMode) RequestEnd(engine);
        } else if (engine.config.frameThreadMode) {
            PollInput(engine);
            NotePolled(engine, framesBegun);
            engine.platform->IdleWait(1);
        } else if (FrameTick(engine)) {
            // The frame polls the input itself, after its own events.
            RequestEnd(engine);
        }
        framesBegun = engine.input.framesBegun.load(std::memory_order_acquire);
        DrainMessages(engine);
    }
}

void ShutdownEngine(Engine& engine) {
    // The states are read under the lock only; a thread started but not yet running is waited for by the join.
    StopSoundThread(engine);
    WaitForThreadState(engine, &RunState::frameThreadState);
    if (engine.frameThread.joinable()) engine.frameThread.join();
    // What the run held goes back before anything may start: a restart finds the devices free.
    engine.platform->ReleaseAudio();
    engine.sound.device = nullptr;
    if (engine.run.fullScreen) {
        engine.platform->SetFullScreen(0, false);
        engine.run.fullScreen = false;
    }
    engine.platform->ShowCursor(true);
    engine.platform->CloseJoysticks();
    engine.config.joystickPresent = false;
    engine.externalLibrary.Close();
    if (!engine.options.screenshotFile.empty()) WriteScreenshot(engine, engine.options.screenshotFile);
    if (!engine.options.dumpVarsFile.empty()) WriteVariableDump(engine, engine.options.dumpVarsFile);
    // After the screenshot, which shows them as the player saw them.
    ReleaseVideoPlayers(engine);
    ReleaseMovieResources(engine);
    ReleaseFlashWindow(engine);
    for (int i = 0; i < 4; ++i)
        if (engine.platform->WindowExists(i)) engine.platform->CloseWindow(i);
}

int EngineMain(Engine& engine, int argc, const char* const* argv) {
    // Starts of any title are serialised by one lock; each title then holds a lock of its own.
    platform::NamedLock startLock;
    if (startLock.Acquire("kavrin1", true) != platform::NamedLock::Result::Acquired) return 0;

    engine.paths.exePath = platform::ExecutablePath();
    engine.paths.exeDir = platform::AbsoluteFolder(
        engine.options.titleDir.empty() ? engine.paths.exePath.substr(0, engine.paths.exePath.rfind('/') + 1)
                                        : engine.options.titleDir);
    if (engine.paths.exeDir.empty()) {
        std::fprintf(stderr, "kavrin: no such title folder: %s\n", engine.options.titleDir.c_str());
        return 2;
    }
    engine.paths.instanceName = dbcs::ReplaceChar(engine.paths.exeDir, '/', ':');

    auto held = engine.instanceLock.Acquire(engine.paths.instanceName, false);
    if (held != platform::NamedLock::Result::Acquired) {
        // The title runs already: bring its window forward and leave quietly.
        if (held == platform::NamedLock::Result::AlreadyHeld)
            platform::InstanceChannel::SendRaiseRequest(engine.paths.instanceName);
        return 0;
    }
    engine.instanceChannel.Listen(engine.paths.instanceName);
    startLock.Release();

    platform::ChangeCurrentFolder(engine.paths.exeDir);
    DetectAppendedData(engine);

    int status = 0;
    const std::vector<std::string>& saverSwitches = engine.options.screenSaverArgs;
    if (!saverSwitches.empty() && !engine.paths.screenSaverMode) {
        std::fprintf(stderr,
                     "kavrin: %s is a screen-saver switch, and this program is no screen saver (kspack bundle "
                     "--preview makes one)\n",
                     saverSwitches[0].c_str());
        engine.instanceChannel.Close();
        engine.instanceLock.Release();
        return 2;
    }
    if (engine.paths.screenSaverMode) {
        // The switches are command-line words like any other: scripts see them too.
        engine.options.scriptArgs.insert(engine.options.scriptArgs.begin(), saverSwitches.begin(), saverSwitches.end());
        engine.paths.commandArgCount = static_cast<int32_t>(std::min<size_t>(engine.options.scriptArgs.size(), 8));
        for (int i = 0; i < engine.paths.commandArgCount; ++i)
            engine.paths.commandArgs[i + 1] = engine.options.scriptArgs[i];
        if (HandleScreenSaverArguments(engine)) {
            engine.instanceLock.Release();
            return 0;
        }
    }

    const bool started = InitialiseEngine(engine) == 0;
    if (started) RunMainLoop(engine);
    ShutdownEngine(engine);
    // A start that failed ends the run as an error, whatever its report's level.
    status = started ? ExitStatus(engine) : 1;
    engine.instanceChannel.Close();
    engine.instanceLock.Release();

    if (engine.run.restartOnExit) {
        // The same command line again; the locks, the devices and the library are already released.
        std::vector<std::string> args(argv + 1, argv + argc);
        platform::StartProgram(engine.paths.exePath, args);
    }
    return status;
}

}  // namespace kavrin
