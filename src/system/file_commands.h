// File commands: FILE (preload, picture output, copy, delete, run or open) and FILEINFO (questions about a path).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrin {

struct Engine;

// The preload table holds at most this many files.
inline constexpr size_t kPreloadLimit = 96;

// Command 11.
int HandleFile(Engine& engine);
// Command 12.
int HandleFileInfo(Engine& engine);

// Reads a file ahead into the preload table. A name without a picture ending is tried with the picture
// endings in the title's order. 0 stored (or the table is full, or the file is there already);
// −1 after a report (100100 when nothing is found).
int PreloadFile(Engine& engine, std::string_view name);

// The file-name extension as the path splitter takes it: from the last '.' of the last path part, or empty.
std::string_view PathExtension(std::string_view path);

}  // namespace kavrin
