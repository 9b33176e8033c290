// Pack archives (.kpf): one reader and one writer shared by the engine, kspack and kscom.
//
// Layout (all little-endian, offsets from the start of the pack):
//   header (32 bytes): "KPF\0", version, entry count F, directory size D, 16 bytes of our own
//   directory (D bytes from offset 32): F entries of 23 bytes plus the name
//   data: per entry its stored bytes, directly followed by its recovery record
// docs/formats.md describes every field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kavrin {

inline constexpr uint32_t kPackVersion = 287;         // written by our tools
inline constexpr uint32_t kPackMinimumVersion = 234;  // the oldest the engine accepts
inline constexpr uint32_t kPackHeaderSize = 32;
inline constexpr uint32_t kPackEntryFixedSize = 23;  // an entry without its name bytes
inline constexpr uint32_t kRecoveryBlockSize = 1024;
inline constexpr size_t kPackNameLimit = 255;
// Entry bytes from the compression byte on: compression, size, stored size, offset, checksum.
inline constexpr uint32_t kPackEntryInfoSize = 17;

// ---- Names ----

// The name-length table T, a permutation of the byte values; a name of length L is stored as 255 − T⁻¹[L].
uint8_t NameLengthTable(uint8_t index);
uint8_t EncodeNameLength(uint8_t length);
uint8_t DecodeNameLength(uint8_t encoded);

// The name under which the engine asks for a relative path: ASCII letters in small case, "\" for "/",
// second bytes of two-byte characters untouched, a leading ".\" dropped.
std::string NormalisePackName(std::string_view relativePath);
// Whether the writer should try zlib for a file of this name: not for kinds that are compressed already.
bool CompressByDefault(std::string_view name);

// ---- Reading ----

struct PackHeader {
    bool magicOk = false;  // "KPF\0"; other files are not packs and are ignored
    uint32_t version = 0;
    uint32_t entryCount = 0;
    uint32_t directorySize = 0;
    uint32_t directoryCrc = 0;  // written by our tools; 0 when unknown
    uint32_t packSize = 0;      // written by our tools; 0 when unknown
};

// Reads the 32-byte header; false when fewer than 16 bytes are given (then not a pack either).
bool ReadPackHeader(std::span<const uint8_t> bytes, PackHeader& out);

struct PackEntry {
    uint32_t nameHash = 0;
    std::string name;  // decoded
    uint8_t kind = 0;
    uint8_t compression = 0;  // 0 stored, 1 zlib stream
    uint32_t size = 0;        // after inflation
    uint32_t storedSize = 0;
    uint32_t offset = 0;      // of the stored bytes
    uint32_t checksum = 0;    // Adler-32 of the stored bytes
    uint32_t nameOffset = 0;  // pack offset of the encoded name-length byte
    uint32_t infoOffset = 0;  // pack offset of the compression byte
};

// Decodes an encoded name (length byte and inverted bytes) at the start of `bytes`; returns the bytes used,
// 0 when they run out.
size_t DecodePackName(std::span<const uint8_t> bytes, std::string& name);
// Reads compression, size, stored size, offset and checksum (kPackEntryInfoSize bytes).
bool ReadPackEntryInfo(std::span<const uint8_t> bytes, PackEntry& entry);
// Decodes `entryCount` entries from the directory bytes (which start at pack offset 32).
// False when an entry runs past the directory.
bool ReadPackDirectory(std::span<const uint8_t> directory, uint32_t entryCount, std::vector<PackEntry>& out);

// ---- Checksums and the recovery record ----

uint32_t Adler32(std::span<const uint8_t> bytes);
// Bytes of the recovery record behind `storedSize` stored bytes.
uint64_t RecoveryRecordSize(uint32_t storedSize);
std::string MakeRecoveryRecord(std::span<const uint8_t> stored);
// 0 when the Adler-32 of `stored` is `expected`; 1 when the recovery record (the bytes behind the stored
// bytes, possibly cut short by the end of the file) rebuilt one damaged block so that it matches; −1 otherwise.
int CheckAndRepair(std::span<uint8_t> stored, uint32_t expected, std::span<const uint8_t> record);

// ---- Turning stored bytes into the file's bytes ----

enum class EntryResult {
    Ok,
    Damaged,             // checksum wrong beyond repair, or sizes that contradict each other
    TooLarge,            // inflated output larger than the recorded size
    InflateFailed,       // any other inflate failure
    UnknownCompression,  // neither 0 nor 1
    NoMemory,
};

// Stored entries are checked and repaired; zlib streams are inflated, and repaired and inflated once more only
// after a data error. `stored` may be changed by a repair. `repaired` tells whether a repair was needed.
EntryResult DecodePackEntry(const PackEntry& entry, std::vector<uint8_t>& stored, std::span<const uint8_t> record,
                            std::vector<uint8_t>& out, bool* repaired = nullptr);
// The same, fetching the recovery record only when a check fails.
using RecoveryRecordSource = std::function<std::vector<uint8_t>()>;
EntryResult DecodePackEntry(const PackEntry& entry, std::vector<uint8_t>& stored, const RecoveryRecordSource& record,
                            std::vector<uint8_t>& out, bool* repaired = nullptr);
// A short text for a result, for tools.
const char* EntryResultText(EntryResult result);

// A whole pack held in memory (tools and tests). Every offset is checked against the pack's size.
class PackReader {
public:
    // False with a reason when the header or directory cannot be read.
    bool Open(std::span<const uint8_t> pack, std::string* error = nullptr);
    const PackHeader& Header() const { return header_; }
    const std::vector<PackEntry>& Entries() const { return entries_; }
    // Reads entry `index` as the engine does. Damaged also covers stored bytes outside the pack.
    EntryResult Read(size_t index, std::vector<uint8_t>& out, bool* repaired = nullptr) const;

private:
    std::span<const uint8_t> pack_;
    PackHeader header_;
    std::vector<PackEntry> entries_;
};

// ---- Writing ----

struct PackInput {
    std::string name;  // already in the engine's form (NormalisePackName)
    std::vector<uint8_t> bytes;
};

class PackWriter {
public:
    // Adds a file. With `compress`, zlib is used when it makes the file smaller. False (with a reason) for
    // an empty or too long name, a name given twice (case ignored), or data beyond 4 GiB.
    bool Add(std::string_view name, std::span<const uint8_t> bytes, bool compress, std::string* error = nullptr);
    size_t Count() const { return entries_.size(); }
    // The pack's bytes, version 287. False (with a reason) when the pack would exceed 4 GiB.
    bool Finish(std::string& out, std::string* error = nullptr) const;

private:
    struct Entry {
        std::string name;
        uint8_t kind = 0;
        uint8_t compression = 0;
        uint32_t size = 0;
        std::string stored;
    };
    std::vector<Entry> entries_;
    std::unordered_set<std::string> folded_;  // names in small letters, to refuse one given twice
};

// Packs the files in order, compressing by CompressByDefault. Empty on failure (a reason in `error`).
std::string WritePack(const std::vector<PackInput>& files, std::string* error = nullptr);

}  // namespace kavrin
