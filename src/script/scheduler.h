// Running script threads: the scheduler pass, command fetch and the dispatch tables.
#pragma once

#include <cstdint>

namespace kavrin {

struct Engine;
struct EngineNode;

// One scheduler pass over a group of the thread tree, from its last child to its first.
bool RunThreads(Engine& engine, EngineNode* group);

// Fills both dispatch tables: table 0 waits for the main window, table 1 holds the commands.
void SetUpDispatchTables(Engine& engine);

// Builds the thread tree of start-up: the empty-named group and "SYSTEM" under the root.
void CreateStartupThreads(Engine& engine);

// Starts "SYSTEM" at the label "SYSTEM_START"; 0 or −1.
int StartSystemThread(Engine& engine);

// Takes a thread node out of the tree; it is freed once no pass can hold it any more.
void RetireThreadNode(Engine& engine, EngineNode* node);

// Handlers of the scheduler itself.
int HandleNop(Engine& engine);
int HandleSkipArguments(Engine& engine);
int HandleWait(Engine& engine);
int HandleUnknownCommand(Engine& engine);
int HandleInactiveWait(Engine& engine);

}  // namespace kavrin
