// The sound engine: the audio device, the sound thread and its 20 ms turns, the request queue and the
// keep-alive channel. Commands post requests; only the sound thread touches buffers.
#pragma once

#include <cstdint>
#include <string_view>

#include "sound/sound_channel.h"

namespace kavrin {

struct Engine;

inline constexpr uint32_t kSoundTurnMilliseconds = 20;

// Start-up, before the scripts load: opens the audio device when the title uses sound; without one, sound
// is off (quietly).
void StartSoundDevice(Engine& engine);
// Start-up, after the scripts loaded: the sound thread (always) and, with sound on, the keep-alive channel.
void StartSoundThread(Engine& engine);
// Shut-down: asks the thread to end, waits for it and frees every channel's buffers.
void StopSoundThread(Engine& engine);

// A fresh sound node with its channel under `parent`; null when memory ran out (the caller reports 100010).
EngineNode* CreateSoundNode(Engine& engine, EngineNode* parent, std::string_view name, int64_t orderKey);

// Posts a request; the slot, or -1 when it was dropped (the queue stayed full and the sound thread is gone).
// A full queue reports 110200 and waits for room.
int PostSoundRequest(Engine& engine, EngineNode* node, uint8_t kind, int32_t value, std::string_view text = {});
// Waits (1 ms sleeps, without the lock) until the request in `slot` was executed or the sound thread ended.
void AwaitSoundRequest(Engine& engine, int slot);
// Waits until the channel is empty or the sound thread ended.
void AwaitEmptyChannel(Engine& engine, const SoundChannel& channel);
// Forgets the queued requests of a node that is going away.
void ForgetSoundRequests(Engine& engine, const EngineNode* node);

// One turn of the sound thread, under the engine lock: 0, or the (negative) error number that stops it.
int RunSoundTurn(Engine& engine);

// The texts of the box that reports a stopped sound engine (UTF-8).
std::string SoundFailureText(int32_t number);

}  // namespace kavrin
