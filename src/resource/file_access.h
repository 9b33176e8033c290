// Finding a title's files (preload table, compiler's files, packs, disk) and reading them whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/file_kind.h"
#include "resource/pack_index.h"

namespace kavrin {

struct Engine;

struct FileInfo {
    uint32_t fileSize = 0;
    std::vector<uint8_t> fileData;
    uint8_t source = 0;    // 1 disk, 2 pack, 3 compiler's in-memory file, 4 preload table
    uint8_t fileKind = 0;  // 0 unknown, 1 BMP, 2 PNG, 3 JPEG, 4 GIF, 5 AVI, 6 WAV, 7 Ogg Vorbis, 8 PSD
    int32_t entryIndex = -1;
    int32_t packNumber = -1;
    uint32_t entryOffset = 0;
    int32_t memoryIndex = -1;
    int32_t preloadIndex = -1;
    // The entry's compression, sizes, offset and checksum, read with its name by the pack step.
    std::array<uint8_t, 17> entryInfo{};
    bool entryInfoKnown = false;
};

struct MemoryFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

struct PreloadedFile {
    std::string name;
    uint8_t kind = 0;
    std::vector<uint8_t> bytes;
};

// The file sources of one engine.
struct FileAccess {
    std::vector<MemoryFile> compilerFiles;  // handed over by the compiler link; fixed after start-up
    std::vector<PreloadedFile> preload;     // read ahead by scripts
    uint64_t preloadBytes = 0;              // the preload table's bytes in all
    PackIndex packs;                        // built once at start-up
    // Packs held in memory (tests and fuzzing): when there are any, they are indexed in this order in place
    // of the packs on disk, each under its name.
    std::vector<MemoryFile> memoryPacks;
};

// Where `name` (normalised: small ASCII letters, backslashes) is found, in this order: 4 preload table,
// 3 compiler's files, then disk (1) before packs (2), or packs before disk in appended mode;
// 0 not found; −2 a pack holding a matching hash cannot be opened. Reports nothing.
int LocateFile(Engine& engine, FileInfo& info, std::string_view name);
// The disk step alone: 1 found, 0 not. With `detectKind` the kind is taken from the name.
int LocateDiskFile(Engine& engine, FileInfo& info, std::string_view name, bool detectKind);
// Reads the whole file. 0 success; −1 not found or lookup failed (reported only with `report`);
// −2 damaged or not inflatable pack entry; −3 read or memory failure. Every report is of level 1.
// With `lookup` clear, `info` was filled by LocateFile before.
int ReadWholeFile(Engine& engine, FileInfo& info, std::string_view name, bool report, bool lookup = true);
// The disk path of a title-relative name: backslashes become slashes, relative names are taken in the title
// folder, and parts that do not exist as written take the spelling of an entry that differs only in ASCII case.
std::string DiskPath(const Engine& engine, std::string_view name);

}  // namespace kavrin
