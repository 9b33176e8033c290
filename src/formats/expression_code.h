// ExpressionCode: the postfix operation records of compiled arguments, and the 12-byte ArgumentRecord.
// Shared by the engine (which runs them) and the tools (which write and list them).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kavrin::expr {

// Operation bytes. Every record is: operation (u8), payload length n (u16), n payload bytes.
inline constexpr uint8_t kText = 'M';         // delimiter, text bytes, delimiter
inline constexpr uint8_t kVariable = 'H';     // prefix byte, u16 variable number: element 0
inline constexpr uint8_t kIndexed = 'V';      // prefix byte, u16 variable number: opens an index list
inline constexpr uint8_t kCloseIndex = ')';   // closes the innermost index list
inline constexpr uint8_t kReference = 'v';    // prefix byte, u16 variable number: output reference
inline constexpr uint8_t kInt8 = 'B';
inline constexpr uint8_t kInt16 = 'W';
inline constexpr uint8_t kInt32 = 'I';
inline constexpr uint8_t kInt64 = 'L';
inline constexpr uint8_t kReal = 'F';         // 8-byte double
inline constexpr uint8_t kNegate = 'R';
inline constexpr uint8_t kToText = 's';
inline constexpr uint8_t kToInteger = 'i';
inline constexpr uint8_t kAdd = '+';
inline constexpr uint8_t kSubtract = '-';
inline constexpr uint8_t kMultiply = '*';
inline constexpr uint8_t kDivide = '/';
inline constexpr uint8_t kRemainder = '%';
inline constexpr uint8_t kEqual = '=';
inline constexpr uint8_t kNotEqual = '!';
inline constexpr uint8_t kGreater = '>';
inline constexpr uint8_t kLess = '<';
inline constexpr uint8_t kGreaterEqual = 'Z';
inline constexpr uint8_t kLessEqual = 'S';
inline constexpr uint8_t kBitAnd = 'A';
inline constexpr uint8_t kBitOr = 'O';
inline constexpr uint8_t kBitXor = '^';
inline constexpr uint8_t kLogicalAnd = '&';
inline constexpr uint8_t kLogicalOr = '|';
inline constexpr uint8_t kSeparator = ',';

// Prefix bytes of H, V and v: how a variable is read.
inline constexpr uint8_t kPrefixPlain = 0;    // any other byte: the variable as it is (prefix code 0)
inline constexpr uint8_t kPrefixNumber = 0x60;  // "`": a string variable read as a number (prefix code 1)
inline constexpr uint8_t kPrefixText = '#';   // "#": a number variable read as text (prefix code 2)

// Value-type codes of ArgumentRecords: which evaluator runs the argument.
inline constexpr uint8_t kArgInteger = 1;      // integer arithmetic
inline constexpr uint8_t kArgReal = 2;         // real arithmetic, numbers truncated
inline constexpr uint8_t kArgIntegerAlt = 3;   // integer arithmetic (as 1)
inline constexpr uint8_t kArgRealText = 4;     // real arithmetic, texts too

// Appends ExpressionCode records to a byte string.
class ExpressionBuilder {
public:
    ExpressionBuilder& Record(uint8_t operation, std::string_view payload = {});
    // The smallest of B, W, I, L that holds the value.
    ExpressionBuilder& Integer(int64_t value);
    ExpressionBuilder& Integer64(int64_t value);
    ExpressionBuilder& Real(double value);
    // A text literal: backslashes, line feeds and tabs are escaped and a delimiter is chosen that does not
    // occur in the text; a text that uses every possible delimiter is written as joined pieces.
    ExpressionBuilder& Text(std::string_view text);
    ExpressionBuilder& Variable(uint16_t number, uint8_t prefix = kPrefixPlain);
    ExpressionBuilder& Indexed(uint16_t number, uint8_t prefix = kPrefixPlain);
    ExpressionBuilder& CloseIndex() { return Record(kCloseIndex); }
    ExpressionBuilder& Reference(uint16_t number, uint8_t prefix = kPrefixPlain);
    ExpressionBuilder& Op(uint8_t operation) { return Record(operation); }
    ExpressionBuilder& Append(std::string_view code) {
        bytes_.append(code);
        return *this;
    }

    const std::string& Bytes() const { return bytes_; }
    std::string Take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// Convenience: one-record expressions.
std::string IntegerCode(int64_t value);
std::string RealCode(double value);
std::string TextCode(std::string_view text);

// The 12 bytes after an instruction header, one per argument.
struct ArgumentRecord {
    uint8_t id = 0;
    uint8_t unused = 0;
    uint8_t valueType = kArgInteger;
    uint8_t operatorCode = 0;
    uint32_t length = 0;  // ExpressionCode length (or a code position / resolved label, see the loaders)
    uint32_t offset = 0;  // ExpressionCode offset in the argument area
};
inline constexpr size_t kArgumentRecordSize = 12;

std::array<uint8_t, kArgumentRecordSize> EncodeArgumentRecord(const ArgumentRecord& record);
// `bytes` must hold at least 12 bytes.
ArgumentRecord DecodeArgumentRecord(std::span<const uint8_t> bytes);

// Instruction header: command number, argument count, 32-bit field (source line).
inline constexpr size_t kInstructionHeaderSize = 6;
// Command 56 carries a 4-byte operand instead of argument records.
inline constexpr uint8_t kMessageWaitCommand = 56;
inline constexpr size_t kMessageWaitSize = 10;
inline constexpr uint8_t kGotoCommand = 24;
inline constexpr uint8_t kGosubCommand = 25;
// The length field of a GOTO label argument resolved at load: label number + this.
inline constexpr uint32_t kResolvedLabelBase = 0x10000000;

// Builds a script's code and argument areas instruction by instruction.
class CodeBuilder {
public:
    struct Argument {
        uint8_t id = 0;
        std::string expression;
        uint8_t valueType = kArgInteger;
        uint8_t operatorCode = 0;
    };
    // Appends an instruction whose arguments are stored in the argument area; returns its code position.
    uint32_t Add(uint8_t command, std::span<const Argument> arguments = {}, uint32_t line = 0);
    // Appends an instruction with ready-made records (jump positions and the like).
    uint32_t AddRecords(uint8_t command, std::span<const ArgumentRecord> records, uint32_t line = 0);
    // Appends command 56 with its operand.
    uint32_t AddMessageWait(uint32_t operand, uint32_t line = 0);
    uint32_t Position() const { return static_cast<uint32_t>(code.size()); }
    // Stores an expression in the argument area; returns its offset.
    uint32_t StoreExpression(std::string_view expression);

    std::string code;
    std::string argData;
};

}  // namespace kavrin::expr
