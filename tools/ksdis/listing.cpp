// The listing of a title's compiled files that ksdis prints: every file in turn, read through TitleFiles, with
// what is damaged named in place.
#include "listing.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "expression_listing.h"
#include "formats/byte_reader.h"
#include "formats/config_file.h"
#include "formats/crc32.h"
#include "formats/expression_code.h"
#include "formats/script_formats.h"
#include "formats/system_variables.h"
#include "platform/platform.h"

namespace kavrin::ksdis {

namespace {

// State shared by the listing steps. ListCommands fills commands and haveCommands, ListScriptList
// fills scriptNames, ListLabels fills labelsAt and ListVariables fills variableTypes. ListScript
// reads the first three, so the order of calls in ListTitle matters. problems counts every Problem
// call and becomes ListTitle's result.
struct Listing {
    Listing(const TitleFiles& f, std::ostream& o) : files(f), out(o) {}
    const TitleFiles& files;
    std::ostream& out;
    formats::CommandTableFile commands;
    bool haveCommands = false;
    std::map<uint16_t, uint8_t> variableTypes;
    std::vector<std::string> scriptNames;
    std::map<std::pair<uint16_t, uint32_t>, std::vector<std::string>> labelsAt;  // (script, position) -> names
    int problems = 0;
};

std::string Utf8(std::string_view cp932) { return platform::ToUtf8(cp932, 932); }

// Writes the problem into the listing where it was found and counts it.
void Problem(Listing& l, const std::string& what) {
    l.out << "  !! " << what << "\n";
    ++l.problems;
}

// Reads a compiled file; a missing or damaged one is listed as a problem.
bool Load(Listing& l, const std::string& name, std::vector<uint8_t>& out) {
    std::string problem;
    if (l.files.Read(name, out, problem)) return true;
    Problem(l, problem);
    return false;
}

// Numbers below kFirstScriptVariable are system variables: named from the system table when found
// there, otherwise "sys.<n>". All others are "v<n>", so 300 gives "v300" when it is a script
// variable.
std::string VariableName(uint16_t number) {
    if (number < formats::kFirstScriptVariable) {
        if (const auto* s = formats::FindSystemVariable(number)) return "sys." + std::string(s->name);
        return "sys." + std::to_string(number);
    }
    return "v" + std::to_string(number);
}

// Type codes as the variable file stores them; any unknown code shows as "?".
const char* TypeName(uint8_t type) { return type == 1 ? "int" : type == 2 ? "real" : type == 3 ? "str" : "?"; }

// For example, {3, 4} gives "[3, 4]". An empty list gives "", so plain variables show no brackets.
std::string Dimensions(const std::vector<int32_t>& dims) {
    std::string s;
    for (size_t i = 0; i < dims.size(); ++i) s += (i ? ", " : "[") + std::to_string(dims[i]);
    return dims.empty() ? s : s + "]";
}

void ListCommands(Listing& l) {
    std::vector<uint8_t> bytes;
    l.out << "== ksc.kbn (command table)\n";
    if (!Load(l, formats::kCommandTableName, bytes)) return;
    // On a failed read, haveCommands stays false, and ListScript then names instructions
    // "command<n>".
    if (auto e = formats::ReadCommandTable(bytes, l.commands)) return Problem(l, e.what);
    l.haveCommands = true;
    const char* kinds[] = {"number", "text", "raw"};
    for (size_t c = 0; c < l.commands.commands.size(); ++c) {
        const auto& info = l.commands.commands[c];
        l.out << "  " << c << " " << Utf8(info.name) << "(";
        for (size_t a = 0; a < info.arguments.size(); ++a) {
            const auto& arg = info.arguments[a];
            l.out << (a ? ", " : "") << a << ":" << Utf8(arg.name) << " "
                      << (arg.kind < 3 ? kinds[arg.kind] : "kind" + std::to_string(arg.kind));
            if (arg.checkClass) l.out << " check" << int(arg.checkClass);
        }
        l.out << ")\n";
    }
    l.out << "  library error texts: " << l.commands.errorTexts.size() << "\n";
    for (size_t i = 0; i < l.commands.errorTexts.size(); ++i)
        l.out << "    " << i << " " << Utf8(l.commands.errorTexts[i]) << "\n";
    l.out << "  key table (key number -> virtual key):";
    int shown = 0;
    for (size_t i = 0; i < l.commands.keyTable.size(); ++i) {
        if (!l.commands.keyTable[i]) continue;
        // Writes eight non-zero entries per line; zero entries are skipped and not counted.
        if (shown++ % 8 == 0) l.out << "\n   ";
        char buffer[32];
        // Entry i is printed under key number i + 81.
        std::snprintf(buffer, sizeof buffer, " %zu:0x%02X", i + 81, l.commands.keyTable[i]);
        l.out << buffer;
    }
    l.out << "\n";
}

void ListSummary(Listing& l) {
    std::vector<uint8_t> bytes;
    l.out << "== kst.kbn (script summary)\n";
    if (!Load(l, formats::kSummaryName, bytes)) return;
    formats::ScriptSummaryFile f;
    if (auto e = formats::ReadScriptSummary(bytes, f)) return Problem(l, e.what);
    l.out << "  version " << f.version << ", variable count " << f.variableCount << ", value " << f.summaryValue << "\n";
}

void ListScriptList(Listing& l) {
    std::vector<uint8_t> bytes;
    l.out << "== kst_list.kbn (scripts)\n";
    if (!Load(l, formats::kScriptListName, bytes)) return;
    formats::ScriptListFile f;
    if (auto e = formats::ReadScriptList(bytes, f)) return Problem(l, e.what);
    for (const auto& entry : f.entries) {
        l.out << "  " << entry.number << " " << Utf8(entry.name) << "\n";
        // Numbers from 0x10000 up are listed but not kept. The kept numbers size scriptNames to
        // the highest one plus one. ListTitle lists a script for every index below that size,
        // including gaps with empty names.
        if (entry.number < 0x10000) {
            if (l.scriptNames.size() <= entry.number) l.scriptNames.resize(entry.number + 1);
            l.scriptNames[entry.number] = entry.name;
        }
    }
}

void ListLabels(Listing& l) {
    std::vector<uint8_t> bytes;
    l.out << "== ksl.kbn (labels)\n";
    if (!Load(l, formats::kLabelTableName, bytes)) return;
    formats::LabelTableFile f;
    if (auto e = formats::ReadLabelTable(bytes, f)) return Problem(l, e.what);
    for (size_t i = 0; i < f.labels.size(); ++i) {
        const auto& label = f.labels[i];
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08X", label.crc);
        l.out << "  " << i << " *" << Utf8(label.name) << "  script " << label.scriptNumber << " position "
                  << label.position << " block " << int(label.blockDepth) << " loop " << int(label.loopDepth)
                  << " crc " << crc << "\n";
        // A mismatch is reported, but the label is still kept for the script listing.
        if (label.crc != Crc32(label.name)) Problem(l, "CRC-32 does not match the name");
        // Keyed by script and code position, so ListScript can print each label name just before
        // the instruction at that position.
        l.labelsAt[{label.scriptNumber, label.position}].push_back(label.name);
    }
    // Compares each of the 256 bucket starts with the top byte of the CRC of the label it points
    // at. A higher top byte is accepted. A lower one is reported for every bucket except 0. Starts
    // at or past the end of the labels are not checked.
    for (size_t h = 0; h < 256; ++h) {
        uint32_t start = f.bucketStarts[h];
        if (start < f.labels.size() && (f.labels[start].crc >> 24) > h) continue;
        if (start < f.labels.size() && (f.labels[start].crc >> 24) != h && h != 0)
            Problem(l, "bucket start " + std::to_string(h) + " points into another bucket");
    }
}

void ListVariables(Listing& l) {
    std::vector<uint8_t> bytes;
    l.out << "== ksv.kbn (variables)\n";
    if (!Load(l, formats::kVariableFileName, bytes)) return;
    formats::VariableFile f;
    if (auto e = formats::ReadVariableFile(bytes, f)) return Problem(l, e.what);
    size_t system = 0;
    for (const auto& d : f.entries) {
        // Types are recorded for system variables too, but those are only counted, not listed.
        l.variableTypes[d.number] = d.type;
        if (d.number < formats::kFirstScriptVariable) {
            ++system;
            continue;
        }
        // Scope code 1 is written as global and 2 as file; any other code shows as "scope?".
        l.out << "  " << VariableName(d.number) << " " << (d.scope == 1 ? "global" : d.scope == 2 ? "file" : "scope?");
        if (d.scope == 2) l.out << " of script " << d.scriptNumber;
        l.out << " " << TypeName(d.type) << Dimensions(d.dimensions) << " = ";
        if (d.type == 1) l.out << d.integerValue;
        else if (d.type == 2) l.out << d.realValue;
        else {
            std::vector<uint8_t> code(d.textCode.begin(), d.textCode.end());
            l.out << ksdis::ListExpression(code, VariableName);
        }
        l.out << "\n";
    }
    l.out << "  system variables declared: " << system << "\n";
}

void ListScript(Listing& l, uint32_t number) {
    std::vector<uint8_t> bytes;
    std::string fileName = formats::ScriptCodeName(number);
    // Shows the name after its first backslash, so "ksbin\\x.kbn" shows as "x.kbn". A name with no
    // backslash gives npos + 1, which is 0, and shows whole.
    l.out << "== " << fileName.substr(fileName.find('\\') + 1);
    if (number < l.scriptNames.size()) l.out << " (" << Utf8(l.scriptNames[number]) << ")";
    l.out << "\n";
    if (!Load(l, fileName, bytes)) return;
    formats::ScriptCodeFile f;
    if (auto e = formats::ReadScriptCode(bytes, MakeScriptKey(), f)) return Problem(l, e.what);
    l.out << "  code " << f.code.size() << " bytes, arguments " << f.argData.size() << " bytes\n";
    // Each instruction is a command byte, an argument count byte, a 32-bit source line, then count
    // argument records of fixed size.
    ByteReader r(f.code.data(), f.code.size());
    while (r.Remaining() > 0) {
        uint32_t position = static_cast<uint32_t>(r.Position());
        // The number is narrowed to 16 bits to match the keys of labelsAt.
        auto labels = l.labelsAt.find({static_cast<uint16_t>(number), position});
        if (labels != l.labelsAt.end())
            for (const auto& name : labels->second) l.out << "*" << Utf8(name) << "\n";
        uint8_t command = r.U8();
        uint8_t count = r.U8();
        uint32_t line = r.U32();
        if (!r.Ok()) return Problem(l, "instruction cut short at " + std::to_string(position));
        // Takes the name from the command table only when it was loaded and the command number is
        // inside it.
        const formats::CommandInfo* info =
            l.haveCommands && command < l.commands.commands.size() ? &l.commands.commands[command] : nullptr;
        char head[64];
        std::snprintf(head, sizeof head, "  %06u  line %-5u ", position, line);
        l.out << head << (info ? Utf8(info->name) : "command" + std::to_string(command));
        // This instruction carries one 32-bit operand in place of argument records, and its count
        // byte is ignored.
        if (command == expr::kMessageWaitCommand) {
            l.out << " operand " << r.U32() << "\n";
            if (!r.Ok()) return Problem(l, "MESSAGEWAIT cut short");
            continue;
        }
        for (int a = 0; a < count; ++a) {
            auto recordBytes = r.View(expr::kArgumentRecordSize);
            if (!r.Ok()) return Problem(l, "argument records cut short");
            expr::ArgumentRecord record = expr::DecodeArgumentRecord(recordBytes);
            std::string argName = info && record.id < info->arguments.size() ? Utf8(info->arguments[record.id].name)
                                                                             : "arg" + std::to_string(record.id);
            // Operator codes 0 to 8 map to these assignment forms; any other code is written as
            // "?=".
            static const char* const ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
            l.out << " " << argName << (record.operatorCode < 9 ? ops[record.operatorCode] : "?=");
            // Arguments of command 84 are printed as quoted text rather than decoded as
            // expressions.
            bool isMessage = command == 84;
            // Block commands keep code positions in the length field of these records.
            bool isPosition = ((command == 26 || command == 7) && (record.id == 1 || record.id == 2)) ||
                              (command == 37 && record.id == 1);
            if (isPosition) {
                l.out << "<position " << record.length << ">";
                continue;
            }
            // The sum is taken in 64 bits, so a large offset cannot wrap past the bounds check. A
            // record whose bytes would pass the end of argData is shown by its length, like a
            // position.
            uint64_t end = uint64_t(record.offset) + record.length;
            if (end > f.argData.size()) {
                l.out << "<position " << record.length << ">";
                continue;
            }
            std::span<const uint8_t> code(f.argData.data() + record.offset, record.length);
            if (isMessage) {
                l.out << "\"" << Utf8(std::string_view(reinterpret_cast<const char*>(code.data()), code.size())) << "\"";
            } else {
                l.out << ksdis::ListExpression(code, VariableName);
            }
            // Value type 1 is left unmarked; any other type is appended as "{t<n>}".
            if (record.valueType != 1) l.out << "{t" << int(record.valueType) << "}";
        }
        l.out << "\n";
    }
}

void ListErrors(Listing& l) {
    std::vector<uint8_t> bytes;
    l.out << "== kse.kbn (error messages)\n";
    if (!Load(l, formats::kErrorMessagesName, bytes)) return;
    formats::ErrorMessagesFile f;
    if (auto e = formats::ReadErrorMessages(bytes, f)) return Problem(l, e.what);
    for (const auto& entry : f.entries) {
        std::string text = Utf8(entry.format);
        // Newlines become spaces, so each message stays on one line of the listing.
        for (char& c : text)
            if (c == '\n') c = ' ';
        l.out << "  " << entry.number << " " << text << "\n";
    }
}

void ListConfig(Listing& l) {
    std::vector<uint8_t> bytes;
    l.out << "== kscfg.kbn (configuration)\n";
    if (!Load(l, "ksbin\\kscfg.kbn", bytes)) return;
    ConfigFile c;
    // Every failure of ReadConfigFile is reported as "too short".
    if (!ReadConfigFile(bytes.data(), bytes.size(), c)) return Problem(l, "too short");
    l.out << "  window " << c.windowWidth << " x " << c.windowHeight << (c.framed ? " framed" : " popup")
              << (c.resizable ? " resizable" : "") << "\n  title \"" << Utf8(c.title) << "\"\n  pictures";
    for (uint8_t b : c.pictureOrder) l.out << " " << int(b);
    l.out << "\n  sounds";
    for (uint8_t b : c.soundOrder) l.out << " " << int(b);
    l.out << "\n  frame thread " << c.frameThread << ", debug " << c.debugBuild << ", sound " << c.sound << "\n";
}

}  // namespace

// Runs the steps in the order that their shared state needs: commands, script names and labels
// come before the scripts that use them. Returns the problem count, which main turns into exit
// status 1 when it is not zero.
int ListTitle(const TitleFiles& files, std::ostream& out) {
    Listing l(files, out);
    l.out << "== compiled files from " << l.files.Sources() << "\n";
    ListConfig(l);
    ListCommands(l);
    ListSummary(l);
    ListScriptList(l);
    ListLabels(l);
    ListVariables(l);
    // If the script list failed to load, scriptNames is empty and no script is listed.
    for (uint32_t n = 0; n < l.scriptNames.size(); ++n) ListScript(l, n);
    ListErrors(l);
    return l.problems;
}

}  // namespace kavrin::ksdis
