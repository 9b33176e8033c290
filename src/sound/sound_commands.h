// The sound commands: SOUND (65), SOUNDDELETE (66), SOUNDINFO (67) and BACKGROUND (69).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrin {

struct Engine;
struct EngineNode;

int HandleSound(Engine& engine);
int HandleSoundDelete(Engine& engine);
int HandleSoundInfo(Engine& engine);
int HandleBackground(Engine& engine);

// A sound's path from its name and number arguments, resolved against the sound path; false after a report.
bool ResolveSoundName(Engine& engine, std::string_view name, bool hasNumber, int64_t number, std::string& path,
                      bool& isFolder);
// The sound at a resolved path, or null (a missing folder on the way is no error).
EngineNode* FindSound(Engine& engine, std::string_view path);

}  // namespace kavrin
