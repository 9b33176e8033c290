// The pack archives of a title and their one global index: found at start-up, fixed afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavrin {

struct Engine;
struct FileInfo;
class FileStream;

inline constexpr int kPackLimit = 99;
inline constexpr uint32_t kPackEntryLimit = 100000;  // entries over all packs must stay below
inline constexpr uint32_t kNoPackEntry = 0xFFFFFFFFu;
// The name under which the pack appended to the program is registered.
inline constexpr std::string_view kAppendedPackName = "\x01";

// Per entry only what a lookup needs first; the name is read from the pack when the hash matches.
struct PackIndexEntry {
    uint32_t nameHash = 0;
    uint32_t packNumber = 0;
    uint32_t nameOffset = 0;  // of the encoded name-length byte within its pack
};

struct PackIndex {
    std::vector<std::string> packNames;   // as reported: the path in small letters, "\x01" for the program
    std::vector<std::string> packPaths;   // as found on disk, for opening
    std::vector<uint64_t> packSizes;      // bytes at indexing; no read goes beyond them
    std::vector<PackIndexEntry> entries;  // all packs in order, each in directory order
    // Entries by hash, in index order: the first entry of a hash, then each entry's successor.
    std::unordered_map<uint32_t, uint32_t> firstByHash;
    std::vector<uint32_t> nextSameHash;
};

// Finds and indexes the title's packs (the program alone in appended mode) and sets packedScripts when
// "ksbin\kscfg.kbn" is packed. 0 on success, −1 after a reported failure.
int IndexPacks(Engine& engine);

// The pack step of LocateFile: the first entry in index order whose stored name equals `name` (case ignored)
// among those with its CRC-32. 2 found (source, kind and entry fields filled), 0 not found, −2 when a pack
// holding a matching hash cannot be opened. Reports nothing. With `keepOpen`, a found entry's pack is left
// open there for the read that follows.
int LocatePackFile(Engine& engine, FileInfo& info, std::string_view name, FileStream* keepOpen = nullptr);

// Reads the entry found by LocatePackFile into info.fileData, through `open` when it holds the pack already.
// 0 success; −2 damaged or not inflatable; −3 open, memory or unknown compression. Failures are reported at
// level 1.
int ReadPackEntry(Engine& engine, FileInfo& info, std::string_view name, FileStream* open = nullptr);

}  // namespace kavrin
