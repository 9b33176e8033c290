// Malformed sources: kscom answers "file:line: message", exits 1 and writes nothing; it never crashes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "compile_helpers.h"

namespace kavrin::test {
namespace {

struct ErrorCase {
    const char* source;
    int line;
    const char* message;  // a part of the message
};

const ErrorCase kErrorCases[] = {
    {"int a\nint a", 2, "already declared"},
    {"*A\n*A", 2, "already defined"},
    {"GOTO *nowhere", 1, "unknown label *nowhere"},
    {"LAYER nosuch=1", 1, "LAYER has no argument 'nosuch'"},
    {"LAYER name=5", 1, "takes a text"},
    {"LAYER x=\"a\" + \"b\"", 1, "takes a number"},
    {"int a = \"x\"", 1, "constant number"},
    {"int b\nint a = b", 2, "constant number"},
    {"str s\ns -= \"a\"", 2, "only = and +="},
    {"int n\nn = \"a\"", 2, "takes a number"},
    {"str s\ns = 5", 2, "takes a text"},
    {"str s = \"abc", 1, "closing quote"},
    {"str s = \"a\\qb\"", 1, "unknown escape"},
    {"int a[0]", 1, "at least 1"},
    {"int a[2001, 2000]", 1, "4000000"},
    {"int a[1,1,1,1,1,1,1,1,1]", 1, "8 dimensions"},
    {"int LAYER", 1, "command name"},
    {"IF 1", 1, "IF without END"},
    {"\nLOOP 2\nIF 1\nEND", 2, "LOOP without LOOPEND"},
    {"END", 1, "END without IF"},
    {"LOOP 1\nEND", 2, "END inside the LOOP opened at line 1"},
    {"IF 1\nLOOPEND", 2, "LOOPEND inside the IF opened at line 1"},
    {"IF 1\nELSE\nELSE\nEND", 3, "ELSE after ELSE"},
    {"IF 1\nELSE\nELSEIF 2\nEND", 3, "ELSEIF after ELSE"},
    {"IF \"a\"\nEND", 1, "needs a number"},
    {"IF\nEND", 1, "needs a condition"},
    {"BREAK", 1, "BREAK 1 with only 0 open IFs"},
    {"LOOP 2\nLOOPBREAK 2\nLOOPEND", 2, "LOOPBREAK 2 with only 1 open LOOP"},
    {"SKIPTOEND", 1, "placed by the compiler"},
    {"*A\nGOSUB *A(1, 2, 3, 4, 5, 6, 7, 8, 9)", 2, "at most 8 values"},
    {"*A\nGOSUB *A(1,)", 2, "missing before ')'"},
    {"RETURN(1", 1, "expected ',' or ')'"},
    {"IF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1", 16,
     "more than 15 nested IF"},
    {"\n#window 100 100", 2, "#window"},
    {"#title \"0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456"
     "789012345678901234567890123456789\"",
     1, "longer than 128"},
    {"#bogus 1", 1, "unknown directive"},
    {"#debug 1\n#debug 0", 2, "given twice"},
    {"sys.pi = 1", 1, "cannot be written"},
    {"int a\na = (((1)", 2, "expected ')'"},
    {"int a\na = 1 +", 2, "expected a value"},
    {"\xE3\x80\x8C" "abc", 1, "closing bracket"},
    {"> {nosuch}", 1, "unknown variable 'nosuch'"},
    {"> {1", 1, "without its '}'"},
    {"a b c", 1, "unknown command or variable 'a'"},
    {"int x\nx = \"a\" % 2", 2, "takes numbers"},
    {"int x\nx = int(5)", 2, "int() takes a text"},
    {"int x\nx = #x", 2, "takes a number"},
    {"int x = 0x", 1, "number"},
    {"int x = 99999999999999999999", 1, "out of range"},
    {"int x\nx = @x", 2, "whole command argument"},
    {"int x\nLAYER x=1 + @x", 2, "whole command argument"},
    {"GOTO 5", 1, "GOTO takes"},
    {"*SYSTEM_START extra", 1, "stands alone"},
    {"int x\nx = y", 2, "unknown variable 'y'"},
    {"LAYER name=\"a\" no=$", 1, "unexpected character"},
    {"int x = 1e308 * 10", 1, "out of range"},
    {"real x = 1e308 * 10", 1, "out of range"},
    {"#title", 1, "#title expects a text"},
    {"#", 1, "directive name"},
    {"real r\n> {str(r)}", 2, "integer arithmetic only"},
};

TEST(KscomSourceErrors, ReportFileLineMessageAndWriteNothing) {
    int i = 0;
    for (const auto& c : kErrorCases) {
        SCOPED_TRACE(c.source);
        Compiled compiled = CompileOne("error" + std::to_string(i++), c.source);
        EXPECT_EQ(compiled.run.status, 1);
        std::string expected = "main.ks:" + std::to_string(c.line) + ": ";
        EXPECT_NE(compiled.run.err.find(expected), std::string::npos) << compiled.run.err;
        EXPECT_NE(compiled.run.err.find(c.message), std::string::npos) << compiled.run.err;
        EXPECT_TRUE(compiled.files.empty());
        EXPECT_FALSE(std::filesystem::exists(compiled.outDir + "/ksbin"));
    }
}

TEST(KscomSourceErrors, ErrorsInSecondFileNameThatFile) {
    Compiled compiled = CompileSources("second", {{"a.ks", "*SYSTEM_START\n"}, {"b.ks", "\n\nGOTO *gone\n"}});
    EXPECT_EQ(compiled.run.status, 1);
    EXPECT_NE(compiled.run.err.find("b.ks:3: unknown label *gone"), std::string::npos) << compiled.run.err;
}

TEST(KscomSourceErrors, MissingSourcesAndBadUsage) {
    std::string empty = MakeTempDir("kscom_empty");
    EXPECT_EQ(RunProgram("kscom", {empty, empty + "/out"}).status, 1);
    EXPECT_EQ(RunProgram("kscom", {empty + "/nothing", empty + "/out"}).status, 1);
    EXPECT_EQ(RunProgram("kscom", {}).status, 2);
    EXPECT_EQ(RunProgram("kscom", {"--check-table"}).status, 0);
}

// Random lines built from the language's own pieces and from raw bytes: every run ends with 0 or 1.
TEST(KscomSourceErrors, RandomSourcesNeverCrash) {
    const char* const pieces[] = {"int", "real", "str", "local", "x", "y", "=", "+=", "%=", "[", "]", "(", ")",
                                  ",", "\"t\"", "'", "\"", "1", "2.5", "-", "*", "/", "&&", "||", "!", "~", "#",
                                  "`", "@", "*L", "GOTO", "LAYER", "name=", "no=", "LET", "MESSAGE", "{", "}",
                                  ">", "\x81\x75", "\x81\x76", "\x82", "\\", ";", "sys.loop", "sys.char[", "str(",
                                  "int(", "0x", "1e400", "\t", " "};
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int run = 0; run < 40; ++run) {
        std::string source = "int x\nreal y\n*L\n";
        for (int line = 0; line < 6; ++line) {
            int count = 1 + next() % 8;
            for (int k = 0; k < count; ++k) {
                if (next() % 10 == 0) source.push_back(static_cast<char>(next() % 256 ?: 1));
                else source += pieces[next() % (sizeof pieces / sizeof pieces[0])];
                if (next() % 2) source += " ";
            }
            source += "\n";
        }
        Compiled compiled = CompileOne("random" + std::to_string(run), source);
        EXPECT_TRUE(compiled.run.status == 0 || compiled.run.status == 1) << source << "\n" << compiled.run.err;
        if (compiled.run.status == 1) {
            EXPECT_NE(compiled.run.err.find("main.ks:"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace kavrin::test
