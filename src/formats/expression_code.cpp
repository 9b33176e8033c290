/*
 * Writes ExpressionCode records and assembles script instructions. ExpressionBuilder appends
 * records made of an operation byte, a u16 payload length and the payload. Its Text method picks a
 * delimiter that the text lacks, escapes the text, and splits it into halves joined by an add
 * record when that is needed. CodeBuilder fills two strings: code receives each instruction's
 * 6-byte header and its 12-byte argument records, and argData receives the expression bytes those
 * records point to by offset and length. Each append returns the instruction's code position, so
 * jumps can refer to it later.
 */
#include "formats/expression_code.h"

#include <bitset>
#include <cstring>

#include "formats/byte_reader.h"

namespace kavrin::expr {

namespace {

bool IsLead(uint8_t c) { return c >= 0x81 && c <= 0xFE; }

// Bytes that stand at character starts in the escaped form of `text` (never second bytes).
std::bitset<256> CharacterStarts(std::string_view text) {
    // Only bytes at character starts are marked, because the index steps over the second byte that
    // follows a lead byte.
    std::bitset<256> used;
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        used.set(c);
        if (IsLead(c)) ++i;
    }
    return used;
}

// A delimiter that is not a character of the text and not part of an escape.
int ChooseDelimiter(std::string_view text) {
    std::bitset<256> used = CharacterStarts(text);
    // These delimiters are tried first. After them, any byte from 1 to 0x7F is tried.
    static const char kPreferred[] = "\"'|`~";
    for (const char* p = kPreferred; *p; ++p)
        if (!used.test(static_cast<uint8_t>(*p))) return static_cast<uint8_t>(*p);
    for (int c = 1; c < 0x80; ++c) {
        // Backslash, n and t appear in the escaped form, and line feed and tab are rewritten
        // there, so none of these can serve as a delimiter.
        if (c == '\\' || c == 'n' || c == 't' || c == '\n' || c == '\t') continue;
        if (!used.test(c)) return c;
    }
    // -1 is returned only when every candidate occurs in the text. Text then splits the text
    // instead.
    return -1;
}

std::string EscapedLiteral(std::string_view text, uint8_t delimiter) {
    std::string payload(1, static_cast<char>(delimiter));
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        // A lead byte is copied together with its second byte and without escaping, so a second
        // byte equal to "\" is not doubled.
        if (IsLead(c) && i + 1 < text.size()) {
            payload += text[i];
            payload += text[++i];
        } else if (c == '\\') {
            payload += "\\\\";
        } else if (c == '\n') {
            payload += "\\n";
        } else if (c == '\t') {
            payload += "\\t";
        } else {
            payload += static_cast<char>(c);
        }
    }
    payload += static_cast<char>(delimiter);
    return payload;
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
size_t CharacterCut(std::string_view text, size_t limit) {
    size_t i = 0;
    while (i < text.size()) {
        // Unlike dbcs::CharLength, this counts a lead byte as 2 even at the end of the text. Text
        // trims such a final lead byte before it calls this.
        size_t step = IsLead(static_cast<uint8_t>(text[i])) ? 2 : 1;
        if (i + step > limit) break;
        i += step;
    }
    return i;
}

}  // namespace

ExpressionBuilder& ExpressionBuilder::Record(uint8_t operation, std::string_view payload) {
    ByteWriter w;
    w.U8(operation);
    w.U16(static_cast<uint16_t>(payload.size()));
    w.Text(payload.substr(0, 0xFFFF));
    bytes_ += w.Buffer();
    return *this;
}

ExpressionBuilder& ExpressionBuilder::Integer(int64_t value) {
    ByteWriter w;
    // 100 fits B as one byte. 300 becomes W, so the whole record is 'W' 02 00 2C 01. -70000
    // becomes I.
    if (value >= INT8_MIN && value <= INT8_MAX) {
        w.U8(static_cast<uint8_t>(value));
        return Record(kInt8, w.Buffer());
    }
    if (value >= INT16_MIN && value <= INT16_MAX) {
        w.U16(static_cast<uint16_t>(value));
        return Record(kInt16, w.Buffer());
    }
    if (value >= INT32_MIN && value <= INT32_MAX) {
        w.I32(static_cast<int32_t>(value));
        return Record(kInt32, w.Buffer());
    }
    // Values outside the int32 range fall through to the 8-byte L record.
    return Integer64(value);
}

ExpressionBuilder& ExpressionBuilder::Integer64(int64_t value) {
    ByteWriter w;
    w.I64(value);
    return Record(kInt64, w.Buffer());
}

ExpressionBuilder& ExpressionBuilder::Real(double value) {
    ByteWriter w;
    w.F64(value);
    return Record(kReal, w.Buffer());
}

ExpressionBuilder& ExpressionBuilder::Text(std::string_view text) {
    // A lead byte at the very end would swallow the closing delimiter; such a text is not well formed.
    size_t whole = 0;
    // A final lead byte without a partner is dropped, so "ab" followed by a lone lead byte is
    // written as "ab".
    while (whole < text.size()) {
        size_t step = IsLead(static_cast<uint8_t>(text[whole])) ? 2 : 1;
        if (whole + step > text.size()) break;
        whole += step;
    }
    text = text.substr(0, whole);
    int delimiter = ChooseDelimiter(text);
    std::string payload = delimiter >= 0 ? EscapedLiteral(text, static_cast<uint8_t>(delimiter)) : std::string();
    // The payload is the text plus two delimiters and any escapes. So a text a little under 0xFFFF
    // bytes long can still overflow and be split.
    if (delimiter >= 0 && payload.size() <= 0xFFFF) return Record(kText, payload);
    // Every delimiter is taken or the payload is too long: two halves joined by "+".
    size_t half = CharacterCut(text, text.size() / 2);
    if (half == 0) half = CharacterCut(text, 2);
    Text(text.substr(0, half));
    Text(text.substr(half));
    return Record(kAdd);
}

// Variable, Indexed and Reference write the same 3-byte payload: the prefix, then the u16 number.
// Only the operation byte differs.
ExpressionBuilder& ExpressionBuilder::Variable(uint16_t number, uint8_t prefix) {
    ByteWriter w;
    w.U8(prefix);
    w.U16(number);
    return Record(kVariable, w.Buffer());
}

ExpressionBuilder& ExpressionBuilder::Indexed(uint16_t number, uint8_t prefix) {
    ByteWriter w;
    w.U8(prefix);
    w.U16(number);
    return Record(kIndexed, w.Buffer());
}

ExpressionBuilder& ExpressionBuilder::Reference(uint16_t number, uint8_t prefix) {
    ByteWriter w;
    w.U8(prefix);
    w.U16(number);
    return Record(kReference, w.Buffer());
}

// Each helper builds a fresh builder and moves its bytes out.
std::string IntegerCode(int64_t value) { return ExpressionBuilder().Integer(value).Take(); }
std::string RealCode(double value) { return ExpressionBuilder().Real(value).Take(); }
std::string TextCode(std::string_view text) { return ExpressionBuilder().Text(text).Take(); }

// The fields take 1, 1, 1, 1, 4 and 4 bytes, which makes the 12 bytes copied out.
std::array<uint8_t, kArgumentRecordSize> EncodeArgumentRecord(const ArgumentRecord& record) {
    ByteWriter w;
    w.U8(record.id);
    w.U8(record.unused);
    w.U8(record.valueType);
    w.U8(record.operatorCode);
    w.U32(record.length);
    w.U32(record.offset);
    std::array<uint8_t, kArgumentRecordSize> out{};
    std::memcpy(out.data(), w.Buffer().data(), kArgumentRecordSize);
    return out;
}

// With fewer than 12 bytes, every field that lies past the end decodes as zero, because failed
// reads return zero.
ArgumentRecord DecodeArgumentRecord(std::span<const uint8_t> bytes) {
    ByteReader r(bytes);
    ArgumentRecord a;
    a.id = r.U8();
    a.unused = r.U8();
    a.valueType = r.U8();
    a.operatorCode = r.U8();
    a.length = r.U32();
    a.offset = r.U32();
    return a;
}

uint32_t CodeBuilder::StoreExpression(std::string_view expression) {
    // The offset is argData's size before the append, so it points at the expression's first byte.
    uint32_t at = static_cast<uint32_t>(argData.size());
    argData.append(expression);
    return at;
}

uint32_t CodeBuilder::Add(uint8_t command, std::span<const Argument> arguments, uint32_t line) {
    // The records are built first because StoreExpression appends each expression to argData. The
    // header and records then go into code together, and the returned position is the start of the
    // header.
    std::string records;
    for (const Argument& a : arguments) {
        ArgumentRecord r;
        r.id = a.id;
        r.valueType = a.valueType;
        r.operatorCode = a.operatorCode;
        r.length = static_cast<uint32_t>(a.expression.size());
        r.offset = StoreExpression(a.expression);
        auto bytes = EncodeArgumentRecord(r);
        records.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    uint32_t at = Position();
    ByteWriter w;
    w.U8(command);
    // The argument count is stored in one byte, so the instruction's size is 6 + 12 × count.
    w.U8(static_cast<uint8_t>(arguments.size()));
    w.U32(line);
    code += w.Buffer();
    code += records;
    return at;
}

uint32_t CodeBuilder::AddRecords(uint8_t command, std::span<const ArgumentRecord> records, uint32_t line) {
    uint32_t at = Position();
    ByteWriter w;
    w.U8(command);
    w.U8(static_cast<uint8_t>(records.size()));
    w.U32(line);
    for (const ArgumentRecord& r : records) {
        auto bytes = EncodeArgumentRecord(r);
        w.Bytes(bytes.data(), bytes.size());
    }
    code += w.Buffer();
    return at;
}

uint32_t CodeBuilder::AddMessageWait(uint32_t operand, uint32_t line) {
    uint32_t at = Position();
    ByteWriter w;
    w.U8(kMessageWaitCommand);
    // The count byte is 0 and the u32 operand takes the place of the records: 6 + 4 =
    // kMessageWaitSize bytes.
    w.U8(0);
    w.U32(line);
    w.U32(operand);
    code += w.Buffer();
    return at;
}

}  // namespace kavrin::expr
