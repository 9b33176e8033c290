// Replacing a file so that a crash, a killed process or a full disk never leaves it half written.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

namespace kavrin::platform {

// Writes `bytes` into a new file beside `path` (the same name with ".tmp" added), flushes it to the disk,
// renames it over `path` and flushes the folder. 0, or the system's error number; on failure `path` is as it
// was before and the new file is removed.
int ReplaceFileDurably(const std::string& path, std::span<const uint8_t> bytes);

// Held by ReplaceFileDurably for the whole replacement. A program that must end at once takes it first, so
// that it never ends in the middle of one.
std::mutex& DurableWriteLock();

// A system error number in the C run time's numbering, which the command file's error texts (0..36) follow;
// numbers without a counterpart keep their value.
int RuntimeErrorNumber(int systemError);

}  // namespace kavrin::platform
