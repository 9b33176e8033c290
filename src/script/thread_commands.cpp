/*
 * Carries out the three thread commands: start or adjust, end, and query script threads. Each
 * command names its thread by arguments 0 and 1, or by neither to mean the current thread. Each
 * handler first fetches its arguments. Addressed then turns the name into a slash-separated path
 * with ResolveThreadName and looks the node up under engine.threadRoot. Thread start may move an
 * existing node by its order key, or create a new node at a label, then sets run flags and may
 * restore a snapshot text. Handlers return 0 to go on, and -1 after a report or when the current
 * thread has retired itself.
 */
#include "script/thread_commands.h"

#include <string>

#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"
#include "script/arguments.h"
#include "script/control_flow.h"
#include "script/scheduler.h"
#include "script/script_files.h"
#include "script/script_loader.h"
#include "script/thread.h"
#include "script/thread_snapshot.h"
#include "script/variables.h"

namespace kavrin {

namespace {

constexpr size_t kComponentLimit = 255;

// The name of ids 0 and 1 ("wait" and 3 give "wait.3"); false when neither is given.
bool ThreadName(const Engine& engine, std::string& name) {
    if (!ArgGiven(engine, 0) && !ArgGiven(engine, 1)) return false;
    name = ArgText(engine, 0);
    if (ArgGiven(engine, 1)) name += "." + std::to_string(ArgInteger(engine, 1));
    return true;
}

// The thread a command addresses: by name, or the current one. `path` is empty for the current thread.
// Returns false after a report; `node` is null for a named thread that does not exist.
bool Addressed(Engine& engine, std::string& path, EngineNode*& node) {
    std::string name;
    node = nullptr;
    path.clear();
    if (!ThreadName(engine, name)) {
        node = engine.currentThreadNode;
        return true;
    }
    // ResolveThreadName has already reported a name that cannot form a path.
    if (!ResolveThreadName(engine, name, path)) return false;
    // A missing group on the way is reported by the lookup itself.
    const auto reportsBefore = engine.errors.reportCount;
    node = FindChild(engine, &engine.threadRoot, path, 2);
    // A plain miss returns true with a null node, which start treats as "create" and end and info
    // treat as "absent"; a miss that added a report returns false.
    return node || engine.errors.reportCount == reportsBefore;
}

// Ops 0 and 1 return their result as it is, while ops 2 to 4 raise a result of zero or below to 1,
// so 5 - 7 gives 1 rather than -2. A divisor of 0 or an unknown op keeps the old key. The
// arithmetic runs in uint64_t so overflow wraps, and division by -1 is a wrapped negation.
int64_t CombineKey(int64_t key, uint8_t op, int64_t value) {
    const uint64_t a = static_cast<uint64_t>(key), b = static_cast<uint64_t>(value);
    switch (op) {
    case 0: return value;
    case 1: return static_cast<int64_t>(a + b);
    case 2: key = static_cast<int64_t>(a - b); break;
    case 3: key = static_cast<int64_t>(a * b); break;
    case 4:
        if (value == 0) return key;
        key = value == -1 ? static_cast<int64_t>(0 - a) : key / value;
        break;
    default: return key;
    }
    return key <= 0 ? 1 : key;
}

// A fresh thread node at a path, inserted with its key; null after a report.
EngineNode* CreateThreadNode(Engine& engine, const std::string& path, int64_t key) {
    // ResolveGroupPath finds the group that will hold the leaf; null means it has already
    // reported.
    EngineNode* parent = ResolveGroupPath(engine, path, &engine.threadRoot);
    if (!parent) return nullptr;
    auto* node = new EngineNode;
    node->kind = 0;
    node->SetName(LeafName(path));
    CreateThreadRecord(node);
    // InsertChild places the node among its siblings by key, the same call thread start uses to
    // reorder a node.
    InsertChild(parent, node, key);
    return node;
}

// Clears an output element: 0, 0.0 or the empty text.
void ClearOutput(Engine& engine, const VariableReference& out) {
    const Variable* v = FindVariable(engine, out.number);
    if (!v) return;
    if (v->type == kTypeString) SetString(engine, out.number, out.offset, "");
    else if (v->type == kTypeInteger || v->type == kTypeReal) SetInteger(engine, out.number, out.offset, 0);
}

bool IsStringOutput(const Engine& engine, const VariableReference& out) {
    const Variable* v = FindVariable(engine, out.number);
    return v && v->type == kTypeString;
}

}  // namespace

// A leading ':' makes the name absolute and drops ':' or ':/'; otherwise the name is appended to
// engine.threadPath. With threadPath "game", both "wait.3" and "/wait.3" give "game/wait.3", and
// ":/ui" gives "ui".
bool ResolveThreadName(Engine& engine, std::string_view name, std::string& path) {
    if (!name.empty() && name[0] == ':') {
        path = name.substr(name.size() > 1 && name[1] == '/' ? 2 : 1);
    } else if (engine.threadPath.empty()) {
        path = name;
    } else {
        path = engine.threadPath;
        path += '/';
        path += name.substr(!name.empty() && name[0] == '/' ? 1 : 0);
    }
    // Every component must be a usable node name: not empty and at most 255 bytes.
    size_t start = 0;
    for (;;) {
        size_t slash = dbcs::FindFirst(path, '/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        // An empty component comes from an empty name, a doubled slash or a trailing slash, as in
        // "a//b" or "a/"; the report names the name as given, not the built path.
        if (end == start || end - start > kComponentLimit) {
            ReportErrorAt(engine, 101293, ErrorLevel::Command, {name});
            return false;
        }
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// Argument 1 is the key only for a thread created here. Argument 4 combines an operator and value
// with the existing thread's key (1 when there is none) and moves that thread among its siblings;
// for a new thread the combined value replaces the argument-1 key.
int HandleThreadStart(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    std::string path;
    EngineNode* node = nullptr;
    if (!Addressed(engine, path, node)) return -1;
    const bool named = !path.empty();
    const bool hasLabel = ArgGiven(engine, 5);
    int64_t key = ArgGiven(engine, 1) ? ArgInteger(engine, 1) : 1;
    if (ArgGiven(engine, 4)) {
        key = CombineKey(node ? node->orderKey : 1, ArgOperator(engine, 4), ArgInteger(engine, 4));
        // The root is never relinked, as it has no sibling order.
        if (node && node->parent && node != &engine.threadRoot) {
            EngineNode* parent = node->parent;
            // The node is unlinked and reinserted so that it is placed by its new key.
            UnlinkNode(node);
            InsertChild(parent, node, key);
        }
    }
    // A label only creates a thread: an existing thread named together with a label is refused,
    // and so is a missing thread without one.
    if (node && hasLabel) {
        ReportErrorAt(engine, 101410, ErrorLevel::Command, {path});
        return -1;
    }
    if (!node && !hasLabel) {
        ReportErrorAt(engine, 101400, ErrorLevel::Command, {path});
        return -1;
    }
    if (!node) {
        const std::string labelName(ArgText(engine, 5));
        const int label = FindLabel(engine, labelName);
        if (label < 0) {
            ReportErrorAt(engine, 108180, ErrorLevel::Command, {labelName});
            return -1;
        }
        // A null node with an empty path means there is no current thread node; nothing is created
        // for it.
        if (!named) return -1;
        const formats::LabelEntry& entry = engine.scripts.labels[label];
        // The label's depths hold where the thread begins, as for the start-up thread; a label whose depths
        // a thread cannot hold starts none.
        if (!DepthsFit(engine, entry.blockDepth, entry.loopDepth, ErrorLevel::Command)) return -1;
        // The depths are checked before the node is created, so a refused label leaves no new node
        // in the tree.
        node = CreateThreadNode(engine, path, key);
        if (!node) return -1;
        ScriptThread& fresh = *node->As<ScriptThread>();
        if (!TakeLabelDepths(engine, fresh.control, entry, ErrorLevel::Command) ||
            JumpToScript(engine, fresh, entry.scriptNumber, entry.position) != 0) return -1;
    }
    ScriptThread* thread = node->As<ScriptThread>();
    if (!thread) return -1;
    // Arguments 2 and 3 apply to found and created threads alike, and only their low byte is kept.
    if (ArgGiven(engine, 2)) thread->runEnabled = static_cast<uint8_t>(ArgInteger(engine, 2));
    if (ArgGiven(engine, 3)) thread->runAllowed = static_cast<uint8_t>(ArgInteger(engine, 3));
    // The snapshot is restored after the flags are set, so a failed restore returns -1 with the
    // flags already changed.
    if (ArgGiven(engine, 6) && RestoreThreadSnapshot(engine, *thread, ArgText(engine, 6)) != 0) return -1;
    if (ArgGiven(engine, 8)) engine.run.rerunPass = true;
    // A thread that restored its own snapshot goes on at the restored position at once.
    return 0;
}

// Without a name the current thread ends, except the system thread. This returns -1 because the
// thread running this command has been retired.
int HandleThreadEnd(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    std::string path;
    EngineNode* node = nullptr;
    if (!Addressed(engine, path, node)) return -1;
    if (path.empty()) {
        ScriptThread* current = engine.currentThread;
        if (!current || current->isSystem) {
            ReportErrorAt(engine, 101420, ErrorLevel::Command);
            return -1;
        }
        RetireThreadNode(engine, engine.currentThreadNode);
        return -1;
    }
    const ScriptThread* target = node ? node->As<ScriptThread>() : nullptr;
    // The name SYSTEM is refused even when no node has that name, before the missing-thread check.
    if (path == "SYSTEM" || (target && target->isSystem)) {
        ReportErrorAt(engine, 101420, ErrorLevel::Command);
        return -1;
    }
    if (!node) {
        ReportErrorAt(engine, 101400, ErrorLevel::Command, {path});
        return -1;
    }
    const bool self = node == engine.currentThreadNode;
    RetireThreadNode(engine, node);
    // A thread that ends itself by name stops here as well.
    return self ? -1 : 0;
}

// Argument 2 is the output element and arguments 3 to 16 are queries. Only the first given query
// in the listed order is answered. With no such thread the output is cleared instead, and query 3
// gives 1 whenever the thread exists.
int HandleThreadInfo(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    std::string path;
    EngineNode* node = nullptr;
    if (!Addressed(engine, path, node)) return -1;
    const VariableReference out = ArgReference(engine, 2);
    const ScriptThread* t = node ? node->As<ScriptThread>() : nullptr;
    if (!t) {
        ClearOutput(engine, out);
        return 0;
    }
    const ControlState& c = t->control;
    const bool text = IsStringOutput(engine, out);
    // Query 8 is checked after 15. With queries 6 and 4 both given, 4 comes first, so the
    // run-enabled flag is written and 6 is ignored.
    for (int query : {3, 4, 5, 6, 7, 9, 10, 13, 14, 15, 8, 16}) {
        if (!ArgGiven(engine, query)) continue;
        int64_t value = 0;
        switch (query) {
        case 3: value = 1; break;
        case 4: value = t->runEnabled; break;
        case 5: value = t->runAllowed; break;
        case 6: value = node->orderKey; break;
        // The script name and the snapshot are text: when the output is numeric, nothing is
        // written for them.
        case 7: {
            const std::string* name = ScriptName(engine, t->scriptNumber);
            if (text) SetString(engine, out.number, out.offset, name ? *name : std::string());
            return 0;
        }
        case 9: value = t->currentField; break;
        case 10: value = t->messageOperand; break;
        case 13: value = c.blockDepth; break;
        case 14: value = c.callLevel; break;
        case 15: value = c.loopDepth; break;
        case 8: value = t->scriptNumber; break;
        // Only query 16 reaches here, as it is the last one in the list.
        default:
            if (text) SetString(engine, out.number, out.offset, WriteThreadSnapshot(engine, *t));
            return 0;
        }
        SetInteger(engine, out.number, out.offset, value);
        return 0;
    }
    // When no query is given, the output keeps its old value.
    return 0;
}

}  // namespace kavrin
