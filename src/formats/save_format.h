// Save files (.sd): the one reader and writer of the container, its slot records and their payloads.
//
// Layout (all little-endian):
//   header (16 bytes): "KSSD", version 192, record count, table size 1024
//   offset table (1024 × u32 from offset 16): entry s − 1 is the file offset of slot s's record, 0 = empty
//   records from offset 4112, back to back: u32 slot, u8 kind, u8 1, u8 0, u8 0, u32 compressed length c,
//   u32 payload length, c bytes of zlib stream (level 1)
// docs/formats.md describes the payloads field by field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/byte_reader.h"

namespace kavrin {

inline constexpr uint32_t kSaveVersion = 192;
inline constexpr uint32_t kSaveSlots = 1024;
inline constexpr size_t kSaveHeaderSize = 16;
inline constexpr size_t kSaveRecordsStart = kSaveHeaderSize + 4 * kSaveSlots;  // 4112
inline constexpr size_t kSaveRecordHeadSize = 16;                             // slot number and body head
inline constexpr size_t kSaveBodyHeadSize = 12;                               // kind, 1, 0, 0, c, length

inline constexpr uint8_t kSaveItemVariable = 0;
inline constexpr uint8_t kSaveItemImage = 1;

// Variable payloads: a data byte count above this is refused.
inline constexpr uint32_t kSaveDataLimit = 40000000;
inline constexpr size_t kSaveMaxDimensions = 8;
// type, dimension count, eight sizes, data byte count: the longest head a variable payload can have.
inline constexpr size_t kSaveVariableHeadLimit = 4 + 4 + 4 * kSaveMaxDimensions + 4;

// Image payloads: the state block and where the loader finds the picture's size in it.
inline constexpr uint32_t kImageStateSize = 688;
inline constexpr size_t kImageStateWidth = 600;
inline constexpr size_t kImageStateHeight = 604;
inline constexpr size_t kImageStateDepth = 628;
inline constexpr size_t kImagePayloadHead = 8;  // the block size and the pixel byte count

enum class SaveStatus : uint8_t {
    Ok,
    BadMagic,     // not "KSSD", or too short to hold the header and the offset table
    BadVersion,   // not 192
    EmptySlot,    // the slot has no record (also any slot number outside 1..1024)
    Damaged,      // a record lies partly outside the file, or a table entry does not match its record
    BadStream,    // the zlib stream does not inflate to exactly the recorded length
    TooLarge,     // a payload or file beyond what the format can hold or the loader takes
    OutOfMemory,  // the buffers could not be had
};

// ---- Reading ----

// Where a save file's bytes come from: all of it in memory, or pieces read from disk as they are needed.
class SaveFileSource {
public:
    virtual ~SaveFileSource() = default;
    virtual uint64_t Size() const = 0;
    // Fills `out` from `offset`; false when those bytes are not all there.
    virtual bool Read(uint64_t offset, std::span<uint8_t> out) = 0;
};

class SaveBytesSource final : public SaveFileSource {
public:
    explicit SaveBytesSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool Read(uint64_t offset, std::span<uint8_t> out) override;

private:
    std::span<const uint8_t> bytes_;
};

struct SaveIndex {
    uint32_t recordCount = 0;
    std::array<uint32_t, kSaveSlots> offsets{};  // by slot − 1
};

// Magic, version and the offset table.
SaveStatus ReadSaveIndex(SaveFileSource& file, SaveIndex& out);

struct SaveRecord {
    uint32_t slot = 0;  // as the record says; the loader goes by the table
    uint8_t kind = 0;
    uint32_t payloadLength = 0;
    std::vector<uint8_t> compressed;
};

// The record of slot 1..1024: magic and version checked, the record's head and stream checked against the
// file's size before anything is allocated for them.
SaveStatus ReadSaveSlot(SaveFileSource& file, uint32_t slot, SaveRecord& out);

// Inflates a record's payload. Refuses (TooLarge) a recorded length above `limit` before inflating; the output
// grows with what the stream really holds, so a lying length costs nothing.
SaveStatus InflateSavePayload(const SaveRecord& record, size_t limit, std::vector<uint8_t>& out);

// ---- Writing ----

// A slot record from its kind byte on: kind, 1, 0, 0, compressed length, payload length, zlib stream.
// `estimate` is the caller's guess of head plus payload; the buffer is sized from it and never below what
// zlib may need. TooLarge above 4 GB, OutOfMemory when zlib or the buffer fails.
SaveStatus BuildSaveRecordBody(uint8_t kind, std::span<const uint8_t> payload, size_t estimate,
                               std::vector<uint8_t>& body);

// Record bodies waiting to be written, by slot − 1; empty = none.
using PendingSaveRecords = std::array<std::vector<uint8_t>, kSaveSlots>;

// The bytes of the save file after writing every pending record. Without an old file: a new file, records
// in slot order. With one whose table already holds a pending slot: its records again in file order, each
// pending one in its old record's place, then the other pending ones. Otherwise the old bytes with the
// pending records appended. Old bytes are checked as they are used (BadMagic, BadVersion, Damaged).
SaveStatus ComposeSaveFile(const std::vector<uint8_t>* old, const PendingSaveRecords& pending,
                           std::vector<uint8_t>& out);

// ---- Payloads ----

// A variable's data: the whole variable, or one element written with no dimensions.
struct SavedVariable {
    uint32_t type = 0;
    uint32_t dimensionCount = 0;
    std::array<uint32_t, kSaveMaxDimensions> dimensions{};
    uint32_t dataBytes = 0;
    std::span<const uint8_t> data;  // exactly dataBytes
};

enum class SavedVariableStatus : uint8_t {
    Ok,
    BadType,        // not 1, 2 or 3
    BadDimensions,  // dimension count above 8
    TooLarge,       // data byte count above 40,000,000
    Damaged,        // the payload ends before its fields or data do
};

// Reads the fields in their order and stops at the first bad one; the fields before it are filled.
SavedVariableStatus ReadSavedVariable(std::span<const uint8_t> payload, SavedVariable& out);

// Writes type, dimension count and sizes and a data byte count to fill in later; returns where that count is.
size_t BeginSavedVariable(ByteWriter& out, uint8_t type, std::span<const int32_t> dimensions);
// Sets the data byte count to everything written after it.
void EndSavedVariable(ByteWriter& out, size_t countAt);
// One text of a string variable's data: u32 length and the bytes.
void WriteSavedText(ByteWriter& out, std::string_view text);
// The next text of string data; false when the data ends before it does.
bool ReadSavedText(ByteReader& data, std::string_view& text);

struct SavedImage {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t depth = 0;
    std::span<const uint8_t> pixels;  // width × height × 4 bytes, rows as the layer keeps them
};

// The state block must be 688 bytes and the pixel byte count width × height × 4 with both sides 1..maxSide,
// all of it inside the payload; false otherwise.
bool ReadSavedImage(std::span<const uint8_t> payload, int32_t maxSide, SavedImage& out);
// Block size, pixel byte count, the 688-byte state block, the pixels.
void WriteSavedImage(ByteWriter& out, std::span<const uint8_t, kImageStateSize> state, std::span<const uint8_t> pixels);

}  // namespace kavrin
