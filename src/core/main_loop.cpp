#include "core/main_loop.h"

#include <cstdio>
#include <fstream>
#include <thread>

#include "core/appended.h"
#include "core/compiler_link.h"
#include "core/config.h"
#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"
#include "graphics/layer.h"
#include "graphics/pacing.h"
#include "graphics/presentation.h"
#include "input/input.h"
#include "resource/pack_index.h"
#include "script/scheduler.h"
#include "script/script_loader.h"
#include "script/variable_dump.h"
#include "window/window_record.h"

namespace kavrin {

namespace {

void DrainMessages(Engine& engine) {
    DrainWindowEvents(engine);
    if (engine.windowFlags.quitPosted) engine.running = false;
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
    if (engine.options.frames >= 0 && engine.frameIndex >= static_cast<uint64_t>(engine.options.frames)) {
        // As the close box with closing allowed.
        engine.quitRequested = true;
        return false;
    }
    engine.platform->BeginFrame(engine.frameIndex);
    RunScriptedActions(engine);
    ++engine.frameIndex;
    return true;
}

void FrameThreadMain(Engine* engine) {
    {
        std::lock_guard<std::mutex> lock(engine->engineLock);
        engine->frameThreadState = 0;
    }
    while (!FrameTick(*engine)) {
        // The main thread's close confirmation is open: nothing runs until it is answered.
        if (engine->modalPause) engine->platform->IdleWait(1);
    }
    RequestEnd(*engine);
    std::lock_guard<std::mutex> lock(engine->engineLock);
    engine->frameThreadState = 1;
}

// Waits while a worker runs (state 0); returns at once for one that never started (-1) or has finished (1).
void WaitForThreadState(Engine& engine, int8_t Engine::*state) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(engine.engineLock);
            if (engine.*state != 0) return;
        }
        engine.platform->IdleWait(1);
    }
}

}  // namespace

void AdvanceHeldFrame(Engine& engine) {
    if (!BeginPlatformFrame(engine)) return;
}

int ExitStatus(const Engine& engine) { return engine.errors.fatalReported ? 1 : 0; }

int InitialiseEngine(Engine& engine) {
    // Command-line words 0..8 as scripts see them: the program, then the script arguments.
    engine.commandArgs.fill(std::string());
    engine.commandArgs[0] = engine.exePath;
    engine.commandArgCount = static_cast<int32_t>(std::min<size_t>(engine.options.scriptArgs.size(), 8));
    for (int i = 0; i < engine.commandArgCount; ++i) engine.commandArgs[i + 1] = engine.options.scriptArgs[i];

    engine.osCode = 255;  // no Windows build number here, so no version is ever refused
    platform::DesktopInfo desktop = engine.platform->Desktop();
    engine.screenWidth = desktop.width;
    engine.screenHeight = desktop.height;
    engine.screenBitsPerPixel = desktop.bitsPerPixel;

    if (IndexPacks(engine) != 0) return -1;
    engine.projectDir = engine.exeDir;
    if (!engine.packedScripts && RunCompilerLink(engine) != 0) return -1;

    // Is the title folder writable? Scripts can ask.
    {
        std::string probe = engine.exeDir + "kscfg.ini";
        std::FILE* file = std::fopen(probe.c_str(), "wb");
        if (file) {
            std::fclose(file);
            std::remove(probe.c_str());
        } else {
            engine.folderReadOnly = true;
        }
    }

    for (int i = 0; i < 4; ++i) {
        engine.windows[i] = WindowRecord{};
        engine.windows[i].number = i;
    }
    if (LoadConfiguration(engine) != 0) return -1;

    WindowRecord& main = engine.windows[0];
    if (engine.screenSaverMode) {
        main.width = engine.screenWidth;
        main.height = engine.screenHeight;
    }
    if (engine.screenWidth < main.width || engine.screenHeight < main.height) {
        engine.platform->ShowMessageBox(-1, "画面サイズが対応していません。", "エラー", platform::MessageBoxButtons::Ok,
                                        platform::MessageBoxIcon::Error);
        return -1;
    }
    engine.fillsScreen = engine.screenWidth == main.width && engine.screenHeight == main.height;

    main.title = engine.windowTitle;
    if (!CreateEngineWindow(engine, 0)) {
        engine.platform->ShowMessageBox(-1, "ウィンドウが生成できませんでした。", "エラー",
                                        platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Error);
        return -1;
    }
    engine.platform->ShowCursor(false);
    engine.platform->ShowCursor(true);

    RestartFrameStatistics(engine);
    CreateScreenLayer(engine);
    CreateStartupThreads(engine);
    engine.joystickPresent = false;

    engine.startLocalTime = engine.platform->Now();
    if (LoadScriptFiles(engine) != 0 || StartSystemThread(engine) != 0) {
        RequestEnd(engine);
        return 1;
    }

    if (engine.frameThreadMode) engine.frameThread = std::thread(FrameThreadMain, &engine);

    if (engine.fillsScreen || engine.options.fullScreen) {
        engine.fullScreen = true;
        engine.platform->SetFullScreen(0, true);
        engine.platform->ShowWindow(0, true);
        engine.windowShown = true;
        engine.platform->Sleep(1500);
    }
    engine.startTime = engine.platform->Milliseconds();
    return 0;
}

bool FrameTick(Engine& engine) {
    if (engine.modalPause) return false;
    if (engine.quitRequested) return true;
    if (!BeginPlatformFrame(engine)) return true;
    if (!engine.frameThreadMode) DrainMessages(engine);
    if (engine.quitRequested) return true;

    SampleInput(engine);
    do {
        engine.rerunPass = false;
        ++engine.framePass;
        RunThreads(engine, &engine.threadRoot);
        if (engine.quitRequested) {
            engine.currentThread = nullptr;
            engine.currentThreadNode = nullptr;
            return true;
        }
    } while (engine.rerunPass);
    engine.currentThread = nullptr;
    engine.currentThreadNode = nullptr;
    ReleaseRetiredNodes(engine);

    if (!engine.windowShown) {
        engine.platform->ShowWindow(0, true);
        engine.windowShown = true;
    }
    bool skip = PaceFrame(engine);
    if (!skip) {
        for (int i = 0; i < 4; ++i)
            if (PresentWindow(engine, i) != 0) return true;
        CountPresentedFrame(engine);
        ResetDirtyLists(engine);
    }
    return engine.quitRequested;
}

void RequestEnd(Engine& engine) {
    engine.quitRequested = true;
    engine.windows[0].closeMode = kCloseAllowed;
    // Only a message: the thread that handles window events closes the window, whichever thread ends the run.
    engine.platform->PostEvent({platform::EventType::Close, 0, 0, 0, 0});
}

void RunMainLoop(Engine& engine) {
    DrainMessages(engine);
    while (engine.running) {
        if (engine.quitRequested) {
            // Nothing runs any more; let the end arrive (a headless clock must not advance here).
            engine.platform->IdleWait(1);
            if (!engine.frameThreadMode) RequestEnd(engine);
        } else {
            PollInput(engine);
            if (engine.frameThreadMode) {
                engine.platform->IdleWait(1);
            } else if (FrameTick(engine)) {
                RequestEnd(engine);
            }
        }
        DrainMessages(engine);
    }
}

void ShutdownEngine(Engine& engine) {
    // The states are read under the lock only; a thread started but not yet running is waited for by the join.
    WaitForThreadState(engine, &Engine::soundThreadState);
    WaitForThreadState(engine, &Engine::frameThreadState);
    if (engine.frameThread.joinable()) engine.frameThread.join();
    if (engine.fullScreen) {
        engine.platform->SetFullScreen(0, false);
        engine.fullScreen = false;
    }
    engine.platform->ShowCursor(true);
    if (!engine.options.screenshotFile.empty()) WriteScreenshot(engine, engine.options.screenshotFile);
    if (!engine.options.dumpVarsFile.empty()) WriteVariableDump(engine, engine.options.dumpVarsFile);
    for (int i = 0; i < 4; ++i)
        if (engine.platform->WindowExists(i)) engine.platform->CloseWindow(i);
}

int EngineMain(Engine& engine, int argc, const char* const* argv) {
    // Starts of any title are serialised by one lock; each title then holds a lock of its own.
    platform::NamedLock startLock;
    if (startLock.Acquire("kavrin1", true) != platform::NamedLock::Result::Acquired) return 0;

    engine.exePath = platform::ExecutablePath();
    engine.exeDir = platform::AbsoluteFolder(engine.options.titleDir.empty()
                                                 ? engine.exePath.substr(0, engine.exePath.rfind('/') + 1)
                                                 : engine.options.titleDir);
    if (engine.exeDir.empty()) {
        std::fprintf(stderr, "kavrin: no such title folder: %s\n", engine.options.titleDir.c_str());
        return 2;
    }
    engine.instanceName = dbcs::ReplaceChar(engine.exeDir, '/', ':');

    auto held = engine.instanceLock.Acquire(engine.instanceName, false);
    if (held != platform::NamedLock::Result::Acquired) {
        // The title runs already: bring its window forward and leave quietly.
        if (held == platform::NamedLock::Result::AlreadyHeld)
            platform::InstanceChannel::SendRaiseRequest(engine.instanceName);
        return 0;
    }
    engine.instanceChannel.Listen(engine.instanceName);
    startLock.Release();

    platform::ChangeCurrentFolder(engine.exeDir);
    DetectAppendedData(engine);

    int status = 0;
    if (engine.screenSaverMode) {
        engine.commandArgCount = static_cast<int32_t>(std::min<size_t>(engine.options.scriptArgs.size(), 8));
        for (int i = 0; i < engine.commandArgCount; ++i) engine.commandArgs[i + 1] = engine.options.scriptArgs[i];
        if (HandleScreenSaverArguments(engine)) {
            engine.instanceLock.Release();
            return 0;
        }
    }

    if (InitialiseEngine(engine) == 0) RunMainLoop(engine);
    ShutdownEngine(engine);
    status = ExitStatus(engine);
    engine.instanceChannel.Close();
    engine.instanceLock.Release();

    if (engine.restartOnExit) {
        // The same command line again; the locks are already released.
        std::vector<std::string> args(argv + 1, argv + argc);
        platform::StartProgram(engine.exePath, args);
    }
    return status;
}

}  // namespace kavrin
