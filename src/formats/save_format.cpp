/*
 * Reads and rewrites save files. A file holds a header with magic, version, record count and table
 * size, then one 32-bit record offset per slot, then records, each made of its slot number, kind,
 * compressed length, payload length and a zlib stream. ReadSaveIndex and ReadSaveSlot read through
 * a SaveFileSource, and InflateSavePayload expands one record. BuildSaveRecordBody compresses a
 * payload, and ComposeSaveFile merges the pending bodies with an old file's records and rewrites
 * the table. The payload helpers lay out variables, texts and images inside a payload.
 */
#include "formats/save_format.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace kavrin {

namespace {

constexpr uint8_t kMagic[4] = {'K', 'S', 'S', 'D'};
// Offsets are 32 bits wide: no file may reach 4 GB.
constexpr uint64_t kFileLimit = std::numeric_limits<uint32_t>::max();

// Little-endian; callers make sure four bytes exist at `at`.
uint32_t U32At(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void AppendU32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Where the record at `offset` ends, when its head and stream lie inside a file of `size` bytes; 0 otherwise.
uint64_t RecordEnd(uint64_t size, uint64_t offset, uint32_t compressedLength) {
    // size − offset is taken only once offset ≤ size is known, and the length is compared with the
    // remaining room rather than added, so nothing wraps.
    if (offset < kSaveRecordsStart || offset > size || size - offset < kSaveRecordHeadSize) return 0;
    if (compressedLength > size - offset - kSaveRecordHeadSize) return 0;
    return offset + kSaveRecordHeadSize + compressedLength;
}

// The 4-byte slot number plus the body from BuildSaveRecordBody make up the head that ReadSaveSlot
// reads.
void AppendRecord(std::vector<uint8_t>& out, uint32_t slot, const std::vector<uint8_t>& body) {
    AppendU32(out, slot);
    out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

bool SaveBytesSource::Read(uint64_t offset, std::span<uint8_t> out) {
    // Written as a subtraction so that offset plus size cannot wrap; an empty read exactly at the
    // end succeeds.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
}

SaveStatus ReadSaveIndex(SaveFileSource& file, SaveIndex& out) {
    std::array<uint8_t, kSaveRecordsStart> header{};
    const bool whole = file.Read(0, header);
    // A file too short for its table is no save file, but its magic and version still say which answer it gets.
    if (!whole && !file.Read(0, std::span(header).first(8))) return SaveStatus::BadMagic;
    if (std::memcmp(header.data(), kMagic, 4) != 0) return SaveStatus::BadMagic;
    if (U32At(header, 4) != kSaveVersion) return SaveStatus::BadVersion;
    // A file with the right magic and version that is too short for its table still counts as no
    // save file.
    if (!whole) return SaveStatus::BadMagic;
    out.recordCount = U32At(header, 8);
    // The table follows the header; an offset of 0 marks an empty slot.
    for (uint32_t s = 0; s < kSaveSlots; ++s) out.offsets[s] = U32At(header, kSaveHeaderSize + 4 * s);
    return SaveStatus::Ok;
}

SaveStatus ReadSaveSlot(SaveFileSource& file, uint32_t slot, SaveRecord& out) {
    SaveIndex index;
    if (const SaveStatus status = ReadSaveIndex(file, index); status != SaveStatus::Ok) return status;
    // Slots are numbered from 1, and the table index is slot − 1.
    if (slot < 1 || slot > kSaveSlots) return SaveStatus::EmptySlot;
    const uint32_t offset = index.offsets[slot - 1];
    if (offset == 0) return SaveStatus::EmptySlot;
    std::array<uint8_t, kSaveRecordHeadSize> head{};
    // An offset inside the header or table cannot hold a record.
    if (offset < kSaveRecordsStart || !file.Read(offset, head)) return SaveStatus::Damaged;
    out.slot = U32At(head, 0);
    out.kind = head[4];
    // The head has the slot at 0, the kind at 4, the compressed length at 8 and the payload length
    // at 12.
    const uint32_t compressedLength = U32At(head, 8);
    out.payloadLength = U32At(head, 12);
    // Checked before resizing, so a damaged length cannot ask for more memory than the file holds.
    if (RecordEnd(file.Size(), offset, compressedLength) == 0) return SaveStatus::Damaged;
    try {
        out.compressed.resize(compressedLength);
    } catch (const std::bad_alloc&) {
        return SaveStatus::OutOfMemory;
    }
    if (!file.Read(offset + kSaveRecordHeadSize, out.compressed)) return SaveStatus::Damaged;
    return SaveStatus::Ok;
}

SaveStatus InflateSavePayload(const SaveRecord& record, size_t limit, std::vector<uint8_t>& out) {
    out.clear();
    // The recorded length is refused before inflating, so `limit` caps the allocation.
    if (record.payloadLength > limit) return SaveStatus::TooLarge;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return SaveStatus::OutOfMemory;
    z.next_in = const_cast<Bytef*>(record.compressed.data());
    z.avail_in = static_cast<uInt>(record.compressed.size());
    const size_t wanted = record.payloadLength;
    SaveStatus result = SaveStatus::BadStream;
    try {
        // One byte more than recorded, so that a stream that goes on is caught.
        size_t capacity = std::min<size_t>(wanted + 1, 1 << 16);
        out.resize(capacity);
        size_t produced = 0;
        for (;;) {
            z.next_out = out.data() + produced;
            z.avail_out = static_cast<uInt>(capacity - produced);
            const int status = inflate(&z, Z_NO_FLUSH);
            produced = capacity - z.avail_out;
            if (status == Z_STREAM_END) {
                result = produced == wanted ? SaveStatus::Ok : SaveStatus::BadStream;
                break;
            }
            if (status == Z_MEM_ERROR) {
                result = SaveStatus::OutOfMemory;
                break;
            }
            if (status != Z_OK && status != Z_BUF_ERROR) break;  // damaged data or a dictionary
            // Stopping with output room left means no more input could be used.
            if (z.avail_out != 0) break;                          // the input ended before the stream did
            // Once the buffer was full, more output than recorded proves the stream is longer than
            // its head says.
            if (produced > wanted) break;                         // more than recorded
            // Capacity doubles and stops at wanted + 1: for 200000 recorded bytes it goes 65536,
            // 131072, 200001.
            capacity = std::min(wanted + 1, capacity * 2);
            out.resize(capacity);
        }
        // Drops the spare byte; results other than Ok are cleared below anyway.
        out.resize(std::min(produced, wanted));
    } catch (const std::bad_alloc&) {
        result = SaveStatus::OutOfMemory;
    }
    inflateEnd(&z);
    if (result != SaveStatus::Ok) out.clear();
    return result;
}

SaveStatus BuildSaveRecordBody(uint8_t kind, std::span<const uint8_t> payload, size_t estimate,
                               std::vector<uint8_t>& body) {
    body.clear();
    if (payload.size() > kFileLimit) return SaveStatus::TooLarge;
    // A tenth more than the estimate covers zlib's worst case for larger items; small items need its own bound.
    const size_t bound = compressBound(static_cast<uLong>(payload.size()));
    // An estimate of 1000 gives 1100 bytes, unless the head plus zlib's bound is larger.
    const size_t room = std::max(estimate + estimate / 10, kSaveBodyHeadSize + bound);
    try {
        body.resize(room);
    } catch (const std::bad_alloc&) {
        return SaveStatus::OutOfMemory;
    }
    uLongf length = static_cast<uLongf>(body.size() - kSaveBodyHeadSize);
    // Level 1 compression. `length` goes in as the room available and comes back as the stream's
    // actual size.
    const int status = compress2(body.data() + kSaveBodyHeadSize, &length, payload.data(),
                                 static_cast<uLong>(payload.size()), 1);
    if (status != Z_OK) {
        body.clear();
        return SaveStatus::OutOfMemory;
    }
    // The body head is the kind, a byte 1, two zero bytes, the compressed length and the payload
    // length; AppendRecord later puts the slot number in front.
    body[0] = kind;
    body[1] = 1;
    body[2] = 0;
    body[3] = 0;
    PutU32(body, 4, static_cast<uint32_t>(length));
    PutU32(body, 8, static_cast<uint32_t>(payload.size()));
    body.resize(kSaveBodyHeadSize + length);
    return SaveStatus::Ok;
}

SaveStatus ComposeSaveFile(const std::vector<uint8_t>* old, const PendingSaveRecords& pending,
                           std::vector<uint8_t>& out) {
    out.clear();
    uint64_t added = 0;
    // Each pending body also adds its 4-byte slot number, so the size limit can be checked before
    // anything is copied.
    for (const auto& body : pending)
        if (!body.empty()) added += 4 + body.size();
    SaveIndex index;
    std::array<bool, kSaveSlots> written{};
    bool newTable = true;  // a file that is only added to gets its table size written again
    try {
        // A new file gets the magic, the version and a zeroed table; the record count and table
        // size are filled in at the end.
        if (!old) {
            if (kSaveRecordsStart + added > kFileLimit) return SaveStatus::TooLarge;
            out.reserve(kSaveRecordsStart + added);
            out.assign(kMagic, kMagic + 4);
            out.resize(kSaveRecordsStart, 0);
            PutU32(out, 4, kSaveVersion);
        } else {
            SaveBytesSource source(*old);
            if (const SaveStatus status = ReadSaveIndex(source, index); status != SaveStatus::Ok) return status;
            const std::span<const uint8_t> bytes(*old);
            if (bytes.size() + added > kFileLimit) return SaveStatus::TooLarge;
            bool replaces = false;
            // Rewriting is needed only when a slot that already holds a record also has a pending
            // body; otherwise the old bytes are copied and the new records appended.
            for (uint32_t s = 0; s < kSaveSlots; ++s) replaces = replaces || (index.offsets[s] && !pending[s].empty());
            out.reserve(bytes.size() + added);
            if (!replaces) {
                out.assign(bytes.begin(), bytes.end());
            } else {
                // The copied header keeps the old table-size field, so it is not written again.
                newTable = false;
                // The old records again in file order, each pending slot in its old record's place.
                std::vector<std::pair<uint32_t, uint32_t>> records;  // offset, slot − 1
                for (uint32_t s = 0; s < kSaveSlots; ++s)
                    if (index.offsets[s]) records.emplace_back(index.offsets[s], s);
                // Sorting by offset keeps the old file order, so unchanged records only move by
                // the size changes of earlier ones.
                std::sort(records.begin(), records.end());
                out.assign(bytes.begin(), bytes.begin() + kSaveHeaderSize);
                out.resize(kSaveRecordsStart, 0);
                for (const auto& [offset, s] : records) {
                    // The head must lie inside the file before its compressed length at offset + 8
                    // is read.
                    const bool headThere = offset <= bytes.size() && bytes.size() - offset >= kSaveRecordHeadSize;
                    const uint64_t end = headThere ? RecordEnd(bytes.size(), offset, U32At(bytes, offset + 8)) : 0;
                    // A record that is not where its table entry says cannot be carried over.
                    if (end == 0 || U32At(bytes, offset) != s + 1) return SaveStatus::Damaged;
                    index.offsets[s] = static_cast<uint32_t>(out.size());
                    if (!pending[s].empty()) {
                        AppendRecord(out, s + 1, pending[s]);
                        written[s] = true;
                    } else {
                        out.insert(out.end(), bytes.begin() + offset, bytes.begin() + static_cast<ptrdiff_t>(end));
                    }
                    // Checked for every record, because a replacing body can be larger than the
                    // one it replaces.
                    if (out.size() + added > kFileLimit) return SaveStatus::TooLarge;
                }
            }
        }
        // Only pending slots that were not written in place are appended, and only these raise the
        // record count.
        uint32_t appended = 0;
        for (uint32_t s = 0; s < kSaveSlots; ++s) {
            if (pending[s].empty() || written[s]) continue;
            index.offsets[s] = static_cast<uint32_t>(out.size());
            AppendRecord(out, s + 1, pending[s]);
            ++appended;
        }
        PutU32(out, 8, index.recordCount + appended);
        if (newTable) PutU32(out, 12, kSaveSlots);
        // The table is written last, once every record's offset is known.
        for (uint32_t s = 0; s < kSaveSlots; ++s) PutU32(out, kSaveHeaderSize + 4 * s, index.offsets[s]);
    } catch (const std::bad_alloc&) {
        out.clear();
        return SaveStatus::OutOfMemory;
    }
    return SaveStatus::Ok;
}

// ---- Payloads ----

SavedVariableStatus ReadSavedVariable(std::span<const uint8_t> payload, SavedVariable& out) {
    ByteReader r(payload);
    out.type = r.U32();
    if (!r.Ok()) return SavedVariableStatus::Damaged;
    // A type outside 1 to 3 is refused before any dimensions are read.
    if (out.type < 1 || out.type > 3) return SavedVariableStatus::BadType;
    out.dimensionCount = r.U32();
    if (!r.Ok()) return SavedVariableStatus::Damaged;
    // Checked before the loop, so at most kSaveMaxDimensions entries of out.dimensions are
    // written.
    if (out.dimensionCount > kSaveMaxDimensions) return SavedVariableStatus::BadDimensions;
    for (uint32_t d = 0; d < out.dimensionCount; ++d) out.dimensions[d] = r.U32();
    out.dataBytes = r.U32();
    if (!r.Ok()) return SavedVariableStatus::Damaged;
    if (out.dataBytes > kSaveDataLimit) return SavedVariableStatus::TooLarge;
    out.data = r.View(out.dataBytes);
    if (!r.Ok()) return SavedVariableStatus::Damaged;
    return SavedVariableStatus::Ok;
}

// Writes the type, the dimension count and the sizes, then a zero placeholder for the data length.
// The returned position is where EndSavedVariable patches that length.
size_t BeginSavedVariable(ByteWriter& out, uint8_t type, std::span<const int32_t> dimensions) {
    out.U32(type);
    out.U32(static_cast<uint32_t>(dimensions.size()));
    for (int32_t size : dimensions) out.U32(static_cast<uint32_t>(size));
    const size_t countAt = out.Size();
    out.U32(0);
    return countAt;
}

void EndSavedVariable(ByteWriter& out, size_t countAt) {
    // The length counts the bytes written after the placeholder: a placeholder at 20 and a writer
    // size of 50 give 50 − 20 − 4 = 26.
    out.PatchU32(countAt, static_cast<uint32_t>(out.Size() - countAt - 4));
}

void WriteSavedText(ByteWriter& out, std::string_view text) {
    out.U32(static_cast<uint32_t>(text.size()));
    out.Text(text);
}

// The counterpart of WriteSavedText; `text` is left unchanged when the length runs past the data.
bool ReadSavedText(ByteReader& data, std::string_view& text) {
    const uint32_t length = data.U32();
    const std::span<const uint8_t> bytes = data.View(length);
    if (!data.Ok()) return false;
    text = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

bool ReadSavedImage(std::span<const uint8_t> payload, int32_t maxSide, SavedImage& out) {
    ByteReader r(payload);
    const uint32_t stateSize = r.U32();
    const uint32_t pixelBytes = r.U32();
    // The state block must be exactly kImageStateSize bytes; width, height and depth are read at
    // fixed places inside it.
    if (!r.Ok() || stateSize != kImageStateSize) return false;
    const std::span<const uint8_t> state = r.View(kImageStateSize);
    if (!r.Ok()) return false;
    ByteReader block(state);
    block.Seek(kImageStateWidth);
    out.width = block.I32();
    out.height = block.I32();
    block.Seek(kImageStateDepth);
    out.depth = block.U8();
    if (out.width < 1 || out.height < 1 || out.width > maxSide || out.height > maxSide) return false;
    // Compared in 64 bits with 4 bytes per pixel, so a 2×3 image needs exactly 24 bytes.
    if (pixelBytes != static_cast<uint64_t>(out.width) * static_cast<uint64_t>(out.height) * 4) return false;
    out.pixels = r.View(pixelBytes);
    return r.Ok();
}

void WriteSavedImage(ByteWriter& out, std::span<const uint8_t, kImageStateSize> state,
                     std::span<const uint8_t> pixels) {
    // Same layout as ReadSavedImage reads: state size, pixel byte count, state block, pixels.
    out.U32(kImageStateSize);
    out.U32(static_cast<uint32_t>(pixels.size()));
    out.Bytes(state.data(), state.size());
    out.Bytes(pixels.data(), pixels.size());
}

}  // namespace kavrin
