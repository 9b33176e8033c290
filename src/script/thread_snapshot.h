// ThreadSnapshot: a text image of a thread's control state (blocks, calls, loops, positions and the
// running script file's name) that a script can keep in a string variable and restore later.
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

struct Engine;
struct ScriptThread;

// The snapshot text of a thread.
std::string WriteThreadSnapshot(const Engine& engine, const ScriptThread& thread);

// Restores a thread from a snapshot text; the text is read with bounds throughout, and a damaged one
// changes nothing. 0, or −1 after a report.
int RestoreThreadSnapshot(Engine& engine, ScriptThread& thread, std::string_view text);

}  // namespace kavrin
