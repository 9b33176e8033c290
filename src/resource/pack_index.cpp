#include "resource/pack_index.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <new>
#include <system_error>
#include <unordered_set>

#include "core/engine.h"
#include "core/error.h"
#include "formats/crc32.h"
#include "formats/dbcs.h"
#include "formats/file_kind.h"
#include "formats/pack_format.h"
#include "formats/work_count.h"
#include "resource/file_access.h"
#include "resource/file_stream.h"

namespace kavrin {

namespace {

constexpr size_t kFolderListLimit = 1000;
constexpr int kFolderDepthLimit = 32;
constexpr int kSearchDepth = 1;  // the title folder and its "pac" folder

struct Registration {
    Engine& engine;
    PackIndex& index;
    uint64_t totalEntries = 0;
};

// Checks one candidate's header and takes it into the pack list. 0 taken or silently ignored, −1 failed.
int RegisterPack(Registration& r, const std::string& name, const std::string& path) {
    FileStream stream;
    if (!stream.Open(r.engine, path)) {
        ReportError(r.engine, 901040, ErrorLevel::Ends, {name});
        return -1;
    }
    std::array<uint8_t, 16> bytes{};
    size_t got = stream.Read(bytes.data(), bytes.size());
    stream.Close();
    PackHeader header;
    // A file too short for a header is no pack either.
    if (got < bytes.size() || !ReadPackHeader(bytes, header) || !header.magicOk) return 0;
    if (header.version < kPackMinimumVersion) {
        ReportError(r.engine, 104120, ErrorLevel::Ends, {name});
        return -1;
    }
    r.totalEntries += header.entryCount;
    if (r.totalEntries >= kPackEntryLimit) {
        ReportError(r.engine, 104140, ErrorLevel::Ends, {static_cast<int>(kPackEntryLimit)});
        return -1;
    }
    r.index.packNames.push_back(name);
    r.index.packPaths.push_back(path);
    if (r.index.packNames.size() >= kPackLimit + 1) {
        ReportError(r.engine, 104130, ErrorLevel::Ends, {kPackLimit + 1});
        return -1;
    }
    return 0;
}

std::string FoldedName(const std::filesystem::path& path) { return dbcs::LowerAscii(path.filename().string()); }

// Walks the title folder and its "pac" folder (one level, names compared without regard to case) and
// registers every ".kpf" file. Names are taken in a fixed order (small letters, then bytes) so that the
// pack order does not depend on the file system.
int DiscoverPacks(Registration& r) {
    struct Folder {
        std::string relative;  // "." or ".\pac", as packs are named
        std::string onDisk;    // "." or "./Pac", as it is opened
        int depth;
    };
    std::vector<Folder> folders = {{".", ".", 1}};
    for (size_t f = 0; f < folders.size(); ++f) {
        const Folder folder = folders[f];
        std::vector<std::filesystem::directory_entry> items;
        std::error_code error;
        std::filesystem::directory_iterator it(DiskPath(r.engine, folder.onDisk), error), end;
        for (; !error && it != end; it.increment(error)) items.push_back(*it);
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
            std::string x = FoldedName(a.path()), y = FoldedName(b.path());
            return x != y ? x < y : a.path().filename().string() < b.path().filename().string();
        });
        for (const auto& item : items) {
            const std::string fileName = item.path().filename().string();
            std::error_code kindError;
            if (item.is_directory(kindError)) {
                if (!dbcs::EqualsIgnoringCase(fileName, "pac") || folder.depth > kSearchDepth) continue;
                if (folders.size() >= kFolderListLimit) {
                    ReportError(r.engine, 104110, ErrorLevel::Ends);
                    return -1;
                }
                if (folder.depth >= kFolderDepthLimit) {
                    ReportError(r.engine, 104111, ErrorLevel::Ends);
                    return -1;
                }
                folders.push_back(
                    {folder.relative + "\\" + fileName, folder.onDisk + "/" + fileName, folder.depth + 1});
                continue;
            }
            if (fileName.size() < 4 || !HasEnding(fileName, ".kpf")) continue;
            std::string name = dbcs::LowerAscii(folder.relative + "\\" + fileName);
            if (RegisterPack(r, name, folder.onDisk + "/" + fileName) != 0) return -1;
        }
    }
    return 0;
}

// What the index keeps only while it is built: each entry's name in small letters, the last entry of each
// hash (where its successor is linked), and the entries by hash and name. Two entries are the same file when
// their stored hashes are equal and their names equal without regard to case; looking that up in a hash set
// keeps the work per entry the same however many entries claim one hash.
struct IndexBuild {
    std::vector<std::string> names;
    std::unordered_map<uint32_t, uint32_t> lastByHash;
    struct SameFileHash {
        const IndexBuild* build;
        size_t operator()(uint32_t entry) const {
            CountWork(Work::PackIndex);
            return std::hash<std::string_view>{}(build->names[entry]) ^
                   (static_cast<size_t>(build->hashes[entry]) * 0x9E3779B97F4A7C15ull);
        }
    };
    struct SameFile {
        const IndexBuild* build;
        bool operator()(uint32_t a, uint32_t b) const {
            CountWork(Work::PackIndex);
            return build->hashes[a] == build->hashes[b] && build->names[a] == build->names[b];
        }
    };
    std::vector<uint32_t> hashes;
    std::unordered_set<uint32_t, SameFileHash, SameFile> files{0, SameFileHash{this}, SameFile{this}};
};

// Reads one registered pack's directory into the index, checking each name against those before it.
int IndexOnePack(Engine& engine, PackIndex& index, uint32_t packNumber, IndexBuild& build) {
    const std::string& packName = index.packNames[packNumber];
    FileStream stream;
    if (!stream.Open(engine, index.packPaths[packNumber])) {
        ReportError(engine, 901040, ErrorLevel::Ends, {packName});
        return -1;
    }
    std::array<uint8_t, 16> headerBytes{};
    PackHeader header;
    const uint64_t packSize = stream.Size();
    if (stream.Read(headerBytes.data(), headerBytes.size()) != headerBytes.size() ||
        !ReadPackHeader(headerBytes, header) || packSize < kPackHeaderSize ||
        header.directorySize > packSize - kPackHeaderSize) {
        ReportError(engine, 901040, ErrorLevel::Ends, {packName});
        return -1;
    }
    std::vector<uint8_t> directory;
    std::vector<PackEntry> entries;
    try {
        directory.resize(header.directorySize);
    } catch (const std::bad_alloc&) {
        ReportError(engine, 100010, ErrorLevel::Ends);
        return -1;
    }
    if (!stream.Seek(kPackHeaderSize) || stream.Read(directory.data(), directory.size()) != directory.size() ||
        !ReadPackDirectory(directory, header.entryCount, entries)) {
        ReportError(engine, 901040, ErrorLevel::Ends, {packName});
        return -1;
    }
    stream.Close();
    index.packSizes.push_back(packSize);
    if (index.entries.size() + entries.size() >= kPackEntryLimit) {
        ReportError(engine, 104140, ErrorLevel::Ends, {static_cast<int>(kPackEntryLimit)});
        return -1;
    }
    for (const PackEntry& entry : entries) {
        const uint32_t number = static_cast<uint32_t>(index.entries.size());
        if (dbcs::EqualsIgnoringCase(entry.name, "ksbin\\kscfg.kbn")) engine.paths.packedScripts = true;
        // Small letters make equal names without regard to case (second bytes untouched) equal strings.
        build.names.push_back(dbcs::LowerAscii(entry.name));
        build.hashes.push_back(entry.nameHash);
        if (!build.files.insert(number).second) {
            ReportError(engine, 104150, ErrorLevel::Ends, {entry.name});
            return -1;
        }
        auto last = build.lastByHash.find(entry.nameHash);
        if (last == build.lastByHash.end()) {
            index.firstByHash.emplace(entry.nameHash, number);
            build.lastByHash.emplace(entry.nameHash, number);
        } else {
            index.nextSameHash[last->second] = number;
            last->second = number;
        }
        index.entries.push_back({entry.nameHash, packNumber, entry.nameOffset});
        index.nextSameHash.push_back(kNoPackEntry);
    }
    return 0;
}

}  // namespace

int IndexPacks(Engine& engine) {
    PackIndex& index = engine.files.packs;
    index = PackIndex{};
    Registration registration{engine, index};
    if (!engine.files.memoryPacks.empty()) {
        for (const MemoryFile& pack : engine.files.memoryPacks)
            if (RegisterPack(registration, dbcs::LowerAscii(pack.name), pack.name) != 0) return -1;
    } else if (engine.paths.appendedData) {
        if (RegisterPack(registration, std::string(kAppendedPackName), engine.paths.exePath) != 0) return -1;
    } else if (DiscoverPacks(registration) != 0) {
        return -1;
    }
    if (index.packNames.empty()) return 0;

    IndexBuild build;
    try {
        index.entries.reserve(registration.totalEntries);
        index.nextSameHash.reserve(registration.totalEntries);
        build.names.reserve(registration.totalEntries);
        build.hashes.reserve(registration.totalEntries);
        build.files.reserve(registration.totalEntries);
    } catch (const std::bad_alloc&) {
        ReportError(engine, 100010, ErrorLevel::Ends);
        return -1;
    }
    for (uint32_t pack = 0; pack < index.packNames.size(); ++pack)
        if (IndexOnePack(engine, index, pack, build) != 0) return -1;
    return 0;
}

int LocatePackFile(Engine& engine, FileInfo& info, std::string_view name, FileStream* keepOpen) {
    const PackIndex& index = engine.files.packs;
    if (index.entries.empty()) return 0;
    auto first = index.firstByHash.find(Crc32(name));
    if (first == index.firstByHash.end()) return 0;
    FileStream stream;
    uint32_t openPack = kNoPackEntry;
    for (uint32_t i = first->second; i != kNoPackEntry; i = index.nextSameHash[i]) {
        const PackIndexEntry& entry = index.entries[i];
        // Entries of one hash in one pack are read through one opening of it.
        if (entry.packNumber != openPack) {
            if (!stream.Open(engine, index.packPaths[entry.packNumber])) return -2;
            openPack = entry.packNumber;
        }
        // The encoded name, the kind byte and the entry's numbers behind it, in one read.
        std::array<uint8_t, 1 + kPackNameLimit + 1 + kPackEntryInfoSize> bytes{};
        if (!stream.Seek(entry.nameOffset)) continue;
        const size_t got = stream.Read(bytes.data(), bytes.size());
        std::string stored;
        const size_t used = DecodePackName(std::span<const uint8_t>(bytes.data(), got), stored);
        if (used == 0 || used >= got || !dbcs::EqualsIgnoringCase(stored, name)) continue;
        info.source = 2;
        info.fileKind = bytes[used];
        info.entryIndex = static_cast<int32_t>(i);
        info.packNumber = static_cast<int32_t>(entry.packNumber);
        info.entryOffset = static_cast<uint32_t>(entry.nameOffset + used + 1);
        info.entryInfoKnown = got >= used + 1 + kPackEntryInfoSize;
        if (info.entryInfoKnown)
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(used + 1), kPackEntryInfoSize,
                        info.entryInfo.begin());
        if (keepOpen) *keepOpen = std::move(stream);
        return 2;
    }
    return 0;
}

int ReadPackEntry(Engine& engine, FileInfo& info, std::string_view name, FileStream* open) {
    const PackIndex& index = engine.files.packs;
    if (info.packNumber < 0 || static_cast<size_t>(info.packNumber) >= index.packNames.size()) return -3;
    const std::string& packName = index.packNames[info.packNumber];
    FileStream own;
    FileStream& stream = open && open->IsOpen() ? *open : own;
    if (!stream.IsOpen() && !stream.Open(engine, index.packPaths[info.packNumber])) {
        ReportError(engine, 901040, ErrorLevel::Ends, {packName});
        return -3;
    }
    // The pack's size when it was indexed bounds every read; a pack that shrank since reads short.
    const uint64_t packSize = index.packSizes[info.packNumber];
    std::array<uint8_t, kPackEntryInfoSize> infoBytes = info.entryInfo;
    PackEntry entry;
    if (!info.entryInfoKnown &&
        (!stream.Seek(info.entryOffset) || stream.Read(infoBytes.data(), infoBytes.size()) != infoBytes.size())) {
        ReportError(engine, 901040, ErrorLevel::Ends, {packName});
        return -3;
    }
    if (!ReadPackEntryInfo(infoBytes, entry) || entry.compression > 1) {
        ReportError(engine, 901040, ErrorLevel::Ends, {packName});
        return -3;
    }
    // The stored bytes must lie inside the pack; anything else is a damaged directory.
    if (static_cast<uint64_t>(entry.offset) + entry.storedSize > packSize) {
        ReportError(engine, 104100, ErrorLevel::Ends, {packName, name});
        return -2;
    }
    std::vector<uint8_t> stored;
    try {
        stored.resize(entry.storedSize);
    } catch (const std::bad_alloc&) {
        ReportError(engine, 104030, ErrorLevel::Ends, {name});
        return -3;
    }
    if (!stream.Seek(entry.offset) || stream.Read(stored.data(), stored.size()) != stored.size()) {
        ReportError(engine, 104100, ErrorLevel::Ends, {packName, name});
        return -2;
    }
    // The recovery record is read only when a check fails; it ends where the pack ends at the latest.
    auto readRecord = [&]() {
        const uint64_t start = static_cast<uint64_t>(entry.offset) + entry.storedSize;
        std::vector<uint8_t> record(std::min<uint64_t>(RecoveryRecordSize(entry.storedSize), packSize - start));
        if (!stream.Seek(start)) return std::vector<uint8_t>{};
        record.resize(stream.Read(record.data(), record.size()));
        return record;
    };
    std::vector<uint8_t> out;
    switch (DecodePackEntry(entry, stored, readRecord, out)) {
    case EntryResult::Ok:
        info.fileData = std::move(out);
        info.fileSize = static_cast<uint32_t>(info.fileData.size());
        return 0;
    case EntryResult::Damaged: ReportError(engine, 104100, ErrorLevel::Ends, {packName, name}); return -2;
    case EntryResult::TooLarge: ReportError(engine, 900040, ErrorLevel::Ends, {name}); return -2;
    case EntryResult::InflateFailed: ReportError(engine, 106010, ErrorLevel::Ends, {name}); return -2;
    case EntryResult::UnknownCompression: ReportError(engine, 901040, ErrorLevel::Ends, {packName}); return -3;
    case EntryResult::NoMemory: ReportError(engine, 104030, ErrorLevel::Ends, {name}); return -3;
    }
    return -3;
}

}  // namespace kavrin
