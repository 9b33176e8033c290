// Message text: the per-frame renderer of the one message, the wait of the threads that closed it, and the
// five message commands.
#pragma once

#include <string>
#include <string_view>

#include "message/message_state.h"

namespace kavrin {

struct Engine;
struct ScriptThread;

// Run by the scheduler for a thread whose textBusy is set, before its wait counters; clears textBusy when
// the message is over.
void MessageWaitStep(Engine& engine, ScriptThread& thread);
// Draws what is due.
void RenderMessage(Engine& engine);
// True when the next character must wait for its delay.
bool CharDelayPending(Engine& engine);
// Empties the queue when the message is finished.
void ResetMessageIfFinished(MessageState& message);

int HandleMessageWait(Engine& engine);   // 56
int HandleMessageSet(Engine& engine);    // 73
int HandleMessageInfo(Engine& engine);   // 74
int HandleMessageValue(Engine& engine);  // 79
int HandleMessage(Engine& engine);       // 84

// System variables 58 and 59: the queued character bytes and code letters as texts, and their writes.
std::string MessageCharsText(const Engine& engine);
std::string MessageCodesText(const Engine& engine);
void WriteMessageChars(Engine& engine, std::string_view text);
void WriteMessageCodes(Engine& engine, std::string_view text);

}  // namespace kavrin
