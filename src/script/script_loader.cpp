/*
 * Loads a title's compiled files, one by one in a fixed order: error messages, command table,
 * summary, script list, variables and labels. Any failure reports and stops the loading. Script
 * code files are loaded on demand. After each one loads, the constant label names of its GOTO and
 * GOSUB arguments are replaced by label numbers, while variable operations are disabled so that a
 * name depending on a variable is left for run time. FindLabel searches the name index that
 * IndexLabels builds. StartSystemThread uses both to point the SYSTEM thread at the label
 * SYSTEM_START.
 */
#include "script/script_loader.h"

#include <algorithm>
#include <new>

#include "core/engine.h"
#include "core/error.h"
#include "formats/expression_code.h"
#include "formats/script_formats.h"
#include "formats/work_count.h"
#include "script/control_flow.h"
#include "script/evaluator.h"
#include "script/scheduler.h"
#include "script/variables.h"

namespace kavrin {

namespace {

// Decodes one compiled file's bytes; −1 after a report.
template <typename File, typename Reader>
int Decode(Engine& engine, const char* name, std::span<const uint8_t> bytes, File& out, Reader read) {
    // A FormatError that tests true means the bytes were refused. Its text goes into the damage
    // report.
    formats::FormatError error = read(bytes, out);
    if (error) {
        ReportError(engine, kDamagedCompiledFile, ErrorLevel::Ends, {name, error.what});
        return -1;
    }
    return 0;
}

int LoadErrorMessages(Engine& engine, std::span<const uint8_t> bytes) {
    formats::ErrorMessagesFile file;
    if (Decode(engine, formats::kErrorMessagesName, bytes, file, formats::ReadErrorMessages) != 0) return -1;
    auto& table = engine.errors.table;
    // The table is cleared first, so slots beyond the file's entries hold {0, ""}. File entries
    // beyond the table's size are dropped.
    for (auto& entry : table) entry = {0, std::string()};
    for (size_t i = 0; i < file.entries.size() && i < table.size(); ++i)
        table[i] = {static_cast<int32_t>(file.entries[i].number), std::move(file.entries[i].format)};
    return 0;
}

int LoadCommandTable(Engine& engine, std::span<const uint8_t> bytes) {
    ScriptFiles& s = engine.scripts;
    if (Decode(engine, formats::kCommandTableName, bytes, s.commandTable, formats::ReadCommandTable) != 0)
        return -1;
    s.commandNames.clear();
    for (const auto& command : s.commandTable.commands) s.commandNames.push_back(command.name);
    // The dispatch tables are rebuilt on every command table load.
    SetUpDispatchTables(engine);
    return 0;
}

int LoadSummary(Engine& engine, std::span<const uint8_t> bytes) {
    formats::ScriptSummaryFile file;
    if (Decode(engine, formats::kSummaryName, bytes, file, formats::ReadScriptSummary) != 0) return -1;
    // The version must equal kCompiledVersion exactly.
    if (file.version != formats::kCompiledVersion) {
        ReportError(engine, 105000, ErrorLevel::Ends, {static_cast<int64_t>(file.version)});
        return -1;
    }
    // Variable numbers are 16 bits wide everywhere; a larger table could never be addressed.
    if (file.variableCount > 0xFFFF) {
        ReportError(engine, kDamagedCompiledFile, ErrorLevel::Ends,
                    {formats::kSummaryName, "variable count above 65535"});
        return -1;
    }
    if (CreateVariableTable(engine, file.variableCount) != 0) return -1;
    engine.variables.summaryValue = file.summaryValue;
    return 0;
}

int LoadScriptList(Engine& engine, std::span<const uint8_t> bytes) {
    formats::ScriptListFile file;
    if (Decode(engine, formats::kScriptListName, bytes, file, formats::ReadScriptList) != 0) return -1;
    // Script numbers are 16 bits wide in threads and labels.
    if (file.entries.size() > 0x10000) {
        ReportError(engine, kDamagedCompiledFile, ErrorLevel::Ends,
                    {formats::kScriptListName, "more than 65536 scripts"});
        return -1;
    }
    ScriptFiles& s = engine.scripts;
    // Both vectors are sized by the entry count. A number not listed keeps an empty name, and a
    // repeated number keeps the last name given.
    s.names.assign(file.entries.size(), std::string());
    s.loaded.assign(file.entries.size(), LoadedScript{});
    for (auto& entry : file.entries) {
        if (entry.number >= file.entries.size()) {
            ReportError(engine, 901030, ErrorLevel::Ends, {static_cast<int64_t>(entry.number)});
            return -1;
        }
        s.names[entry.number] = std::move(entry.name);
    }
    s.listLoaded = true;
    return 0;
}

int LoadVariables(Engine& engine, std::span<const uint8_t> bytes) {
    if (Decode(engine, formats::kVariableFileName, bytes, engine.scripts.variableFile, formats::ReadVariableFile) !=
        0)
        return -1;
    // The global declarations are decoded with script number 0.
    return DecodeVariableDeclarations(engine, true, 0) != 0 ? -1 : 0;
}

int LoadLabels(Engine& engine, std::span<const uint8_t> bytes) {
    formats::LabelTableFile file;
    if (Decode(engine, formats::kLabelTableName, bytes, file, formats::ReadLabelTable) != 0) return -1;
    engine.scripts.labels = std::move(file.labels);
    engine.scripts.bucketStarts = file.bucketStarts;
    // Bucket 0 always starts at label 0, whatever the file says.
    engine.scripts.bucketStarts[0] = 0;
    IndexLabels(engine.scripts);
    return 0;
}

const char* CompiledFileName(CompiledFile file) {
    switch (file) {
    case CompiledFile::ErrorMessages: return formats::kErrorMessagesName;
    case CompiledFile::CommandTable: return formats::kCommandTableName;
    case CompiledFile::Summary: return formats::kSummaryName;
    case CompiledFile::ScriptList: return formats::kScriptListName;
    case CompiledFile::Variables: return formats::kVariableFileName;
    case CompiledFile::Labels: return formats::kLabelTableName;
    }
    // Reached only with a value outside the enumeration, giving an empty name.
    return "";
}

// Bytes are read little-endian: 01 02 00 00 reads as 513.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void WriteU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The label a constant label argument names, or −1 when it depends on variables or does not exist yet.
int ConstantLabel(Engine& engine, const LoadedScript& script, const uint8_t* record) {
    // In an argument record, bytes 4–7 hold the length and bytes 8–11 the offset into argData.
    // Comparing by subtraction keeps offset + length from overflowing.
    const uint32_t length = ReadU32(record + 4), offset = ReadU32(record + 8);
    if (offset > script.argData.size() || length > script.argData.size() - offset) return -1;
    std::string text;
    EvalString(engine, script.argData.data() + offset, length, text);
    // A variable operation run while variables are disabled sets variableUsed, so a computed name
    // is left unresolved.
    if (engine.evaluator.variableUsed || engine.evaluator.failed) return -1;
    return FindLabel(engine, text);
}

// Pre-resolves the constant label names of GOTO and GOSUB in a freshly loaded script.
void ResolveLabelArguments(Engine& engine, LoadedScript& script) {
    std::vector<uint8_t>& code = script.code;
    const size_t size = code.size();
    size_t position = 0;
    while (position < size && size - position >= expr::kInstructionHeaderSize) {
        const uint8_t command = code[position];
        const uint32_t count = code[position + 1];
        // A message wait has a fixed size and no argument records.
        if (command == expr::kMessageWaitCommand) {
            position += expr::kMessageWaitSize;
            continue;
        }
        const size_t records = position + expr::kInstructionHeaderSize;
        // Records running off the code stop the walk; executing them reports the damage.
        if (size - records < expr::kArgumentRecordSize * count) break;
        if (command == expr::kGotoCommand && count > 0) {
            int label = ConstantLabel(engine, script, &code[records]);
            // The length field of the first record is overwritten with label + kResolvedLabelBase.
            if (label >= 0) WriteU32(&code[records + 4], static_cast<uint32_t>(label) + expr::kResolvedLabelBase);
        } else if (command == expr::kGosubCommand) {
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t* record = &code[records + expr::kArgumentRecordSize * i];
                // Only records whose first byte is 0 are resolved.
                if (record[0] != 0) continue;
                // Bytes 2–3 are zeroed first, so an unresolved record holds 0. A label that fits
                // is stored little-endian: label 300 becomes 0x2C, 0x01. Labels above 65535 leave
                // 0.
                record[2] = record[3] = 0;
                int label = ConstantLabel(engine, script, record);
                if (label >= 0 && label <= 0xFFFF) {
                    record[2] = static_cast<uint8_t>(label);
                    record[3] = static_cast<uint8_t>(label >> 8);
                }
            }
        }
        // Moves on to the next instruction's header.
        position = records + expr::kArgumentRecordSize * count;
    }
}

}  // namespace

int LoadCompiledFile(Engine& engine, CompiledFile file, std::span<const uint8_t> bytes) {
    // Running out of memory while decoding is reported as 100010 and gives −1.
    try {
        switch (file) {
        case CompiledFile::ErrorMessages: return LoadErrorMessages(engine, bytes);
        case CompiledFile::CommandTable: return LoadCommandTable(engine, bytes);
        case CompiledFile::Summary: return LoadSummary(engine, bytes);
        case CompiledFile::ScriptList: return LoadScriptList(engine, bytes);
        case CompiledFile::Variables: return LoadVariables(engine, bytes);
        case CompiledFile::Labels: return LoadLabels(engine, bytes);
        }
    } catch (const std::bad_alloc&) {
        ReportError(engine, 100010, ErrorLevel::Ends);
    }
    return -1;
}

int LoadScriptFiles(Engine& engine) {
    // A missing file is reported like a damaged one (the label table too): a start that ends without a word
    // helps nobody.
    for (CompiledFile file : {CompiledFile::ErrorMessages, CompiledFile::CommandTable, CompiledFile::Summary,
                              CompiledFile::ScriptList, CompiledFile::Variables, CompiledFile::Labels}) {
        FileInfo info;
        try {
            // A failed read stops the loading, and the files after it are not read.
            if (ReadWholeFile(engine, info, CompiledFileName(file), true) != 0) return -1;
        } catch (const std::bad_alloc&) {
            ReportError(engine, 100010, ErrorLevel::Ends);
            return -1;
        }
        if (LoadCompiledFile(engine, file, std::span<const uint8_t>(info.fileData.data(), info.fileSize)) != 0)
            return -1;
    }
    return 0;
}

int LoadScript(Engine& engine, uint32_t scriptNumber) {
    ScriptFiles& s = engine.scripts;
    // A number outside the list gives 0 with no report. A script already loaded gives 1 without
    // being read again.
    if (scriptNumber >= s.loaded.size()) return 0;
    if (s.loaded[scriptNumber].loaded) return 1;
    FileInfo info;
    if (ReadWholeFile(engine, info, formats::ScriptCodeName(scriptNumber), false) != 0) return 0;
    return LoadScriptCode(engine, scriptNumber, std::span<const uint8_t>(info.fileData.data(), info.fileSize));
}

int LoadScriptCode(Engine& engine, uint32_t scriptNumber, std::span<const uint8_t> bytes) {
    ScriptFiles& s = engine.scripts;
    if (scriptNumber >= s.loaded.size()) return 0;
    formats::ScriptCodeFile file;
    formats::FormatError error = formats::ReadScriptCode(bytes, s.key, file);
    if (error) {
        ReportError(engine, kDamagedCompiledFile, ErrorLevel::Ends, {formats::ScriptCodeName(scriptNumber), error.what});
        return 0;
    }
    LoadedScript& script = s.loaded[scriptNumber];
    script.code = std::move(file.code);
    script.argData = std::move(file.argData);
    script.loaded = true;
    // The previous setting is saved and restored, so the caller's mode survives the resolution.
    const bool wasDisabled = engine.evaluator.variablesDisabled;
    SetVariablesDisabled(engine, true);
    // This must come after code and argData are moved in, since ConstantLabel reads the record's
    // argData.
    ResolveLabelArguments(engine, script);
    SetVariablesDisabled(engine, wasDisabled);
    // A refused file-variable declaration is reported and leaves its variable as it was; the script runs.
    DecodeVariableDeclarations(engine, false, scriptNumber);
    return 1;
}

int FindLabel(const Engine& engine, std::string_view name) {
    // A name longer than the label limit is refused before any hashing.
    if (name.size() > formats::kLabelNameLimit) return -1;
    const uint32_t crc = Crc32(name);
    const auto& labels = engine.scripts.labels;
    const auto& byName = engine.scripts.labelsByName;
    // The first label from the bucket start to the end of the table (not only the bucket) with this CRC-32 and
    // name: among the labels of this name, which all have it, the first at or after the start.
    const size_t start = std::min<size_t>(engine.scripts.bucketStarts[crc >> 24], labels.size());
    const auto found = std::lower_bound(byName.begin(), byName.end(), name, [&](uint32_t label, std::string_view wanted) {
        CountWork(Work::LabelTable);
        const int order = labels[label].name.compare(wanted);
        // A label with the wanted name but a number below start sorts as smaller. lower_bound
        // therefore lands on the first such label at or after start. For example, with labels 3
        // and 40 named "X" and start 10, it returns 40.
        return order < 0 || (order == 0 && label < start);
    });
    // −1 when no label has the name, or when none with it is numbered at or after start.
    if (found == byName.end() || labels[*found].name != name) return -1;
    return static_cast<int>(*found);
}

int StartSystemThread(Engine& engine) {
    const int label = FindLabel(engine, "SYSTEM_START");
    EngineNode* system = FindChild(engine, &engine.threadRoot, "SYSTEM", 0);
    // A missing SYSTEM node gives −1 with no report of its own.
    if (!system) return -1;
    if (label < 0) {
        ReportError(engine, 108180, ErrorLevel::Ends, {"SYSTEM_START"});
        return -1;
    }
    const formats::LabelEntry& entry = engine.scripts.labels[label];
    ScriptThread* thread = system->As<ScriptThread>();
    thread->scriptNumber = entry.scriptNumber;
    if (LoadScript(engine, entry.scriptNumber) != 1) {
        // The load failure is reported only if no fatal error was reported already.
        if (!engine.errors.fatalReported)
            ReportError(engine, 104060, ErrorLevel::Ends, {formats::ScriptCodeName(entry.scriptNumber)});
        return -1;
    }
    const LoadedScript& script = engine.scripts.loaded[entry.scriptNumber];
    // The thread keeps raw pointers into the loaded record's vectors.
    thread->code = script.code.data();
    thread->codeSize = static_cast<uint32_t>(script.code.size());
    thread->argData = script.argData.data();
    thread->argSize = static_cast<uint32_t>(script.argData.size());
    thread->position = entry.position;
    // 0 when TakeLabelDepths accepts the label's depths, otherwise −1.
    return TakeLabelDepths(engine, thread->control, entry, ErrorLevel::Ends) ? 0 : -1;
}

}  // namespace kavrin
