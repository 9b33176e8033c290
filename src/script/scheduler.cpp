/*
 * Runs the script threads. RunThreads walks one group of the thread tree from its last child to
 * its first and recurses into child groups. For each runnable leaf it settles message and timed
 * waits, then executes commands until a handler returns non-zero. ExecuteOneCommand decodes the
 * 6-byte instruction header and calls a handler from one of two dispatch tables. Table 0 holds
 * HandleInactiveWait, which waits for the main window and then calls table 1. Threads are retired
 * in two steps: RetireThreadNode only unlinks a node, and ReleaseRetiredNodes frees it later.
 */
#include "script/scheduler.h"

#include <cstdio>

#include "core/engine.h"
#include "core/error.h"
#include "message/message.h"
#include "script/arguments.h"
#include "script/command_handlers.h"
#include "script/script_files.h"
#include "script/thread.h"
#include "window/window_record.h"
#include "core/main_loop.h"

namespace kavrin {

// The node takes ownership of the record. The pointer returned stays valid while the node keeps
// that payload.
ScriptThread* CreateThreadRecord(EngineNode* node) {
    auto record = std::make_unique<ScriptThread>();
    ScriptThread* thread = record.get();
    thread->node = node;
    node->payload = std::move(record);
    return thread;
}

namespace {

constexpr uint32_t kInstructionHeader = 6;

// After every thousandth command of a debug build: four corners visited by the mouse end the engine.
void DebugCornerCheck(Engine& engine) {
    // The counter grows by one with each command, so the corners are checked once every 1000
    // commands.
    if (++engine.run.commandCounter % 1000 != 0) return;
    int x = 0, y = 0;
    engine.platform->MouseScreenPosition(x, y);
    // A 9-pixel margin counts as a corner: with a screen 640 wide, x of 631 or more is the right
    // edge.
    const int right = engine.config.screenWidth - 9, bottom = engine.config.screenHeight - 9;
    if (x <= 8 && y <= 8) engine.run.cornerBits |= 1;
    if (x <= 8 && y >= bottom) engine.run.cornerBits |= 2;
    if (x >= right && y <= 8) engine.run.cornerBits |= 4;
    if (x >= right && y >= bottom) engine.run.cornerBits |= 8;
    // The bits add up across checks, so the four corners may be visited in any order. They are
    // cleared after the prompt, whatever the answer.
    if (engine.run.cornerBits != 15) return;
    engine.run.cornerBits = 0;
    int answer = engine.platform->ShowMessageBox(
        0, "マウスによる画面四隅への移動を検出しました。\n\n終了します。よろしいですか？", "[デバッグ機能]",
        platform::MessageBoxButtons::YesNo, platform::MessageBoxIcon::Information);
    if (answer == platform::kResultYes) engine.run.quitRequested = true;
}

void TraceCommand(Engine& engine, const ScriptThread& thread) {
    const std::string* name = CommandName(engine, engine.currentOpcode);
    const std::string* script = ScriptName(engine, thread.scriptNumber);
    std::fprintf(stderr, "kavrin: trace %s:%u %s (%u args) in \"%s\"\n", script ? script->c_str() : "?",
                 thread.currentField, name ? name->c_str() : "?", engine.currentArgCount,
                 thread.node ? thread.node->nodeName.c_str() : "");
}

// Fetches and runs one instruction of the current thread.
void ExecuteOneCommand(Engine& engine) {
    ScriptThread& t = *engine.currentThread;
    // The header is 6 bytes: opcode, argument count and a 32-bit little-endian field number.
    // Testing position > codeSize first keeps the unsigned subtraction from wrapping.
    if (!t.code || t.position > t.codeSize || t.codeSize - t.position < kInstructionHeader) {
        // Code that runs off its end is a damaged file, not something to execute.
        ReportErrorAt(engine, 900060, ErrorLevel::Ends, {static_cast<int64_t>(t.position)});
        // 0xFF is non-zero, so the command loop in RunThreads stops for this thread.
        engine.lastResult = 0xFF;
        return;
    }
    const uint8_t* p = t.code + t.position;
    engine.currentOpcode = p[0];
    engine.currentArgCount = p[1];
    t.currentField = static_cast<uint32_t>(p[2]) | static_cast<uint32_t>(p[3]) << 8 |
                     static_cast<uint32_t>(p[4]) << 16 | static_cast<uint32_t>(p[5]) << 24;
    t.position += kInstructionHeader;
    if (engine.options.trace) TraceCommand(engine, t);
    // Table 1 runs commands directly. Table 0 is used only while the main window is inactive and
    // runWhenInactive is off.
    int table = (engine.run.runWhenInactive || engine.windows[0].active) ? 1 : 0;
    CommandHandler handler =
        engine.currentOpcode < kCommandSlots ? engine.dispatch[table][engine.currentOpcode] : &HandleUnknownCommand;
    // The result is cut to 8 bits, so −1 becomes 0xFF. Any non-zero value ends this thread's turn.
    engine.lastResult = static_cast<uint8_t>(handler(engine));
    if (engine.config.debugMode) DebugCornerCheck(engine);
}

// The i-th child of a group by position. Between two steps of one walk nothing usually changes, so the
// previous answer's neighbour is reused; any change of the child list forces a fresh walk from the first.
struct PositionWalk {
    EngineNode* group;
    // The initial version cannot match a real one, so the first call always walks from the first
    // child.
    uint64_t version = ~0ull;
    int32_t position = 0;
    EngineNode* node = nullptr;

    EngineNode* At(int32_t i) {
        // The neighbour is reused only for a step back by exactly one position, which is the order
        // RunThreads uses, and only if the list has not changed since.
        if (group->childListVersion == version && node && i == position - 1) {
            node = node->prevSibling;
        } else {
            node = ChildAt(group, i);
        }
        version = group->childListVersion;
        position = i;
        return node;
    }
};

}  // namespace

bool RunThreads(Engine& engine, EngineNode* group) {
    PositionWalk walk{group};
    // childCount is read once. If children go away during the pass, positions past the new end
    // give null and are skipped.
    for (int32_t i = group->childCount; i >= 1; --i) {
        if (engine.run.quitRequested) break;
        EngineNode* child = walk.At(i);
        if (!child) continue;
        ScriptThread* t = child->As<ScriptThread>();
        // The thread runs only when runEnabled and runAllowed share at least one set bit. A node
        // without a thread record is skipped, group or not.
        if (!t || (t->runEnabled & t->runAllowed) == 0) continue;
        if (child->kind == 1) {
            // A group's own record gates its whole subtree. The return value of the recursive call
            // is not used.
            RunThreads(engine, child);
            continue;
        }
        engine.currentThread = t;
        engine.currentThreadNode = child;
        // lastRunPass lets a thread run at most once for a given framePass value.
        if (t->lastRunPass == engine.run.framePass) continue;
        t->lastRunPass = engine.run.framePass;
        if (t->textBusy) {
            MessageWaitStep(engine, *t);
            if (t->textBusy) continue;
        }
        if (t->waitFrames) --t->waitFrames;
        // Comparing the signed difference lets the wait end across a millisecond wrap. For
        // example, with waitUntil 0xFFFFFFF0 and a clock of 5, the difference is 21, and the wait
        // clears.
        if (t->waitUntil && static_cast<int32_t>(engine.platform->Milliseconds() - t->waitUntil) >= 0) t->waitUntil = 0;
        // The frame count is reduced before this test: after WAIT 3, two passes are skipped and
        // the thread runs on the third.
        if (t->waitFrames || t->waitUntil) continue;
        engine.lastResult = 0;
        while (!engine.run.quitRequested) {
            ExecuteOneCommand(engine);
            if (engine.lastResult != 0) break;
        }
    }
    // Every path returns false.
    return false;
}

void RetireThreadNode(Engine& engine, EngineNode* node) {
    UnlinkNode(node);
    // The node stays allocated until ReleaseRetiredNodes, so a pass that still holds its pointer
    // does not read freed memory.
    engine.retiredNodes.push_back(node);
}

void ReleaseRetiredNodes(Engine& engine) {
    for (EngineNode* node : engine.retiredNodes) DestroyTree(node);
    engine.retiredNodes.clear();
}

void CreateStartupThreads(Engine& engine) {
    EngineNode& root = engine.threadRoot;
    CreateThreadRecord(&root);
    auto* group = new EngineNode;
    group->kind = 1;
    group->SetName("");
    CreateThreadRecord(group);
    // Both children get key 100, and SYSTEM, inserted second, goes before the group. Since
    // RunThreads walks from last to first, the empty-named group runs before SYSTEM in each pass.
    InsertChild(&root, group, 100);
    auto* system = new EngineNode;
    system->kind = 0;
    system->SetName("SYSTEM");
    CreateThreadRecord(system)->isSystem = true;
    InsertChild(&root, system, 100);
}

int HandleNop(Engine&) { return 0; }

int HandleSkipArguments(Engine& engine) {
    // Each argument record is 12 bytes, so the arguments are stepped over without being evaluated.
    engine.currentThread->position += 12u * engine.currentArgCount;
    return 0;
}

int HandleWait(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    ScriptThread& t = *engine.currentThread;
    // A non-zero frame count in argument 0 wins. The millisecond wait in argument 1 is used only
    // when argument 0 is absent or 0. With neither, the thread continues at once.
    if (ArgGiven(engine, 0) && ArgInteger(engine, 0) != 0) {
        t.waitFrames = static_cast<uint32_t>(ArgInteger(engine, 0));
        return -1;
    }
    if (ArgGiven(engine, 1) && ArgInteger(engine, 1) != 0) {
        t.waitUntil = engine.platform->Milliseconds() + static_cast<uint32_t>(ArgInteger(engine, 1));
        return -1;
    }
    return 0;
}

int HandleUnknownCommand(Engine& engine) {
    ReportErrorAt(engine, 900050, ErrorLevel::Ends, {static_cast<int>(engine.currentOpcode)});
    return -1;
}

int HandleInactiveWait(Engine& engine) {
    while (!engine.windows[0].active) {
        // The window's events belong to the main thread; a frame thread only waits for their result.
        if (!engine.config.frameThreadMode) {
            DrainWindowEvents(engine);
            if (engine.windowFlags.quitPosted) engine.run.running = false;
        }
        if (!engine.run.running || engine.run.quitRequested) {
            // The command has not run: fetch it again when the thread next runs.
            engine.currentThread->position -= kInstructionHeader;
            // The non-zero result ends the thread's turn.
            return 1;
        }
        if (engine.windows[0].active) break;
        engine.platform->Sleep(10);
        // Headless input is scripted by frame; while a command holds the frame, each turn stands for one.
        if (engine.platform->IsHeadless()) AdvanceHeldFrame(engine);
    }
    // Once the window is active, the command runs through its real handler in table 1.
    return engine.dispatch[1][engine.currentOpcode](engine);
}

void SetUpDispatchTables(Engine& engine) {
    // Table 0 sends every opcode to the wait. In table 1, opcodes that are not registered stay as
    // unknown commands.
    engine.dispatch[0].fill(&HandleInactiveWait);
    engine.dispatch[1].fill(&HandleUnknownCommand);
    RegisterCommandHandlers(engine.dispatch[1]);
}

}  // namespace kavrin
