/*
 * Makes a bundled program by appending a title to an engine program. FindResourceRecord locates
 * the single marked record inside the program. BundleProgram writes the program's own size into
 * that record, which gives where the appended block starts, then appends the header, the preview
 * picture and the pack.
 */
#include "formats/bundle.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "formats/appended_block.h"

namespace kavrin {

namespace {

// The record's eight marker bytes are kept disguised so that no program linking this file carries
// a second copy of them for the build's record patcher to find.
std::string RecordMarker() {
    static const uint8_t kDisguised[8] = {'K' ^ 0x5A, 'S' ^ 0x5A, '_' ^ 0x5A, 'R' ^ 0x5A,
                                          'E' ^ 0x5A, 'S' ^ 0x5A, 0x5A,       0x5A};
    std::string marker(8, '\0');
    // The marker is rebuilt at run time by undoing the XOR with 0x5A on each byte.
    for (int i = 0; i < 8; ++i) marker[i] = static_cast<char>(kDisguised[i] ^ 0x5A);
    return marker;
}

// Reads a little-endian 32-bit word; the caller must make sure at + 4 fits within bytes.
uint32_t U32At(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

}  // namespace

uint32_t ResourceRecordValueAt(const std::string& program, size_t offset) { return U32At(program, offset + 8); }

bool FindResourceRecord(const std::string& program, size_t& offset, std::string* error) {
    const std::string marker = RecordMarker();
    std::vector<size_t> found;
    // Searching again from at + 1 also finds overlapping matches. A hit counts only if a whole
    // record fits behind it and its word at offset 12 is zero.
    for (size_t at = program.find(marker); at != std::string::npos; at = program.find(marker, at + 1)) {
        if (at + kResourceRecordSize <= program.size() && U32At(program, at + 12) == 0) found.push_back(at);
    }
    if (found.size() != 1) {
        if (error)
            *error = found.empty() ? "no KS_RES record: not a kavrin engine program"
                                   : "more than one KS_RES record: cannot tell which one the engine reads";
        return false;
    }
    offset = found[0];
    return true;
}

bool BundleProgram(std::string& program, const std::string& pack, const std::string& preview, std::string* error) {
    size_t record = 0;
    if (!FindResourceRecord(program, record, error)) return false;
    const uint32_t value = ResourceRecordValueAt(program, record);
    // A record value that points at "KSER" inside the program shows that an appended block is
    // already there.
    if (value != 0 && value < program.size() && program.compare(value, 4, "KSER") == 0) {
        if (error) *error = "the engine program carries a title already";
        return false;
    }
    const uint64_t total = uint64_t{program.size()} + kAppendedHeaderSize + preview.size() + pack.size();
    if (program.size() > std::numeric_limits<uint32_t>::max() || total > std::numeric_limits<uint32_t>::max()) {
        if (error) *error = "the bundled program would exceed 4 GiB";
        return false;
    }
    const uint32_t size = static_cast<uint32_t>(program.size());
    // Stores the pre-append size little-endian at record offset 8, where ResourceRecordValueAt
    // reads it. For example, a 1000-byte program, a 200-byte preview and a 5000-byte pack give a
    // record value of 1000, a pack offset of 216 and a 6216-byte result.
    for (int i = 0; i < 4; ++i) program[record + 8 + i] = static_cast<char>(size >> (8 * i));
    AppendedHeader header;
    header.previewSize = static_cast<uint32_t>(preview.size());
    header.packOffset = static_cast<uint32_t>(kAppendedHeaderSize + preview.size());
    program += WriteAppendedHeader(header);
    program += preview;
    program += pack;
    return true;
}

}  // namespace kavrin
