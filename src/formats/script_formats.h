// The compiled script files of a title (ksbin\*.kbn): plain records with bounded readers and writers.
// The writers produce exactly the bytes the readers (and so the engine) accept.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/crc32.h"

namespace kavrin::formats {

inline constexpr uint32_t kCompiledVersion = 287;

// Signatures written by our tools; the engine never tests them.
inline constexpr char kCommandTableSignature[4] = {'K', 'S', 'C', 'T'};
inline constexpr char kSummarySignature[4] = {'K', 'S', 'T', 'S'};
inline constexpr char kScriptListSignature[4] = {'K', 'S', 'T', 'L'};
inline constexpr char kScriptCodeSignature[4] = {'K', 'S', 'T', 'C'};
inline constexpr char kLabelTableSignature[4] = {'K', 'S', 'L', 'B'};
inline constexpr char kVariableFileSignature[4] = {'K', 'S', 'V', 'D'};
inline constexpr char kErrorMessagesSignature[4] = {'K', 'S', 'E', 'M'};

// File names inside the title, exactly as the engine asks for them.
inline constexpr const char* kCommandTableName = "ksbin\\ksc.kbn";
inline constexpr const char* kSummaryName = "ksbin\\kst.kbn";
inline constexpr const char* kScriptListName = "ksbin\\kst_list.kbn";
inline constexpr const char* kLabelTableName = "ksbin\\ksl.kbn";
inline constexpr const char* kVariableFileName = "ksbin\\ksv.kbn";
inline constexpr const char* kErrorMessagesName = "ksbin\\kse.kbn";
// "ksbin\kst" + five digits + ".kbn".
std::string ScriptCodeName(uint32_t scriptNumber);

// Why a reader refused its bytes; empty after success.
struct FormatError {
    std::string what;
    explicit operator bool() const { return !what.empty(); }
};

// ---- ksc.kbn: commands with their arguments, 37 library error texts, the key table ----
inline constexpr size_t kLibraryErrorTexts = 37;
inline constexpr size_t kKeyTableSize = 256;

struct CommandArgumentInfo {
    std::string name;
    uint8_t kind = 0;        // 0 numeric, 1 string, 2 raw
    uint8_t checkClass = 0;  // range check of numeric values, 0 none
};
struct CommandInfo {
    std::string name;
    std::vector<CommandArgumentInfo> arguments;  // index = argument id
};
struct CommandTableFile {
    uint32_t version = kCompiledVersion;
    std::vector<CommandInfo> commands;  // index = command number
    std::array<std::string, kLibraryErrorTexts> errorTexts{};
    std::array<uint8_t, kKeyTableSize> keyTable{};  // entry i: virtual-key code of key number 81 + i
};
FormatError ReadCommandTable(std::span<const uint8_t> bytes, CommandTableFile& out);
std::string WriteCommandTable(const CommandTableFile& file);

// ---- kst.kbn: variable count and the value read as system variable 60 ----
struct ScriptSummaryFile {
    uint32_t version = kCompiledVersion;
    uint32_t variableCount = 0;
    uint32_t summaryValue = 0;
};
FormatError ReadScriptSummary(std::span<const uint8_t> bytes, ScriptSummaryFile& out);
std::string WriteScriptSummary(const ScriptSummaryFile& file);

// ---- kst_list.kbn: source file name per script number ----
struct ScriptListEntry {
    uint32_t number = 0;
    std::string name;
    std::array<uint8_t, 16> extra{};  // not read by the engine
};
struct ScriptListFile {
    uint32_t version = kCompiledVersion;
    std::vector<ScriptListEntry> entries;  // in file order
};
FormatError ReadScriptList(std::span<const uint8_t> bytes, ScriptListFile& out);
std::string WriteScriptList(const ScriptListFile& file);

// ---- kst%05d.kbn: one script's code and argument areas, scrambled with the script key ----
struct ScriptCodeFile {
    uint32_t version = kCompiledVersion;
    std::array<uint8_t, 16> extra{};  // not read by the engine
    std::vector<uint8_t> code;        // plain (descrambled)
    std::vector<uint8_t> argData;     // plain (descrambled)
};
FormatError ReadScriptCode(std::span<const uint8_t> bytes, const ScriptKey& key, ScriptCodeFile& out);
std::string WriteScriptCode(const ScriptCodeFile& file, const ScriptKey& key);

// ---- ksl.kbn: labels sorted by the top byte of their name's CRC-32, with 256 bucket starts ----
inline constexpr size_t kLabelNameLimit = 255;
struct LabelEntry {
    std::string name;
    uint32_t crc = 0;  // CRC-32 of the name
    uint32_t position = 0;
    uint16_t scriptNumber = 0;
    uint8_t blockDepth = 0;
    uint8_t loopDepth = 0;
};
struct LabelTableFile {
    uint32_t version = kCompiledVersion;
    std::array<uint32_t, 256> bucketStarts{};
    std::vector<LabelEntry> labels;
};
// The reader keeps entries and bucket starts as stored (a start beyond the end is cut to the label count).
FormatError ReadLabelTable(std::span<const uint8_t> bytes, LabelTableFile& out);
// Fills every CRC from its name, sorts the labels by the CRC's top byte (stable: equal buckets keep their
// order, so label numbers are predictable) and computes the bucket starts. Names longer than 255 bytes
// cannot be stored and are refused.
FormatError SortLabels(LabelTableFile& file);
// Writes the labels and bucket starts as they are (call SortLabels first).
std::string WriteLabelTable(const LabelTableFile& file);

// ---- ksv.kbn: declarations of global (scope 1) and file (scope 2) variables ----
inline constexpr int kMaxDimensions = 8;
struct VariableDeclaration {
    uint8_t scope = 1;  // 1 global, 2 file variable of `scriptNumber`, anything else skipped
    uint16_t scriptNumber = 0;
    uint16_t number = 0;
    uint8_t type = 1;  // 1 integer, 2 real, 3 string
    std::vector<int32_t> dimensions;  // 0 to 8 sizes, first dimension first
    int64_t integerValue = 0;
    double realValue = 0;
    std::string textCode;  // ExpressionCode evaluated as text
};
struct VariableFile {
    uint32_t version = kCompiledVersion;
    std::vector<VariableDeclaration> entries;
    // Set by the reader: the entries of file scope (2) ordered by script number, in file order within a
    // script, so that a script's own are found without a pass over all of them.
    std::vector<uint32_t> fileScopeByScript;
};
// Entries of an unknown type or with more than 8 dimensions cannot be skipped and refuse the file.
FormatError ReadVariableFile(std::span<const uint8_t> bytes, VariableFile& out);
std::string WriteVariableFile(const VariableFile& file);

// ---- kse.kbn: error number and message format pairs ----
inline constexpr size_t kErrorMessageLimit = 256;
struct ErrorMessageEntry {
    uint32_t number = 0;
    std::string format;
};
struct ErrorMessagesFile {
    uint32_t version = kCompiledVersion;
    std::vector<ErrorMessageEntry> entries;
};
// A file of more than 256 entries is cut at 256 (the engine's table has no room for more).
FormatError ReadErrorMessages(std::span<const uint8_t> bytes, ErrorMessagesFile& out);
std::string WriteErrorMessages(const ErrorMessagesFile& file);

}  // namespace kavrin::formats
