/*
 * Reads and writes pack archives: a fixed 32-byte header, a directory of entries with inverted
 * names, then each entry's stored bytes followed by a recovery record made of per-block checks and
 * one XOR parity block. PackReader::Open parses the header and directory into PackEntry values.
 * Read cuts an entry's stored bytes and record out of the pack and passes them to DecodePackEntry,
 * which checks the Adler-32, repairs through CheckAndRepair and inflates through Inflate.
 * PackWriter::Add compresses each file when it is added. Finish must work out every offset before
 * writing anything, because the directory comes before the data it points into.
 */
#include "formats/pack_format.h"

#include <zlib.h>

#include <array>
#include <limits>
#include <new>

#include "formats/byte_reader.h"
#include "formats/crc32.h"
#include "formats/dbcs.h"
#include "formats/file_kind.h"

namespace kavrin {

// ---- Names ----

uint8_t NameLengthTable(uint8_t index) { return static_cast<uint8_t>((167u * index + 13u) & 0xFFu); }

namespace {

// Inverts the table: 167 is odd, so i ↦ 167·i+13 mod 256 reaches every byte exactly once, and each
// slot of `inverse` is filled exactly once.
std::array<uint8_t, 256> MakeInverseTable() {
    std::array<uint8_t, 256> inverse{};
    for (unsigned i = 0; i < 256; ++i) inverse[NameLengthTable(static_cast<uint8_t>(i))] = static_cast<uint8_t>(i);
    return inverse;
}

}  // namespace

// Stores 255 minus the index whose table value is the length. Length 13 is the table value at
// index 0 (167·0+13), so 255 is written. The inverse table is built once, on the first call.
uint8_t EncodeNameLength(uint8_t length) {
    static const std::array<uint8_t, 256> kInverse = MakeInverseTable();
    return static_cast<uint8_t>(255 - kInverse[length]);
}

// Undoes EncodeNameLength: 255 − 255 gives index 0, and the table at 0 gives back 13.
uint8_t DecodeNameLength(uint8_t encoded) { return NameLengthTable(static_cast<uint8_t>(255 - encoded)); }

std::string NormalisePackName(std::string_view relativePath) {
    // The loop below repeats, so ".\.\a" becomes "a".
    std::string name = dbcs::NormalisePath(relativePath);
    while (name.size() >= 2 && name[0] == '.' && name[1] == '\\') name.erase(0, 2);
    return name;
}

// PNG, JPEG and Ogg are refused by kind first; other formats that are already compressed are then
// caught by their name ending.
bool CompressByDefault(std::string_view name) {
    switch (FileKindByName(name)) {
    case kKindPng:
    case kKindJpeg:
    case kKindOgg: return false;
    default: break;
    }
    static const char* const kCompressed[] = {".mp3",  ".mp4", ".m4a", ".mpg",  ".mpeg", ".wmv", ".wma",
                                              ".webm", ".flv", ".zip", ".gz",   ".bz2",  ".xz",  ".7z",
                                              ".lzh",  ".cab", ".kpf", ".webp", ".opus"};
    // HasEnding ignores ASCII case, so "SONG.MP3" is also left uncompressed.
    for (const char* ending : kCompressed)
        if (HasEnding(name, ending)) return false;
    return true;
}

// ---- Reading ----

bool ReadPackHeader(std::span<const uint8_t> bytes, PackHeader& out) {
    out = PackHeader{};
    if (bytes.size() < 16) return false;
    ByteReader r(bytes);
    std::array<uint8_t, 4> magic{};
    r.Bytes(magic.data(), 4);
    out.magicOk = magic[0] == 'K' && magic[1] == 'P' && magic[2] == 'F' && magic[3] == 0;
    out.version = r.U32();
    out.entryCount = r.U32();
    out.directorySize = r.U32();
    // With 16 to 23 bytes only the first four fields are read, and directoryCrc and packSize stay
    // 0.
    if (bytes.size() >= 24) {
        out.directoryCrc = r.U32();
        out.packSize = r.U32();
    }
    return true;
}

size_t DecodePackName(std::span<const uint8_t> bytes, std::string& name) {
    if (bytes.empty()) return 0;
    size_t length = DecodeNameLength(bytes[0]);
    // A name that runs past the bytes returns 0. Even a zero-length name returns 1, so 0 always
    // means failure.
    if (bytes.size() < 1 + length) return 0;
    name.resize(length);
    // Each name byte is stored as 255 minus the byte, the same way Finish writes it.
    for (size_t i = 0; i < length; ++i) name[i] = static_cast<char>(255 - bytes[1 + i]);
    return 1 + length;
}

bool ReadPackEntryInfo(std::span<const uint8_t> bytes, PackEntry& entry) {
    ByteReader r(bytes);
    entry.compression = r.U8();
    entry.size = r.U32();
    entry.storedSize = r.U32();
    entry.offset = r.U32();
    entry.checksum = r.U32();
    return r.Ok();
}

bool ReadPackDirectory(std::span<const uint8_t> directory, uint32_t entryCount, std::vector<PackEntry>& out) {
    out.clear();
    // Every entry takes at least 23 bytes, so a count the directory cannot hold is refused before allocating.
    if (entryCount > directory.size() / kPackEntryFixedSize) return false;
    out.reserve(entryCount);
    size_t position = 0;
    for (uint32_t i = 0; i < entryCount; ++i) {
        // An entry is a 4-byte hash, the encoded name, a kind byte and the 17 info bytes. The
        // reader starts at this entry, so Position() later gives the entry's length.
        ByteReader r(directory.subspan(position));
        PackEntry entry;
        entry.nameHash = r.U32();
        // Offsets are pack-relative: the directory starts at kPackHeaderSize, and the name's
        // length byte follows the 4-byte hash.
        entry.nameOffset = static_cast<uint32_t>(kPackHeaderSize + position + 4);
        if (!r.Ok()) return false;
        size_t nameBytes = DecodePackName(directory.subspan(position + 4), entry.name);
        if (nameBytes == 0) return false;
        // The name was decoded from a separate span, so this reader has to be moved past it by
        // hand.
        r.Skip(nameBytes);
        entry.kind = r.U8();
        entry.infoOffset = static_cast<uint32_t>(kPackHeaderSize + position + 4 + nameBytes + 1);
        if (!r.Ok() || !ReadPackEntryInfo(r.View(kPackEntryInfoSize), entry)) return false;
        // Position() is 23 plus the name length, e.g. 28 for a 5-byte name.
        position += r.Position();
        out.push_back(std::move(entry));
    }
    return true;
}

// ---- Checksums and the recovery record ----

uint32_t Adler32(std::span<const uint8_t> bytes) {
    // Starts from zlib's initial Adler value and passes at most 1 GiB per call, because zlib's
    // length parameter is an uInt.
    uLong adler = adler32(0L, Z_NULL, 0);
    const uint8_t* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        uInt chunk = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
        adler = adler32(adler, data, chunk);
        data += chunk;
        left -= chunk;
    }
    return static_cast<uint32_t>(adler);
}

namespace {

// Rounds up: 2500 bytes give 3 blocks, the last one 452 bytes long; 0 bytes give 0 blocks.
uint64_t BlockCount(uint64_t size) { return (size + kRecoveryBlockSize - 1) / kRecoveryBlockSize; }

std::span<const uint8_t> Block(std::span<const uint8_t> bytes, uint64_t j) {
    size_t start = static_cast<size_t>(j * kRecoveryBlockSize);
    return bytes.subspan(start, std::min<size_t>(kRecoveryBlockSize, bytes.size() - start));
}

}  // namespace

// 8 bytes of block size and count, 2 check bytes per block, and one full parity block: 2500 stored
// bytes give 8 + 6 + 1024 = 1038.
uint64_t RecoveryRecordSize(uint32_t storedSize) { return 8 + 2 * BlockCount(storedSize) + kRecoveryBlockSize; }

std::string MakeRecoveryRecord(std::span<const uint8_t> stored) {
    const uint64_t n = BlockCount(stored.size());
    ByteWriter w;
    w.U32(kRecoveryBlockSize);
    w.U32(static_cast<uint32_t>(n));
    std::array<uint8_t, kRecoveryBlockSize> parity{};
    for (uint64_t j = 0; j < n; ++j) {
        auto block = Block(stored, j);
        // Only the low 16 bits of each block's CRC-32 are kept, and CheckAndRepair compares
        // exactly those bits.
        w.U16(static_cast<uint16_t>(Crc32(block.data(), block.size()) & 0xFFFF));
        // Short blocks count as zero-padded, so parity bytes past a short block's end hold the XOR
        // of the full blocks only.
        for (size_t k = 0; k < block.size(); ++k) parity[k] ^= block[k];
    }
    w.Bytes(parity.data(), parity.size());
    return std::move(w.Buffer());
}

int CheckAndRepair(std::span<uint8_t> stored, uint32_t expected, std::span<const uint8_t> record) {
    // Intact bytes return at once, so the record is never parsed for them.
    if (Adler32(stored) == expected) return 0;
    ByteReader r(record);
    const uint32_t parityLength = r.U32();
    const uint32_t n = r.U32();
    // Only records of our block size that describe exactly these bytes can rebuild anything.
    if (!r.Ok() || parityLength != kRecoveryBlockSize || n != BlockCount(stored.size())) return -1;
    // View advances the reader, so Ok() stays true only if both the checks and the parity fit in
    // the record.
    auto checks = r.View(2 * static_cast<size_t>(n));
    auto parity = r.View(kRecoveryBlockSize);
    if (!r.Ok()) return -1;

    // X: the XOR of all blocks as they are now, short blocks counting as zero-padded.
    std::array<uint8_t, kRecoveryBlockSize> x{};
    for (uint32_t j = 0; j < n; ++j) {
        auto block = Block(stored, j);
        for (size_t k = 0; k < block.size(); ++k) x[k] ^= block[k];
    }
    // `running` follows the blocks while bytes are rebuilt, so "every other block" always means their
    // current bytes, as rebuilding one byte after the other would see them.
    std::array<uint8_t, kRecoveryBlockSize> running = x;
    for (uint32_t j = 0; j < n; ++j) {
        auto block = Block(stored, j);
        uint16_t check = static_cast<uint16_t>(checks[2 * j] | checks[2 * j + 1] << 8);
        // Blocks whose 16-bit check matches are left as they are.
        if (static_cast<uint16_t>(Crc32(block.data(), block.size()) & 0xFFFF) == check) continue;
        uint8_t* bytes = stored.data() + static_cast<size_t>(j) * kRecoveryBlockSize;
        for (size_t k = 0; k < block.size(); ++k) {
            // Where X already equals the parity, the blocks agree at position k, so nothing there
            // is rewritten.
            if (parity[k] == x[k]) continue;
            // `others` is the XOR of every other block at k. Example: blocks 0x0F and 0x30 give
            // parity 0x3F. If the second block becomes 0x31, X is 0x3E, `others` is 0x3E^0x31 =
            // 0x0F, and the rebuilt byte is 0x3F^0x0F = 0x30.
            uint8_t others = static_cast<uint8_t>(running[k] ^ bytes[k]);
            uint8_t rebuilt = static_cast<uint8_t>(parity[k] ^ others);
            running[k] = static_cast<uint8_t>(others ^ rebuilt);
            bytes[k] = rebuilt;
        }
    }
    // The repair counts only when the whole Adler-32 then matches; otherwise the result is −1 and
    // the bytes stay as rebuilt.
    return Adler32(stored) == expected ? 1 : -1;
}

// ---- Turning stored bytes into the file's bytes ----

namespace {

enum class InflateResult { Ok, DataError, TooLarge, Failed };

// Fills `out`, which the caller has sized to the recorded length. The result is Ok only when the
// stream ends exactly at the end of `out`, TooLarge when it would give more, DataError for corrupt
// or cut-short input, and Failed otherwise.
InflateResult Inflate(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return InflateResult::Failed;
    uint8_t spare = 0;  // zlib wants somewhere to write even when nothing is expected
    z.next_in = const_cast<Bytef*>(in.data());
    z.next_out = out.empty() ? &spare : out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    InflateResult result = InflateResult::Failed;
    for (;;) {
        // Each call is offered at most 1 GiB per side because avail_in and avail_out are uInt.
        // zlib moves next_in and next_out itself, so only the remaining counts are tracked here.
        uInt inChunk = static_cast<uInt>(std::min<size_t>(inLeft, 1u << 30));
        uInt outChunk = static_cast<uInt>(std::min<size_t>(outLeft, 1u << 30));
        z.avail_in = inChunk;
        z.avail_out = outChunk;
        int status = inflate(&z, Z_NO_FLUSH);
        inLeft -= inChunk - z.avail_in;
        outLeft -= outChunk - z.avail_out;
        if (status == Z_OK) continue;
        if (status == Z_STREAM_END) {
            // A stream that ends before `out` is full is shorter than recorded. It maps to Failed
            // rather than DataError, so no repair is tried for it.
            result = outLeft == 0 ? InflateResult::Ok : InflateResult::Failed;
        } else if (status == Z_DATA_ERROR || status == Z_NEED_DICT) {
            result = InflateResult::DataError;
        } else if (status == Z_BUF_ERROR && outLeft == 0) {
            // The output is full before the stream ended: is there more output, or did the input run out?
            uint8_t probe = 0;
            z.next_out = &probe;
            z.avail_out = 1;
            z.avail_in = static_cast<uInt>(std::min<size_t>(inLeft, 1u << 30));
            int more = inflate(&z, Z_NO_FLUSH);
            // If the probe byte was written, the stream has more output than recorded; if the
            // stream ends without writing it, the output fit exactly.
            if (z.avail_out == 0)
                result = InflateResult::TooLarge;
            else if (more == Z_STREAM_END)
                result = InflateResult::Ok;
            else if (more == Z_MEM_ERROR)
                result = InflateResult::Failed;
            else
                result = InflateResult::DataError;
        } else if (status == Z_BUF_ERROR) {
            result = InflateResult::DataError;  // the input ends before the stream does
        }
        break;
    }
    inflateEnd(&z);
    return result;
}

}  // namespace

EntryResult DecodePackEntry(const PackEntry& entry, std::vector<uint8_t>& stored, std::span<const uint8_t> record,
                            std::vector<uint8_t>& out, bool* repaired) {
    // Wraps the span as a source that copies the record only when called, so both overloads share
    // one path.
    RecoveryRecordSource source = [record] { return std::vector<uint8_t>(record.begin(), record.end()); };
    return DecodePackEntry(entry, stored, source, out, repaired);
}

EntryResult DecodePackEntry(const PackEntry& entry, std::vector<uint8_t>& stored, const RecoveryRecordSource& record,
                            std::vector<uint8_t>& out, bool* repaired) {
    if (repaired) *repaired = false;
    out.clear();
    if (entry.compression == 0) {
        if (entry.size != entry.storedSize || stored.size() != entry.storedSize) return EntryResult::Damaged;
        // The record source is called only when the Adler-32 fails. `check` is 0 for intact bytes
        // and 1 for repaired ones.
        int check = Adler32(stored) == entry.checksum ? 0 : CheckAndRepair(stored, entry.checksum, record());
        if (check < 0) return EntryResult::Damaged;
        if (repaired) *repaired = check == 1;
        // Moves the bytes into `out` and leaves the caller's `stored` empty.
        out = std::move(stored);
        stored.clear();
        return EntryResult::Ok;
    }
    if (entry.compression != 1) return EntryResult::UnknownCompression;
    if (stored.size() != entry.storedSize) return EntryResult::Damaged;
    // Deflate cannot expand data by more than about 1032 to 1; a larger recorded size is a damaged directory,
    // and is refused before it can ask for a huge block of memory.
    if (static_cast<uint64_t>(entry.size) > static_cast<uint64_t>(entry.storedSize) * 1032 + 1024)
        return EntryResult::Damaged;
    // With storedSize 10, the largest accepted size is 10·1032 + 1024 = 11344. The exact recorded
    // size is allocated because Inflate fills `out` to exactly that length.
    try {
        out.resize(entry.size);
    } catch (const std::bad_alloc&) {
        return EntryResult::NoMemory;
    }
    InflateResult result = Inflate(stored, out);
    // The checksum covers the stored, compressed bytes, so a repair runs on them and inflation
    // starts over.
    if (result == InflateResult::DataError) {
        if (CheckAndRepair(stored, entry.checksum, record()) < 0) {
            out.clear();
            return EntryResult::Damaged;
        }
        if (repaired) *repaired = true;
        // A second DataError ends as Damaged. TooLarge or Failed from the retry fall through to
        // the switch below.
        result = Inflate(stored, out);
        if (result == InflateResult::DataError) {
            out.clear();
            return EntryResult::Damaged;
        }
    }
    switch (result) {
    case InflateResult::Ok: return EntryResult::Ok;
    case InflateResult::TooLarge: out.clear(); return EntryResult::TooLarge;
    default: out.clear(); return EntryResult::InflateFailed;
    }
}

const char* EntryResultText(EntryResult result) {
    switch (result) {
    case EntryResult::Ok: return "ok";
    case EntryResult::Damaged: return "damaged beyond repair";
    case EntryResult::TooLarge: return "inflates to more than its recorded size";
    case EntryResult::InflateFailed: return "cannot be inflated";
    case EntryResult::UnknownCompression: return "unknown compression";
    case EntryResult::NoMemory: return "out of memory";
    }
    return "?";
}

bool PackReader::Open(std::span<const uint8_t> pack, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        entries_.clear();
        return false;
    };
    // pack_ is only a span, so the caller's bytes must outlive the reader, because Read copies
    // entries out of them later.
    pack_ = pack;
    // ReadPackHeader accepts 16 bytes, but the directory starts at 32, so shorter packs are
    // refused here.
    if (!ReadPackHeader(pack, header_) || pack.size() < kPackHeaderSize) return fail("too short for a pack header");
    if (!header_.magicOk) return fail("not a pack (no KPF magic)");
    // The subtraction cannot wrap because the pack is at least 32 bytes, and this form avoids
    // overflowing directorySize + 32.
    if (header_.directorySize > pack.size() - kPackHeaderSize) return fail("directory runs past the end of the file");
    if (!ReadPackDirectory(pack.subspan(kPackHeaderSize, header_.directorySize), header_.entryCount, entries_))
        return fail("damaged directory");
    return true;
}

EntryResult PackReader::Read(size_t index, std::vector<uint8_t>& out, bool* repaired) const {
    if (repaired) *repaired = false;
    out.clear();
    if (index >= entries_.size()) return EntryResult::Damaged;
    const PackEntry& entry = entries_[index];
    if (entry.compression > 1) return EntryResult::UnknownCompression;
    // Summed in 64 bits so that offset plus size cannot wrap.
    if (static_cast<uint64_t>(entry.offset) + entry.storedSize > pack_.size()) return EntryResult::Damaged;
    std::vector<uint8_t> stored(pack_.begin() + entry.offset, pack_.begin() + entry.offset + entry.storedSize);
    size_t recordStart = static_cast<size_t>(entry.offset) + entry.storedSize;
    // The record is cut off at the end of the pack; CheckAndRepair refuses a record too short to
    // hold its checks and parity.
    auto record = pack_.subspan(recordStart,
                                std::min<uint64_t>(RecoveryRecordSize(entry.storedSize), pack_.size() - recordStart));
    return DecodePackEntry(entry, stored, record, out, repaired);
}

// ---- Writing ----

bool PackWriter::Add(std::string_view name, std::span<const uint8_t> bytes, bool compress, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (name.empty() || name.size() > kPackNameLimit)
        return fail("name must have 1 to 255 bytes: " + std::string(name));
    if (name.find('\0') != std::string_view::npos) return fail("name holds a zero byte");
    if (bytes.size() > std::numeric_limits<uint32_t>::max())
        return fail("file larger than 4 GiB: " + std::string(name));
    // Duplicates are found through lower-case ASCII names. The name is recorded only after every
    // refusal above has passed, and nothing below can fail.
    if (!folded_.insert(dbcs::LowerAscii(name)).second) return fail("name given twice: " + std::string(name));
    Entry entry;
    entry.name = std::string(name);
    entry.kind = FileKindByName(name);
    entry.size = static_cast<uint32_t>(bytes.size());
    entry.compression = 0;
    if (compress && !bytes.empty()) {
        uLongf bound = compressBound(static_cast<uLong>(bytes.size()));
        std::string packed(bound, '\0');
        // The compressed form is kept only when it is strictly smaller; otherwise, or when
        // compress2 fails, the bytes are stored raw with compression 0.
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &bound, bytes.data(), static_cast<uLong>(bytes.size()),
                      Z_DEFAULT_COMPRESSION) == Z_OK &&
            bound < bytes.size()) {
            packed.resize(bound);
            entry.stored = std::move(packed);
            entry.compression = 1;
        }
    }
    if (entry.compression == 0) entry.stored.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    entries_.push_back(std::move(entry));
    return true;
}

bool PackWriter::Finish(std::string& out, std::string* error) const {
    uint64_t directorySize = 0;
    // Every directory entry is 23 fixed bytes plus its name, so the directory size is known before
    // anything is written.
    for (const Entry& e : entries_) directorySize += kPackEntryFixedSize + e.name.size();
    uint64_t offset = kPackHeaderSize + directorySize;
    std::vector<uint32_t> offsets;
    offsets.reserve(entries_.size());
    // Entries are placed in order, each followed by its recovery record; with a 100-byte directory
    // the first entry starts at 132.
    for (const Entry& e : entries_) {
        offsets.push_back(static_cast<uint32_t>(offset));
        offset += e.stored.size() + RecoveryRecordSize(static_cast<uint32_t>(e.stored.size()));
        // Checked after every entry, so no offset is ever cut down to 32 bits.
        if (offset > std::numeric_limits<uint32_t>::max()) {
            if (error) *error = "the pack would exceed 4 GiB";
            return false;
        }
    }

    ByteWriter directory;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        // Fields are written in the order ReadPackDirectory reads them: hash, encoded length,
        // inverted name, kind, then the 17 info bytes.
        directory.U32(Crc32(e.name));
        directory.U8(EncodeNameLength(static_cast<uint8_t>(e.name.size())));
        for (char c : e.name) directory.U8(static_cast<uint8_t>(255 - static_cast<uint8_t>(c)));
        directory.U8(e.kind);
        directory.U8(e.compression);
        directory.U32(e.size);
        directory.U32(static_cast<uint32_t>(e.stored.size()));
        directory.U32(offsets[i]);
        directory.U32(Adler32({reinterpret_cast<const uint8_t*>(e.stored.data()), e.stored.size()}));
    }

    // The header holds the magic, version, count, directory size, directory CRC and total size,
    // padded with 8 zero bytes to 32.
    ByteWriter w;
    w.Text(std::string_view("KPF\0", 4));
    w.U32(kPackVersion);
    w.U32(static_cast<uint32_t>(entries_.size()));
    w.U32(static_cast<uint32_t>(directory.Size()));
    w.U32(Crc32(directory.Buffer()));
    // After the loop, `offset` is the end of the last recovery record, which is the whole pack's
    // size.
    w.U32(static_cast<uint32_t>(offset));
    w.Zeros(8);
    w.Text(directory.Buffer());
    for (const Entry& e : entries_) {
        std::span<const uint8_t> stored(reinterpret_cast<const uint8_t*>(e.stored.data()), e.stored.size());
        w.Text(e.stored);
        w.Text(MakeRecoveryRecord(stored));
    }
    out = std::move(w.Buffer());
    return true;
}

// Stops at the first file that Add refuses and returns an empty string, with Add's reason in
// `error`.
std::string WritePack(const std::vector<PackInput>& files, std::string* error) {
    PackWriter writer;
    for (const PackInput& file : files)
        if (!writer.Add(file.name, file.bytes, CompressByDefault(file.name), error)) return {};
    std::string out;
    if (!writer.Finish(out, error)) return {};
    return out;
}

}  // namespace kavrin
