// kspack list, extract and verify: reading a pack held in memory, every offset checked.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "formats/crc32.h"
#include "formats/dbcs.h"
#include "formats/pack_format.h"
#include "kspack_commands.h"

namespace kspack {

namespace fs = std::filesystem;

namespace {

// Holds the pack's bytes next to the reader that Load opens on a view of them; Verify also reads
// those bytes directly at entry offsets, so they stay unchanged once loaded.
struct OpenPack {
    std::string bytes;
    kavrin::PackReader reader;
};

// Returns false when the file cannot be read or the reader rejects it. Only the second case prints
// here, with the reader's reason after the path, since ReadWhole reports its own failures.
bool Load(const std::string& path, OpenPack& pack) {
    if (!ReadWhole(path, pack.bytes)) return false;
    std::string why;
    std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(pack.bytes.data()), pack.bytes.size());
    if (!pack.reader.Open(view, &why)) {
        std::fprintf(stderr, "kspack: %s: %s\n", path.c_str(), why.c_str());
        return false;
    }
    return true;
}

// Gives the method column of list: code 0 is "stored", 1 is "zlib", any other code prints "?".
const char* Method(uint8_t compression) {
    switch (compression) {
    case 0: return "stored";
    case 1: return "zlib";
    default: return "?";
    }
}

// The relative path an entry is written to, or empty when the name could leave the target folder.
std::string SafeRelativePath(const std::string& name) {
    // Backslashes become slashes first, so both separator styles pass the same component check;
    // splitting goes through the same dbcs helpers.
    std::string path = kavrin::dbcs::ReplaceChar(name, '\\', '/');
    // An empty name or one starting with a slash (absolute) is refused outright.
    if (path.empty() || path[0] == '/') return {};
    size_t start = 0;
    // The bound is <= so that a trailing slash leaves one more, empty part. For "a/", part "a"
    // ends at 1, start becomes 2 (the size), the loop runs again, and the empty part is refused.
    // For "a/b", start ends at 4 and the loop stops.
    while (start <= path.size()) {
        size_t end = kavrin::dbcs::FindFirst(path, '/', start);
        if (end == std::string::npos) end = path.size();
        std::string_view part(path.data() + start, end - start);
        // Any ".." part is refused even where it would stay inside (as in "x/../y"), as are "."
        // and the empty parts from "a//b".
        if (part.empty() || part == "." || part == "..") return {};
        start = end + 1;
    }
    return path;
}

}  // namespace

// Expects exactly one operand, which main checks before calling.
int List(const std::vector<std::string>& operands) {
    OpenPack pack;
    if (!Load(operands[0], pack)) return kExitFailed;
    for (const kavrin::PackEntry& e : pack.reader.Entries())
        std::printf("%10u %10u %-6s %u %s\n", e.size, e.storedSize, Method(e.compression), e.kind, e.name.c_str());
    return kExitOk;
}

// A bad entry marks the status as failed but does not stop the loop, so every other entry is still
// written.
int Extract(const std::vector<std::string>& operands) {
    OpenPack pack;
    if (!Load(operands[0], pack)) return kExitFailed;
    const fs::path dir = operands[1];
    int status = kExitOk;
    const auto& entries = pack.reader.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string relative = SafeRelativePath(entries[i].name);
        if (relative.empty()) {
            std::fprintf(stderr, "kspack: %s: name would leave the target folder; skipped\n", entries[i].name.c_str());
            status = kExitFailed;
            continue;
        }
        std::vector<uint8_t> bytes;
        bool repaired = false;
        // Read fills bytes and sets repaired when the entry was restored from its recovery record;
        // that case is still written, only noted on stderr.
        kavrin::EntryResult result = pack.reader.Read(i, bytes, &repaired);
        if (result != kavrin::EntryResult::Ok) {
            std::fprintf(stderr, "kspack: %s: %s; skipped\n", entries[i].name.c_str(), kavrin::EntryResultText(result));
            status = kExitFailed;
            continue;
        }
        if (repaired) std::fprintf(stderr, "kspack: %s: repaired from its recovery record\n", entries[i].name.c_str());
        const fs::path target = dir / relative;
        std::error_code error;
        // The error_code overload reports failure instead of throwing; folders that already exist
        // are not an error.
        fs::create_directories(target.parent_path(), error);
        // When the folder cannot be created, WriteWhole is skipped by short-circuit. A failed
        // write prints nothing here, since WriteWhole reports its own failure.
        if (error || !WriteWhole(target.string(), std::string(bytes.begin(), bytes.end()))) {
            if (error) std::fprintf(stderr, "kspack: cannot create %s\n", target.parent_path().string().c_str());
            status = kExitFailed;
        }
    }
    return status;
}

// Header problems only raise damaged. Failed entries raise both damaged and damagedEntries, so the
// summary counts entries while the exit status sees both.
int Verify(const std::vector<std::string>& operands) {
    OpenPack pack;
    if (!Load(operands[0], pack)) return kExitFailed;
    const kavrin::PackHeader& header = pack.reader.Header();
    int damaged = 0, damagedEntries = 0, repairable = 0;
    if (header.version < kavrin::kPackMinimumVersion) {
        std::printf("version %u: the engine refuses packs older than %u\n", header.version,
                    kavrin::kPackMinimumVersion);
        ++damaged;
    }
    // Our own header fields, when present, cover the directory and the length.
    if (header.directoryCrc != 0 &&
        kavrin::Crc32(pack.bytes.data() + kavrin::kPackHeaderSize, header.directorySize) != header.directoryCrc) {
        std::printf("directory: checksum mismatch\n");
        ++damaged;
    }
    // Compares the recorded total length with the bytes actually read.
    if (header.packSize != 0 && header.packSize != pack.bytes.size()) {
        std::printf("pack: %zu bytes, header says %u\n", pack.bytes.size(), header.packSize);
        ++damaged;
    }
    const auto& entries = pack.reader.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        std::vector<uint8_t> bytes;
        bool repaired = false;
        kavrin::EntryResult result = pack.reader.Read(i, bytes, &repaired);
        // zlib entries that inflate are taken without their checksum by the engine; verify looks anyway.
        const kavrin::PackEntry& e = entries[i];
        bool checksumOk = true;
        // Only zlib entries that read without repair get the Adler-32 check over their stored
        // bytes. Stored entries, repaired entries and failed reads keep checksumOk true.
        if (result == kavrin::EntryResult::Ok && !repaired && e.compression == 1) {
            std::span<const uint8_t> stored(reinterpret_cast<const uint8_t*>(pack.bytes.data()) + e.offset,
                                            e.storedSize);
            checksumOk = kavrin::Adler32(stored) == e.checksum;
        }
        // The order sets precedence: a failed read is damage, then a repair, then a bad checksum;
        // the last two both count as repairable.
        if (result != kavrin::EntryResult::Ok) {
            std::printf("%s: %s\n", e.name.c_str(), kavrin::EntryResultText(result));
            ++damaged;
            ++damagedEntries;
        } else if (repaired) {
            std::printf("%s: damaged, repairable from its recovery record\n", e.name.c_str());
            ++repairable;
        } else if (!checksumOk) {
            std::printf("%s: checksum mismatch, but the stream inflates\n", e.name.c_str());
            ++repairable;
        }
    }
    // Intact is the remainder. With 10 entries, 2 repairable and 1 damaged, this prints 7 intact;
    // header problems do not change these counts.
    std::printf("%zu entries: %zu intact, %d repairable, %d damaged\n", entries.size(),
                entries.size() - static_cast<size_t>(repairable) - static_cast<size_t>(damagedEntries), repairable,
                damagedEntries);
    // Any damage, in the header or in an entry, gives kExitFailed even when others are repairable;
    // otherwise 3 when something was repairable, else 0.
    if (damaged) return kExitFailed;
    return repairable ? kExitRepairable : kExitOk;
}

}  // namespace kspack
