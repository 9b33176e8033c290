// Thread commands: starting, adjusting, ending and inspecting script threads by name.
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

struct Engine;

// A thread name resolved against the current thread path; false (after reporting 101293) when the
// name cannot form a path.
bool ResolveThreadName(Engine& engine, std::string_view name, std::string& path);

int HandleThreadStart(Engine& engine);  // 70
int HandleThreadEnd(Engine& engine);    // 71
int HandleThreadInfo(Engine& engine);   // 72

}  // namespace kavrin
