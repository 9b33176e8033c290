/*
 * Reads and writes the compiled script files of a title. Each reader starts from a default record,
 * pulls fields through a ByteReader, checks Ok() after each group of fields and returns a
 * FormatError naming the first part that ran short. Each writer emits the same layout through a
 * ByteWriter. Every file opens with a four-byte signature, which the readers skip unchecked, and a
 * u32 version. Counts read from a file are bounded by the bytes left before a vector is sized from
 * them, and label tables must go through SortLabels before WriteLabelTable.
 */
#include "formats/script_formats.h"

#include <algorithm>
#include <cstdio>

#include "formats/byte_reader.h"

namespace kavrin::formats {

namespace {

void Header(ByteWriter& w, const char (&signature)[4], uint32_t version) {
    w.Bytes(signature, 4);
    w.U32(version);
}

// A non-empty `what` makes the returned FormatError test true, which is how callers tell failure
// from success.
FormatError Fail(const char* what) { return FormatError{what}; }

}  // namespace

std::string ScriptCodeName(uint32_t scriptNumber) {
    char name[32];
    // %05u pads to at least five digits, so 42 gives "ksbin\kst00042.kbn"; even a ten-digit number
    // fits the 32-byte buffer (9 + 10 + 4 characters).
    std::snprintf(name, sizeof name, "ksbin\\kst%05u.kbn", scriptNumber);
    return name;
}

// ---- ksc.kbn ----

FormatError ReadCommandTable(std::span<const uint8_t> bytes, CommandTableFile& out) {
    // Resetting first means nothing from an earlier read survives; on failure the fields read so
    // far stay filled.
    out = {};
    ByteReader r(bytes);
    r.Skip(4);
    out.version = r.U32();
    uint32_t count = r.U32();
    // The fourth header word is ignored here; WriteCommandTable writes 0 in its place.
    r.Skip(4);
    if (!r.Ok()) return Fail("command table header is truncated");
    // Each command needs at least its terminator and its argument count.
    if (count > r.Remaining() / 2) return Fail("command count exceeds the file");
    // After the bound check, 100 bytes left allow at most 50 commands, so the resize cannot exceed
    // the file's means.
    out.commands.resize(count);
    for (CommandInfo& command : out.commands) {
        command.name = r.CString();
        uint8_t arguments = r.U8();
        // Checked before the argument count sizes the vector, so a short read stops here rather
        // than inside the loop.
        if (!r.Ok()) return Fail("command entry is truncated");
        command.arguments.resize(arguments);
        for (CommandArgumentInfo& a : command.arguments) {
            a.name = r.CString();
            a.kind = r.U8();
            a.checkClass = r.U8();
        }
        // One check after the whole argument loop catches a short read of any argument's name,
        // kind or class.
        if (!r.Ok()) return Fail("argument entry is truncated");
    }
    // Exactly 37 texts follow the commands; their count is fixed by the array and not stored in
    // the file.
    for (std::string& text : out.errorTexts) text = r.CString();
    if (!r.Ok()) return Fail("library error texts are truncated");
    // The 256-byte key table is the last part of the file.
    if (!r.Bytes(out.keyTable.data(), out.keyTable.size())) return Fail("key table is truncated");
    return {};
}

std::string WriteCommandTable(const CommandTableFile& file) {
    ByteWriter w;
    Header(w, kCommandTableSignature, file.version);
    w.U32(static_cast<uint32_t>(file.commands.size()));
    w.U32(0);
    for (const CommandInfo& command : file.commands) {
        w.CString(command.name);
        w.U8(static_cast<uint8_t>(command.arguments.size()));
        for (const CommandArgumentInfo& a : command.arguments) {
            w.CString(a.name);
            w.U8(a.kind);
            w.U8(a.checkClass);
        }
    }
    for (const std::string& text : file.errorTexts) w.CString(text);
    w.Bytes(file.keyTable.data(), file.keyTable.size());
    return w.Buffer();
}

// ---- kst.kbn ----

FormatError ReadScriptSummary(std::span<const uint8_t> bytes, ScriptSummaryFile& out) {
    out = {};
    ByteReader r(bytes);
    r.Skip(4);
    out.version = r.U32();
    out.variableCount = r.U32();
    // The summary holds no count of its own; both values are single u32 fields after the version.
    out.summaryValue = r.U32();
    if (!r.Ok()) return Fail("script summary is truncated");
    return {};
}

std::string WriteScriptSummary(const ScriptSummaryFile& file) {
    ByteWriter w;
    Header(w, kSummarySignature, file.version);
    w.U32(file.variableCount);
    w.U32(file.summaryValue);
    return w.Buffer();
}

// ---- kst_list.kbn ----

FormatError ReadScriptList(std::span<const uint8_t> bytes, ScriptListFile& out) {
    out = {};
    ByteReader r(bytes);
    r.Skip(4);
    out.version = r.U32();
    uint32_t count = r.U32();
    if (!r.Ok()) return Fail("script list header is truncated");
    // Each entry takes at least 24 bytes.
    if (count > r.Remaining() / 24) return Fail("script count exceeds the file");
    out.entries.resize(count);
    for (ScriptListEntry& e : out.entries) {
        e.number = r.U32();
        uint32_t length = r.U32();
        // The length is compared with the bytes left before Text uses it, so a large stored length
        // cannot size the name.
        if (!r.Ok() || length > r.Remaining()) return Fail("script list entry is truncated");
        e.name = r.Text(length);
        r.Bytes(e.extra.data(), e.extra.size());
        if (!r.Ok()) return Fail("script list entry is truncated");
    }
    return {};
}

std::string WriteScriptList(const ScriptListFile& file) {
    ByteWriter w;
    Header(w, kScriptListSignature, file.version);
    w.U32(static_cast<uint32_t>(file.entries.size()));
    for (const ScriptListEntry& e : file.entries) {
        w.U32(e.number);
        w.U32(static_cast<uint32_t>(e.name.size()));
        w.Text(e.name);
        w.Bytes(e.extra.data(), e.extra.size());
    }
    return w.Buffer();
}

// ---- kst%05d.kbn ----

FormatError ReadScriptCode(std::span<const uint8_t> bytes, const ScriptKey& key, ScriptCodeFile& out) {
    out = {};
    ByteReader r(bytes);
    r.Skip(4);
    out.version = r.U32();
    uint32_t codeSize = r.U32();
    uint32_t argSize = r.U32();
    r.Bytes(out.extra.data(), out.extra.size());
    if (!r.Ok()) return Fail("script code header is truncated");
    // The second test subtracts instead of adding, so codeSize + argSize can never wrap; the first
    // test keeps the subtraction from wrapping. With 100 bytes left, code 60 and arguments 50 fail
    // because 50 > 40.
    if (codeSize > r.Remaining() || argSize > r.Remaining() - codeSize) return Fail("script code areas exceed the file");
    auto code = r.View(codeSize);
    auto args = r.View(argSize);
    out.code.assign(code.begin(), code.end());
    out.argData.assign(args.begin(), args.end());
    // The areas are descrambled in the copies, leaving the input bytes as they were.
    ScrambleArea(out.code.data(), out.code.size(), key);
    ScrambleArea(out.argData.data(), out.argData.size(), key);
    return {};
}

std::string WriteScriptCode(const ScriptCodeFile& file, const ScriptKey& key) {
    ByteWriter w;
    Header(w, kScriptCodeSignature, file.version);
    w.U32(static_cast<uint32_t>(file.code.size()));
    w.U32(static_cast<uint32_t>(file.argData.size()));
    w.Bytes(file.extra.data(), file.extra.size());
    // Scrambling works on copies, so the caller's plain code and argument data are not changed.
    std::vector<uint8_t> code = file.code, args = file.argData;
    ScrambleArea(code.data(), code.size(), key);
    ScrambleArea(args.data(), args.size(), key);
    w.Bytes(code.data(), code.size());
    w.Bytes(args.data(), args.size());
    return w.Buffer();
}

// ---- ksl.kbn ----

FormatError ReadLabelTable(std::span<const uint8_t> bytes, LabelTableFile& out) {
    out = {};
    ByteReader r(bytes);
    r.Skip(4);
    out.version = r.U32();
    uint32_t count = r.U32();
    for (uint32_t& start : out.bucketStarts) start = r.U32();
    if (!r.Ok()) return Fail("label table header is truncated");
    // Each entry takes at least 13 bytes.
    if (count > r.Remaining() / 13) return Fail("label count exceeds the file");
    out.labels.resize(count);
    for (LabelEntry& label : out.labels) {
        uint8_t length = r.U8();
        label.name = r.Text(length);
        label.crc = r.U32();
        label.position = r.U32();
        label.scriptNumber = r.U16();
        label.blockDepth = r.U8();
        label.loopDepth = r.U8();
        if (!r.Ok()) return Fail("label entry is truncated");
    }
    // Only starts beyond the end are cut, e.g. 500 with 300 labels becomes 300; their order is not
    // checked.
    for (uint32_t& start : out.bucketStarts) start = std::min(start, count);
    return {};
}

FormatError SortLabels(LabelTableFile& file) {
    for (LabelEntry& label : file.labels) {
        if (label.name.size() > kLabelNameLimit) return Fail("label name longer than 255 bytes");
        // Any CRC already stored is replaced, so CRCs always match the names being written.
        label.crc = Crc32(label.name);
    }
    // Only the top byte is compared, so labels in the same bucket stay in their given order.
    std::stable_sort(file.labels.begin(), file.labels.end(),
                     [](const LabelEntry& a, const LabelEntry& b) { return (a.crc >> 24) < (b.crc >> 24); });
    // An empty bucket starts where its labels would stand, so a scan from it finds nothing of its own.
    size_t i = 0;
    // Each start is the index of the first label whose top byte is at least h; with top bytes 3,
    // 3, 7 buckets 0–3 start at 0, 4–7 at 2 and 8–255 at 3.
    for (uint32_t h = 0; h < 256; ++h) {
        while (i < file.labels.size() && (file.labels[i].crc >> 24) < h) ++i;
        file.bucketStarts[h] = static_cast<uint32_t>(i);
    }
    return {};
}

std::string WriteLabelTable(const LabelTableFile& file) {
    ByteWriter w;
    Header(w, kLabelTableSignature, file.version);
    w.U32(static_cast<uint32_t>(file.labels.size()));
    for (uint32_t start : file.bucketStarts) w.U32(start);
    for (const LabelEntry& label : file.labels) {
        // The name is cut to fit its one-byte length; SortLabels refuses longer names before this
        // point.
        size_t length = std::min(label.name.size(), kLabelNameLimit);
        w.U8(static_cast<uint8_t>(length));
        w.Text(std::string_view(label.name).substr(0, length));
        w.U32(label.crc);
        w.U32(label.position);
        w.U16(label.scriptNumber);
        w.U8(label.blockDepth);
        w.U8(label.loopDepth);
    }
    return w.Buffer();
}

// ---- ksv.kbn ----

FormatError ReadVariableFile(std::span<const uint8_t> bytes, VariableFile& out) {
    out = {};
    ByteReader r(bytes);
    r.Skip(4);
    out.version = r.U32();
    // This file's entry count is a u16, unlike the u32 counts of the other files.
    uint16_t count = r.U16();
    if (!r.Ok()) return Fail("variable file header is truncated");
    // 7 is the fixed part of an entry, so the reservation never exceeds what the bytes could hold;
    // the loop still runs `count` times and stops at the first truncated entry.
    out.entries.reserve(std::min<size_t>(count, r.Remaining() / 7));
    for (uint32_t i = 0; i < count; ++i) {
        VariableDeclaration d;
        d.scope = r.U8();
        d.scriptNumber = r.U16();
        d.number = r.U16();
        d.type = r.U8();
        uint8_t dimensionCount = r.U8();
        if (!r.Ok()) return Fail("variable entry is truncated");
        // Tested before the resize, so a bad count never sizes the dimension vector.
        if (dimensionCount > kMaxDimensions) return Fail("variable entry has more than 8 dimensions");
        d.dimensions.resize(dimensionCount);
        for (int32_t& size : d.dimensions) size = r.I32();
        // The value's width depends on the type: eight bytes for integer or real, or a u16 length
        // and that many bytes of text.
        switch (d.type) {
        case 1: d.integerValue = r.I64(); break;
        case 2: d.realValue = r.F64(); break;
        case 3: {
            uint16_t length = r.U16();
            d.textCode = r.Text(length);
            break;
        }
        default: return Fail("variable entry has an unknown type");
        }
        // One check covers the dimension sizes and the value read above.
        if (!r.Ok()) return Fail("variable entry is truncated");
        out.entries.push_back(std::move(d));
    }
    // Indices are gathered after every entry is in place, so they point at final positions in
    // `entries`.
    for (uint32_t i = 0; i < out.entries.size(); ++i)
        if (out.entries[i].scope == 2) out.fileScopeByScript.push_back(i);
    // The stable sort keeps file order among entries of the same script.
    std::stable_sort(out.fileScopeByScript.begin(), out.fileScopeByScript.end(),
                     [&](uint32_t a, uint32_t b) { return out.entries[a].scriptNumber < out.entries[b].scriptNumber; });
    return {};
}

std::string WriteVariableFile(const VariableFile& file) {
    ByteWriter w;
    Header(w, kVariableFileSignature, file.version);
    w.U16(static_cast<uint16_t>(file.entries.size()));
    for (const VariableDeclaration& d : file.entries) {
        w.U8(d.scope);
        w.U16(d.scriptNumber);
        w.U16(d.number);
        w.U8(d.type);
        w.U8(static_cast<uint8_t>(d.dimensions.size()));
        for (int32_t size : d.dimensions) w.I32(size);
        if (d.type == 1) w.I64(d.integerValue);
        if (d.type == 2) w.F64(d.realValue);
        if (d.type == 3) {
            w.U16(static_cast<uint16_t>(d.textCode.size()));
            w.Text(d.textCode);
        }
    }
    return w.Buffer();
}

// ---- kse.kbn ----

FormatError ReadErrorMessages(std::span<const uint8_t> bytes, ErrorMessagesFile& out) {
    out = {};
    // A file without any bytes is an empty table: every message keeps only its number.
    if (bytes.empty()) return {};
    ByteReader r(bytes);
    r.Skip(4);
    out.version = r.U32();
    uint32_t count = r.U32();
    r.Skip(4);
    if (!r.Ok()) return Fail("error message header is truncated");
    // 300 stored entries become 256; entries beyond the limit and any bytes after them are never
    // read.
    count = std::min<uint32_t>(count, kErrorMessageLimit);
    out.entries.resize(count);
    for (ErrorMessageEntry& e : out.entries) {
        e.number = r.U32();
        e.format = r.CString();
        if (!r.Ok()) return Fail("error message entry is truncated");
    }
    return {};
}

std::string WriteErrorMessages(const ErrorMessagesFile& file) {
    ByteWriter w;
    Header(w, kErrorMessagesSignature, file.version);
    w.U32(static_cast<uint32_t>(file.entries.size()));
    // A zero fills the header word that ReadErrorMessages skips.
    w.U32(0);
    for (const ErrorMessageEntry& e : file.entries) {
        w.U32(e.number);
        w.CString(e.format);
    }
    return w.Buffer();
}

}  // namespace kavrin::formats
