// What kscom writes, read back through the shared format readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>

#include "compile_helpers.h"
#include "formats/byte_reader.h"
#include "formats/config_file.h"
#include "formats/crc32.h"
#include "formats/expression_code.h"
#include "formats/pack_format.h"
#include "formats/script_formats.h"
#include "platform/platform.h"

namespace kavrin::test {
namespace {

// Views the string's bytes as unsigned without copying, since the format readers and PackReader
// take spans.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// One decoded instruction: MESSAGEWAIT fills only `operand`, and every other command fills
// `records` with `expressions` in step, one entry each.
struct Instruction {
    uint8_t command = 0;
    uint32_t line = 0;
    std::vector<expr::ArgumentRecord> records;
    std::vector<std::string> expressions;  // argument-area bytes of each record
    uint32_t operand = 0;                  // MESSAGEWAIT
};

// Reads script `script`'s code file (0 gives kst00000.kbn, and c.files.at throws if kscom wrote
// none) and walks its code. Each instruction is a command byte, a record count byte and a 32-bit
// source line, 6 bytes, followed by either a 32-bit operand for MESSAGEWAIT or `count` 12-byte
// argument records whose bytes are cut from the argument area by offset and length.
std::vector<Instruction> Decode(const Compiled& c, int script = 0) {
    char name[32];
    std::snprintf(name, sizeof name, "kst%05d.kbn", script);
    formats::ScriptCodeFile file;
    // Every format reader in this file is expected to return false on a file it has read.
    EXPECT_FALSE(formats::ReadScriptCode(Bytes(c.files.at(name)), MakeScriptKey(), file));
    std::vector<Instruction> out;
    ByteReader r(file.code.data(), file.code.size());
    while (r.Remaining()) {
        Instruction in;
        in.command = r.U8();
        uint8_t count = r.U8();
        in.line = r.U32();
        // MESSAGEWAIT's count byte is read past, and only its operand follows.
        if (in.command == expr::kMessageWaitCommand) {
            in.operand = r.U32();
        } else {
            for (int i = 0; i < count; ++i) {
                auto record = expr::DecodeArgumentRecord(r.View(12));
                in.records.push_back(record);
                // Block commands keep a code position in the length field: no expression to show then.
                bool inside = record.offset <= file.argData.size() && record.length <= file.argData.size() - record.offset;
                in.expressions.emplace_back(
                    inside ? std::string(reinterpret_cast<const char*>(file.argData.data()) + record.offset, record.length)
                           : std::string());
            }
        }
        // The reader must still report Ok once this instruction's fields are read.
        EXPECT_TRUE(r.Ok());
        out.push_back(in);
    }
    return out;
}

TEST(KscomOutput, AssignmentsCarryTheirAssignOp) {
    Compiled c = CompileOne("assign", "int a\n"
                                      "a = 1\na += 1\na -= 1\na *= 1\na /= 1\na %= 1\na &= 1\na |= 1\na ^= 1\n");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    auto code = Decode(c);
    ASSERT_EQ(code.size(), 9u);
    for (int op = 0; op < 9; ++op) {
        SCOPED_TRACE(op);
        EXPECT_EQ(code[op].command, 35);
        EXPECT_EQ(code[op].line, static_cast<uint32_t>(op + 2));
        ASSERT_EQ(code[op].records.size(), 2u);
        EXPECT_EQ(code[op].records[0].operatorCode, op);
        // Only the first three bytes of the target are pinned: the builder's leading byte for
        // variable 1000, the first one declared, and two fixed bytes. The rest is copied from the
        // output itself.
        EXPECT_EQ(code[op].expressions[0], expr::ExpressionBuilder().Variable(1000, 0).Bytes().substr(0, 1) +
                                               std::string("\x03\x00", 2) + code[op].expressions[0].substr(3));
        EXPECT_EQ(code[op].expressions[1], expr::IntegerCode(1));
    }
}

// The declarations give i the number 1000, r 1001, s 1002 and the array a 1003, and each record's
// type follows both the target and the operands.
TEST(KscomOutput, ArithmeticFollowsTheValues) {
    Compiled c = CompileOne("modes", "int i\nreal r\nstr s\nint a[4]\n"
                                     "i = 7 / 2\ni = 2.9\nr = 1 / 3\ns = \"x\" + #i\ns = str(r)\ni = a[1.9]\n");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    auto code = Decode(c);
    ASSERT_EQ(code.size(), 6u);
    // Both operands are integers, so 7 / 2 is typed integer.
    EXPECT_EQ(code[0].records[1].valueType, expr::kArgInteger);
    EXPECT_EQ(code[1].records[1].valueType, expr::kArgReal);    // truncated by the engine
    EXPECT_EQ(code[2].records[1].valueType, expr::kArgReal);    // a real target divides in reals
    EXPECT_EQ(code[3].records[1].valueType, expr::kArgIntegerAlt);
    EXPECT_EQ(code[4].records[1].valueType, expr::kArgRealText);
    EXPECT_EQ(code[5].records[1].valueType, expr::kArgInteger);  // an index runs in integers
    // 7 / 2: two pushes and the operation.
    EXPECT_EQ(code[0].expressions[1], expr::ExpressionBuilder().Integer(7).Integer(2).Op('/').Bytes());
    // The index 1.9 stays a real push inside the indexed read, though the record is typed integer.
    EXPECT_EQ(code[5].expressions[1],
              expr::ExpressionBuilder().Indexed(1003).Real(1.9).CloseIndex().Bytes());
}

// 08 is read as decimal 8, not octal; 0xFFFFFFFFFFFFFFFF wraps to -1 in 64 bits; .5e1 is the real
// 5.0 even for an int array element.
TEST(KscomOutput, NumberLiterals) {
    Compiled c = CompileOne("numbers", "int a[5]\na[0] = 08\na[1] = 0x10\na[2] = 0xFFFFFFFFFFFFFFFF\n"
                                       "a[3] = -9223372036854775807 - 1\na[4] = .5e1\n");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    auto code = Decode(c);
    ASSERT_EQ(code.size(), 5u);
    EXPECT_EQ(code[0].expressions[1], expr::IntegerCode(8));
    EXPECT_EQ(code[1].expressions[1], expr::IntegerCode(16));
    EXPECT_EQ(code[2].expressions[1], expr::IntegerCode(-1));
    // 9223372036854775808 does not fit an int64, so the minimum is written as a subtraction, and
    // it stays unfolded: two pushes and '-'.
    EXPECT_EQ(code[3].expressions[1],
              expr::ExpressionBuilder().Integer(-9223372036854775807).Integer(1).Op('-').Bytes());
    EXPECT_EQ(code[4].expressions[1], expr::RealCode(5.0));
}

// A real read with # gives the integer-alt type both in an assignment and in a message line's
// value. 79 is the instruction that carries a message line's {value}, as the message line test
// shows with variable 1000.
TEST(KscomOutput, TextReadsOfRealsStayInIntegerArithmetic) {
    Compiled c = CompileOne("hashreal", "real r = 0.5\nstr s\ns = \"r=\" + #r\n> {#r}{r *r}\n");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    auto code = Decode(c);
    ASSERT_GE(code.size(), 3u);
    EXPECT_EQ(code[0].records[1].valueType, expr::kArgIntegerAlt);
    EXPECT_EQ(code[1].command, 79);
    EXPECT_EQ(code[1].records[0].valueType, expr::kArgIntegerAlt);
}

// Each argument becomes a record with its id in LAYER's argument list and its operator, where = is
// 0, += 1 and -= 2, the same codes as in assignments. The label line makes no instruction, so
// there are four.
TEST(KscomOutput, CommandArgumentsByIdWithOperatorCodes) {
    Compiled c = CompileOne("command", "*SYSTEM_START\nLAYER name=\"bg\" no=1 x+=10 y-=2 file=\"bg01\"\n"
                                       "FILE path=\"old\" delete\nGOTO *SYSTEM_START\nGOTO \"SYSTEM\" + \"_START\"\n");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    auto code = Decode(c);
    ASSERT_EQ(code.size(), 4u);
    EXPECT_EQ(code[0].command, 0);
    ASSERT_EQ(code[0].records.size(), 5u);
    const uint8_t ids[] = {0, 1, 4, 5, 9};
    const uint8_t ops[] = {0, 0, 1, 2, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(code[0].records[i].id, ids[i]);
        EXPECT_EQ(code[0].records[i].operatorCode, ops[i]);
    }
    EXPECT_EQ(code[0].records[0].valueType, expr::kArgIntegerAlt);
    EXPECT_EQ(code[0].expressions[0], expr::TextCode("bg"));
    EXPECT_EQ(code[1].command, 11);
    EXPECT_EQ(code[1].records[1].id, 4);  // a bare argument name is given with the value 1
    EXPECT_EQ(code[1].expressions[1], expr::IntegerCode(1));
    // GOTO (24) with a label passes the label's name as text, without its '*'. A text expression
    // is passed unfolded, as two pushes and '+'.
    EXPECT_EQ(code[2].command, 24);
    EXPECT_EQ(code[2].expressions[0], expr::TextCode("SYSTEM_START"));
    EXPECT_EQ(code[3].expressions[0],
              expr::ExpressionBuilder().Text("SYSTEM").Text("_START").Op('+').Bytes());
}

// The label *deep makes no instruction. ELSEIF and ELSE each become two instructions, 27 then 7,
// and LOOP is 37.
TEST(KscomOutput, BlocksBecomeBlockCommandsWithPositions) {
    Compiled c = CompileOne("blocks", "int a\n*SYSTEM_START\n"
                                      "IF a > 1\na = 1\nELSEIF a == 1\na = 2\nELSE\na = 3\nEND\n"
                                      "LOOP 3\nIF a\n*deep\nLOOPBREAK\nBREAK\nEND\nLOOPEND\n");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    auto code = Decode(c);
    std::vector<uint32_t> at;  // code position of each instruction
    uint32_t p = 0;
    for (const auto& in : code) {
        at.push_back(p);
        // Mirrors Decode's sizes, so an IF with three records takes 6 + 36 = 42 bytes. Jump
        // targets are such byte positions, kept in a record's length field.
        p += 6 + 12 * static_cast<uint32_t>(in.records.size()) + (in.command == 56 ? 4 : 0);
    }
    const uint8_t commands[] = {26, 35, 27, 7, 35, 27, 7, 35, 30, 37, 26, 38, 28, 30, 40};
    ASSERT_EQ(code.size(), std::size(commands));
    for (size_t i = 0; i < code.size(); ++i) EXPECT_EQ(code[i].command, commands[i]) << i;
    // IF: false jumps to the ELSEIF's ELSE; both branches end at END.
    EXPECT_EQ(code[0].records[1].length, at[3]);
    EXPECT_EQ(code[0].records[2].length, at[8]);
    // The ELSEIF's 7 carries its condition and two targets; the plain ELSE's 7 carries none.
    EXPECT_EQ(code[3].records.size(), 3u);
    EXPECT_EQ(code[3].records[1].length, at[6]);  // to the plain ELSE
    EXPECT_EQ(code[3].records[2].length, at[8]);
    EXPECT_TRUE(code[6].records.empty());
    // LOOP ends at LOOPEND; the inner IF has no else branch.
    EXPECT_EQ(code[9].records[1].length, at[14]);
    // With no else branch, the IF's false target is 0 and only its end target, the END at
    // instruction 13, is set.
    EXPECT_EQ(code[10].records[1].length, 0u);
    EXPECT_EQ(code[10].records[2].length, at[13]);
    // LOOPBREAK, instruction 11, has the integer 1 as its first argument.
    EXPECT_EQ(code[11].expressions[0], expr::IntegerCode(1));

    // In ksl.kbn, *deep points at the instruction after it and records depth 1 for both blocks and
    // loops.
    formats::LabelTableFile labels;
    ASSERT_FALSE(formats::ReadLabelTable(Bytes(c.files["ksl.kbn"]), labels));
    for (const auto& label : labels.labels) {
        if (label.name != "deep") continue;
        EXPECT_EQ(label.position, at[11]);
        EXPECT_EQ(label.blockDepth, 1);
        EXPECT_EQ(label.loopDepth, 1);
    }
}

// GOSUB (25) has the label as record 0. Each value then goes to the id for its slot k and type: k
// for an integer, 8 + k for a real, 16 + k for a text. So 7 → 1, 0.5 → 10, "t" → 19 and 2 * 3 → 4.
// RETURN uses the same ids one lower (0, 9, 18), and a bare RETURN has no records.
TEST(KscomOutput, CallsPassValuesBySlotAndType) {
    Compiled c = CompileOne("calls", "*f\nGOSUB *f(7, 0.5, \"t\", 2 * 3)\nRETURN(1, 2.5, \"x\")\nRETURN\n");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    auto code = Decode(c);
    ASSERT_EQ(code.size(), 3u);
    EXPECT_EQ(code[0].command, 25);
    std::vector<int> ids;
    for (const auto& r : code[0].records) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 10, 19, 4}));  // label, i1, r2, s3, i4
    EXPECT_EQ(code[0].records[2].valueType, expr::kArgReal);
    ids.clear();
    for (const auto& r : code[1].records) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<int>{0, 9, 18}));  // i1, r2, s3
    EXPECT_TRUE(code[2].records.empty());
}

TEST(KscomOutput, ArrayCreationAndLanguageCommands) {
    Compiled c = CompileOne("arrays", "int board\nreal w\nstr s\nint n\n"
                                      "INT var=board[3][4] value=1 + 1\nFLT var=w[2] value=1 / 4\nSTR var=s value=\"x\"\n"
                                      "THREADSTART name=\"anim\" no=2 order+=10\nSTRING src=s dest=n convert\n"
                                      "MATH var=n crc text=\"123456789\"\n");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    auto code = Decode(c);
    const uint8_t commands[] = {32, 16, 68, 70, 77, 42};
    ASSERT_EQ(code.size(), std::size(commands));
    for (size_t i = 0; i < code.size(); ++i) {
        EXPECT_EQ(code[i].command, commands[i]) << i;
        ASSERT_GE(code[i].records.size(), 2u) << i;
    }
    // The target is the indexed variable; its indices are the new sizes.
    EXPECT_EQ(code[0].expressions[0], expr::ExpressionBuilder().Indexed(1000).Integer(3).Integer(4).CloseIndex().Bytes());
    EXPECT_EQ(code[0].records[1].valueType, expr::kArgInteger);
    EXPECT_EQ(code[1].records[1].valueType, expr::kArgReal);  // FLT fills in real arithmetic: 0.25
    EXPECT_EQ(code[2].records[1].valueType, expr::kArgIntegerAlt);
    // THREADSTART's order+= is record 2, id 4, operator 1 (+=). STRING's bare convert is id 6.
    // MATH's bare crc is id 21, after var as id 0.
    EXPECT_EQ(code[3].records[2].id, 4);
    EXPECT_EQ(code[3].records[2].operatorCode, 1);
    EXPECT_EQ(code[4].records[2].id, 6);
    EXPECT_EQ(code[5].records[1].id, 21);
    EXPECT_EQ(code[5].records[0].id, 0);
}

TEST(KscomOutput, MessageLinesQueueTextValuesAndWait) {
    // UTF-8 source; the compiled text is code page 932 here.
    Compiled c = CompileOne("message", "int n = 4\n\xE3\x80\x8C\xE3\x81\x82\xE3\x80\x8D ; comment\n> n={n}{{!}}\n", 932);
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    auto code = Decode(c);
    // The quoted line gives its text and a wait, and the '>' line gives text, value, text and a
    // wait. The ';' comment and the declaration make nothing.
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(code[0].command, 84);
    EXPECT_EQ(code[0].expressions[0], "\x81\x75\x82\xA0\x81\x76");
    EXPECT_EQ(code[1].command, 56);
    EXPECT_EQ(code[1].operand, 1u);
    // The '>' line is cut at each {value}: "n=" before it, then variable 1000 as a value
    // instruction, then {{!}} as the literal text {!}.
    EXPECT_EQ(code[2].expressions[0], "n=");
    EXPECT_EQ(code[3].command, 79);
    EXPECT_EQ(code[3].expressions[0], expr::ExpressionBuilder().Variable(1000).Bytes());
    EXPECT_EQ(code[4].expressions[0], "{!}");
    // This line's wait has operand 2, where the quoted line's has 1.
    EXPECT_EQ(code[5].operand, 2u);
}

TEST(KscomOutput, Cp932SourceGivesTheSameFilesAsUtf8) {
    std::string utf8 = "str s = \"\xE8\xA1\xA8\"\n*SYSTEM_START\n> \xE8\xA1\xA8\\\n";
    Compiled a = CompileOne("utf8", utf8, 932);
    Compiled b = CompileOne("cp932", platform::FromUtf8(utf8, 932), 932);
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    ASSERT_EQ(b.run.status, 0) << b.run.err;
    // Equal maps would also hold with both empty, so the script file's size is checked after.
    EXPECT_EQ(a.files, b.files);
    // 表 is 0x95 0x5C: its second byte is not an escape.
    EXPECT_NE(a.files["kst00000.kbn"].size(), 0u);
}

TEST(KscomOutput, MessageLinesInCodePage936) {
    // The default code page: 「あ」 is A1 B8, A4 A2, A1 B9 and still opens a message line.
    Compiled c = CompileOne("message936", "\xE3\x80\x8C\xE3\x81\x82\xE3\x80\x8D ; comment\n");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    auto code = Decode(c);
    ASSERT_EQ(code.size(), 2u);
    EXPECT_EQ(code[0].command, 84);
    EXPECT_EQ(code[0].expressions[0], "\xA1\xB8\xA4\xA2\xA1\xB9");
    EXPECT_EQ(code[1].command, 56);
}

TEST(KscomOutput, VariablesLabelsSummaryAndConfiguration) {
    Compiled c = CompileSources(
        "tables", {{"a.ks", "#title \"Demo\"\n#window 800 600 popup resizable\n#pictures png jpg\n#sounds ogg\n"
                            "#debug 1\n#summary 77\nint g = -5\nreal r[2, 3] = 0.25\nstr t = \"a\" + \"b\"\n"
                            "*SYSTEM_START\nGOTO *second\n"},
                   {"b.ks", "local int visits = 3\n\n*second\nvisits += 1\n*third\n"}});
    ASSERT_EQ(c.run.status, 0) << c.run.err;

    formats::ScriptSummaryFile summary;
    ASSERT_FALSE(formats::ReadScriptSummary(Bytes(c.files["kst.kbn"]), summary));
    EXPECT_EQ(summary.version, 287u);
    EXPECT_EQ(summary.variableCount, 1003u);  // table of 1004 entries: 0..1003
    EXPECT_EQ(summary.summaryValue, 77u);

    formats::ScriptListFile list;
    ASSERT_FALSE(formats::ReadScriptList(Bytes(c.files["kst_list.kbn"]), list));
    ASSERT_EQ(list.entries.size(), 2u);
    // b.ks is script 1, and its label and local variable carry that number below.
    EXPECT_EQ(list.entries[1].number, 1u);
    EXPECT_EQ(list.entries[1].name, "b.ks");

    formats::LabelTableFile labels;
    ASSERT_FALSE(formats::ReadLabelTable(Bytes(c.files["ksl.kbn"]), labels));
    // Three labels: SYSTEM_START, second and third.
    ASSERT_EQ(labels.labels.size(), 3u);
    for (const auto& label : labels.labels) {
        EXPECT_EQ(label.crc, Crc32(label.name));
        // Labels are bucketed by the top byte of their CRC, and each must sit at or after its
        // bucket's start index.
        EXPECT_LE(labels.bucketStarts[label.crc >> 24], static_cast<uint32_t>(&label - labels.labels.data()));
        if (label.name == "second") {
            EXPECT_EQ(label.scriptNumber, 1);
            // The local declaration makes no instruction, so second is at b.ks's first one.
            EXPECT_EQ(label.position, 0u);
        }
        if (label.name == "third") {
            EXPECT_EQ(label.position, 30u);  // after one LET (6 + 2 × 12)
        }
    }

    formats::VariableFile variables;
    ASSERT_FALSE(formats::ReadVariableFile(Bytes(c.files["ksv.kbn"]), variables));
    std::map<int, formats::VariableDeclaration> byNumber;
    for (const auto& d : variables.entries) byNumber[d.number] = d;
    // User variables are numbered from 1000 in declaration order: g, r, t, then b.ks's local
    // visits. Their initial values sit in the variable file, a text value kept as unfolded
    // expression code.
    EXPECT_EQ(byNumber[1000].integerValue, -5);
    EXPECT_EQ(byNumber[1001].type, 2);
    EXPECT_EQ(byNumber[1001].dimensions, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(byNumber[1001].realValue, 0.25);
    EXPECT_EQ(byNumber[1002].textCode, expr::ExpressionBuilder().Text("a").Text("b").Op('+').Bytes());
    EXPECT_EQ(byNumber[1003].scope, 2);
    EXPECT_EQ(byNumber[1003].scriptNumber, 1);
    EXPECT_EQ(byNumber[1003].integerValue, 3);
    // The system variables come from the catalogue, so index bounds are checked.
    EXPECT_EQ(byNumber[63].type, 3);
    EXPECT_EQ(byNumber[63].dimensions, (std::vector<int32_t>{256}));
    EXPECT_EQ(byNumber[0].dimensions, (std::vector<int32_t>{16}));

    ConfigFile config;
    ASSERT_TRUE(ReadConfigFile(reinterpret_cast<const uint8_t*>(c.files["kscfg.kbn"].data()),
                               c.files["kscfg.kbn"].size(), config));
    // popup gives framed 0. The two picture formats named fill the first two places of the picture
    // order, with the third left 0, and ogg fills the first sound place.
    EXPECT_EQ(config.title, "Demo");
    EXPECT_EQ(config.windowWidth, 800);
    EXPECT_EQ(config.framed, 0u);
    EXPECT_EQ(config.resizable, 1u);
    EXPECT_EQ(config.pictureOrder[0], 2);
    EXPECT_EQ(config.pictureOrder[1], 3);
    EXPECT_EQ(config.pictureOrder[2], 0);
    EXPECT_EQ(config.soundOrder[0], 2);
    EXPECT_EQ(config.debugBuild, 1u);

    formats::ErrorMessagesFile errors;
    ASSERT_FALSE(formats::ReadErrorMessages(Bytes(c.files["kse.kbn"]), errors));
    // The error table stays within 256 entries and holds message 108180 as a format with %s.
    EXPECT_LE(errors.entries.size(), 256u);
    bool has108180 = false;
    for (const auto& e : errors.entries) has108180 |= e.number == 108180 && e.format.find("%s") != std::string::npos;
    EXPECT_TRUE(has108180);
}

// Even a title of one label gets the full table: 91 commands with their arguments' names, kinds
// and check classes, plus the error texts and the key table.
TEST(KscomOutput, CommandTableHasEverySlot) {
    Compiled c = CompileOne("table", "*SYSTEM_START\n");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    formats::CommandTableFile table;
    ASSERT_FALSE(formats::ReadCommandTable(Bytes(c.files["ksc.kbn"]), table));
    ASSERT_EQ(table.commands.size(), 91u);
    const std::pair<int, const char*> names[] = {{0, "LAYER"},  {24, "GOTO"},      {25, "GOSUB"}, {26, "IF"},
                                                 {35, "LET"},   {56, "MESSAGEWAIT"}, {61, "SAVE"}, {65, "SOUND"},
                                                 {80, "WAIT"},  {84, "MESSAGE"}};
    for (auto [number, name] : names) EXPECT_EQ(table.commands[number].name, name);
    EXPECT_EQ(table.commands[0].arguments[9].name, "file");
    EXPECT_EQ(table.commands[0].arguments[9].kind, 1);
    EXPECT_EQ(table.commands[3].arguments[24].name, "var");
    EXPECT_EQ(table.commands[10].arguments[12].checkClass, 12);
    EXPECT_EQ(table.commands[25].arguments[9].kind, 2);   // real parameters are raw
    EXPECT_EQ(table.commands[65].arguments[10].checkClass, 11);  // volume 0..256
    EXPECT_EQ(table.errorTexts[2], "No such file or directory");
    EXPECT_EQ(table.keyTable[0], 0x25);  // key number 81: cursor left
}

// The pack names entries with backslashes under ksbin. All eight compiled files must be in it, and
// entry 0 must read back.
TEST(KscomOutput, PackHoldsTheCompiledFiles) {
    std::string source = MakeTempDir("kscom_pack_src");
    WriteFile(source + "/main.ks", "*SYSTEM_START\n");
    std::string pack = BinaryDir() + "/test-tmp/kscom_pack.kpf";
    ASSERT_EQ(RunProgram("kscom", {"--pack", pack, source}).status, 0);
    std::string bytes = ReadFile(pack);
    PackReader reader;
    ASSERT_TRUE(reader.Open(Bytes(bytes)));
    std::vector<std::string> names;
    for (const auto& e : reader.Entries()) names.push_back(e.name);
    for (const char* name : {"ksbin\\ksc.kbn", "ksbin\\kst.kbn", "ksbin\\kst_list.kbn", "ksbin\\kst00000.kbn",
                             "ksbin\\ksl.kbn", "ksbin\\ksv.kbn", "ksbin\\kse.kbn", "ksbin\\kscfg.kbn"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    std::vector<uint8_t> out;
    EXPECT_EQ(reader.Read(0, out), EntryResult::Ok);
}

// The folders named for the output are made, for a pack as for loose files.
TEST(KscomOutput, OutputFoldersAreMade) {
    std::string source = MakeTempDir("kscom_folders_src");
    WriteFile(source + "/main.ks", "*SYSTEM_START\n");
    std::string out = MakeTempDir("kscom_folders_out");
    ProgramResult packed = RunProgram("kscom", {"--pack", out + "/a/b/title.kpf", source});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/a/b/title.kpf"));
    // Loose output goes into a ksbin folder inside the folder named.
    ProgramResult loose = RunProgram("kscom", {source, out + "/c/d"});
    EXPECT_EQ(loose.status, 0) << loose.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/c/d/ksbin/kscfg.kbn"));
}

// The listing must show labels, arguments with their operators (opacity+=8, var%=), variables as v
// with their number, label arguments as quoted names, and message lines as MESSAGE, MESSAGEVALUE
// and MESSAGEWAIT with its operand.
TEST(KscomListing, KsdisNamesEveryCommandArgumentAndLabel) {
    Compiled c = CompileOne("listing", "int score\n*SYSTEM_START\nLAYER name=\"bg\" no=1 opacity+=8\n"
                                       "WAIT frames=2\n*loop_here\nscore %= 3\nGOTO *loop_here\n> hi {score}\n");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    ProgramResult listing = RunProgram("ksdis", {c.outDir});
    EXPECT_EQ(listing.status, 0) << listing.err;
    for (const char* text : {"*SYSTEM_START", "*loop_here", "LAYER name=\"bg\"", "no=1", "opacity+=8",
                             "WAIT frames=2", "LET var%=v1000 value=3", "GOTO label=\"loop_here\"",
                             "MESSAGE text=\"hi \"", "MESSAGEVALUE value=v1000", "MESSAGEWAIT operand 1"})
        EXPECT_NE(listing.out.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace kavrin::test
