// Malformed sources: kscom answers "file:line: message" for every error it finds, exits 1 and writes nothing;
// it never crashes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>

#include "compile_helpers.h"

namespace kavrin::test {
namespace {

// One expected failure: the source is compiled alone as main.ks, line is the 1-based source line
// the report must name, and message need only occur somewhere in the error output, not right after
// that prefix.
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
    {"LOOP 1\nLOOP 1\nLOOP 1\nLOOP 1\nLOOP 1\nLOOP 1\nLOOP 1\nLOOP 1\nLOOP 1\nLOOP 1\nLOOP 1\nLOOP 1\nLOOP 1\nLOOP 1\n"
     "LOOP 1\nLOOP 1",
     16, "more than 15 nested LOOP"},
    {"int a\nINT var=a + 1 value=0", 2, "INT var= takes a variable"},
    {"real r\nINT var=r[3] value=0", 2, "INT makes int arrays; r is declared otherwise"},
    {"int a\nFLT var=a[2] value=0.5", 2, "FLT makes real arrays"},
    {"int a\nSTR var=a[2] value=\"x\"", 2, "STR makes str arrays"},
    {"str s\nSTR var=s[2] value=5", 2, "STR value= takes a text"},
    {"int a\nINT var=a[2] value=\"x\"", 2, "INT value= takes a number"},
    {"INT var=sys.loop value=0", 1, "cannot change the system variable"},
    {"int a\nINT var=a[1][1][1][1][1][1][1][1][1] value=0", 2, "more than 8 indices"},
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

// Runs every case of kErrorCases; SCOPED_TRACE puts the failing source into any failure message,
// and the counter gives each compile its own name.
TEST(KscomSourceErrors, ReportFileLineMessageAndWriteNothing) {
    int i = 0;
    for (const auto& c : kErrorCases) {
        SCOPED_TRACE(c.source);
        Compiled compiled = CompileOne("error" + std::to_string(i++), c.source);
        EXPECT_EQ(compiled.run.status, 1);
        // For {"int a\nint a", 2, ...} this is "main.ks:2: "; the prefix and the message are
        // searched for separately, so neither check alone ties the message to that line.
        std::string expected = "main.ks:" + std::to_string(c.line) + ": ";
        EXPECT_NE(compiled.run.err.find(expected), std::string::npos) << compiled.run.err;
        EXPECT_NE(compiled.run.err.find(c.message), std::string::npos) << compiled.run.err;
        // A failed compile must leave no output: the compiled file list is empty and no ksbin
        // folder appears under outDir.
        EXPECT_TRUE(compiled.files.empty());
        EXPECT_FALSE(std::filesystem::exists(compiled.outDir + "/ksbin"));
    }
}

TEST(KscomSourceErrors, ErrorsInSecondFileNameThatFile) {
    Compiled compiled = CompileSources("second", {{"a.ks", "*SYSTEM_START\n"}, {"b.ks", "\n\nGOTO *gone\n"}});
    EXPECT_EQ(compiled.run.status, 1);
    EXPECT_NE(compiled.run.err.find("b.ks:3: unknown label *gone"), std::string::npos) << compiled.run.err;
}

// The error lines of a run (those naming a source place), in order.
std::vector<std::string> ErrorLines(const std::string& err) {
    // Keeps only lines containing ".ks:", which drops summary lines such as "kscom: too many
    // errors; stopped after 100", so counts cover source errors alone.
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.find(".ks:") != std::string::npos) lines.push_back(line);
    return lines;
}

TEST(KscomSourceErrors, EveryErrorIsReportedInPlaceOrder) {
    // Errors of the declarations, of the statements, of another file and of unclosed blocks, found in different
    // passes, come out by file and line.
    Compiled compiled = CompileSources("many", {{"a.ks", "*SYSTEM_START\nGOTO *nowhere\nint x[0]\nLAYER bad=1\n"
                                                          "#bogus 1\nIF 1\n"},
                                                {"b.ks", "int y\ny = \"text\"\nLOOP 0 0\nLOOPEND\nEND\n"}});
    EXPECT_EQ(compiled.run.status, 1);
    EXPECT_TRUE(compiled.files.empty());
    const std::vector<std::string> expected = {
        "a.ks:2: unknown label *nowhere", "a.ks:3: an array size must be at least 1",
        "a.ks:4: LAYER has no argument 'bad'", "a.ks:5: unknown directive #bogus",
        "a.ks:6: IF without END",          "b.ks:2: a number variable takes a number",
        "b.ks:3: unexpected",              "b.ks:5: END without IF",
    };
    const std::vector<std::string> lines = ErrorLines(compiled.run.err);
    // ASSERT stops the test on a wrong count before the loop indexes lines; each expected text is
    // matched as a substring of the line at the same position, so order matters as much as
    // content.
    ASSERT_EQ(lines.size(), expected.size()) << compiled.run.err;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i] << " / " << expected[i];
}

// One mistake, one error: what follows from a failed line is not reported again.
TEST(KscomSourceErrors, RecoveryDoesNotCascade) {
    const std::string longName(300, 'L');
    struct Case {
        std::string source;
        const char* error;  // the one error line
    } cases[] = {
        // A failed declaration: its uses stay quiet.
        {"int a[0]\na = 1\nLAYER name=\"x\" no=a\nIF a > 1\nEND", "main.ks:1: an array size must be at least 1"},
        {"local str s = 1 +\ns += \"x\"", "main.ks:1: expected a value"},
        // A label whose line failed is still a label; one too long is not, and its uses stay quiet.
        {"*A extra\nGOTO *A\nGOSUB *A", "main.ks:1: a label stands alone"},
        {"*" + longName + "\nGOTO *" + longName, "main.ks:1: label name longer"},
        // A block whose opening line failed still takes its closing line.
        {"IF \"text\"\n  WAIT frames=1\nELSE\nEND", "main.ks:1: IF needs a number"},
        {"LOOP\nLOOPBREAK\nLOOPEND", "main.ks:1: LOOP needs a count"},
        {"IF 1\nELSE 2\nEND", "main.ks:2: ELSE stands alone"},
        {"IF 1\nEND 2", "main.ks:2: END stands alone"},
        // The wrong closing word closes the block it stands in.
        {"LOOP 1\nEND", "main.ks:2: END inside the LOOP opened at line 1"},
        {"IF 1\nLOOPEND", "main.ks:2: LOOPEND inside the IF opened at line 1"},
        // A forgotten closing word: the block further out closes both.
        {"LOOP 2\nIF 1\nLOOPEND", "main.ks:3: LOOPEND inside the IF opened at line 2"},
        // Sixteen nested IFs with their ENDs: only the one too deep.
        {"IF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\nIF 1\n"
         "END\nEND\nEND\nEND\nEND\nEND\nEND\nEND\nEND\nEND\nEND\nEND\nEND\nEND\nEND\nEND",
         "main.ks:16: more than 15 nested IF"},
        // A line the declarations pass refused is not compiled a second time.
        {"int x = \"abc", "main.ks:1: string literal without its closing quote"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Compiled compiled = CompileOne("cascade" + std::to_string(i++), c.source);
        EXPECT_EQ(compiled.run.status, 1);
        const std::vector<std::string> lines = ErrorLines(compiled.run.err);
        // One mistake gives one error line: any extra line fails at once, and the whole captured
        // err is printed to show what cascaded.
        ASSERT_EQ(lines.size(), 1u) << compiled.run.err;
        EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
    }
}

TEST(KscomSourceErrors, StopsAfterAHundredErrors) {
    std::string source;
    // 150 lines each assign to a distinct unknown name, nosuch0 to nosuch149, so every line is an
    // error of its own. Reporting stops at 100 and the last one names main.ks:100; the summary
    // line that follows is dropped by ErrorLines.
    for (int i = 0; i < 150; ++i) source += "nosuch" + std::to_string(i) + " = 1\n";
    Compiled compiled = CompileOne("limit", source);
    EXPECT_EQ(compiled.run.status, 1);
    const std::vector<std::string> lines = ErrorLines(compiled.run.err);
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_NE(lines.front().find("main.ks:1: unknown"), std::string::npos) << lines.front();
    EXPECT_NE(lines.back().find("main.ks:100: unknown"), std::string::npos) << lines.back();
    EXPECT_NE(compiled.run.err.find("kscom: too many errors; stopped after 100\n"), std::string::npos);
}

// Text that cannot be code page 932 is reported on each line that holds it, and the rest is still checked.
TEST(KscomSourceErrors, EncodingErrorsNameEachLine) {
    std::string source = "> \xF0\x9F\x98\x80\nGOTO *nowhere\n> a";
    // The NUL is appended as a char because a string literal with an embedded \0 would be cut
    // there when added to a std::string.
    source += '\0';
    source += "b\n> \xE2\x82\xAC \xF0\x9F\x98\x81\n";
    // The last argument asks for code page 932, the one the expected messages name.
    Compiled compiled = CompileOne("encoding", source, 932);
    EXPECT_EQ(compiled.run.status, 1);
    const std::vector<std::string> lines = ErrorLines(compiled.run.err);
    ASSERT_EQ(lines.size(), 4u) << compiled.run.err;
    EXPECT_NE(lines[0].find("main.ks:1: character without a code page 932 form"), std::string::npos);
    EXPECT_NE(lines[1].find("main.ks:2: unknown label *nowhere"), std::string::npos);
    EXPECT_NE(lines[2].find("main.ks:3: a NUL byte"), std::string::npos);
    EXPECT_NE(lines[3].find("main.ks:4: character without a code page 932 form"), std::string::npos);
}

TEST(KscomSourceErrors, MissingSourcesAndBadUsage) {
    // An existing but empty folder, and a path inside it that does not exist, both give status 1.
    // No arguments at all is a usage error with status 2, and --check-table alone succeeds.
    std::string empty = MakeTempDir("kscom_empty");
    EXPECT_EQ(RunProgram("kscom", {empty, empty + "/out"}).status, 1);
    EXPECT_EQ(RunProgram("kscom", {empty + "/nothing", empty + "/out"}).status, 1);
    EXPECT_EQ(RunProgram("kscom", {}).status, 2);
    EXPECT_EQ(RunProgram("kscom", {"--check-table"}).status, 0);
}

// Random lines built from the language's own pieces and from raw bytes: every run ends with 0 or 1.
TEST(KscomSourceErrors, RandomSourcesNeverCrash) {
    // Words, operators and punctuation of the language plus some raw non-ASCII bytes; unbalanced
    // pieces such as "[" or a lone quote make many lines malformed.
    const char* const pieces[] = {"int", "real", "str", "local", "x", "y", "=", "+=", "%=", "[", "]", "(", ")",
                                  ",", "\"t\"", "'", "\"", "1", "2.5", "-", "*", "/", "&&", "||", "!", "~", "#",
                                  "`", "@", "*L", "GOTO", "LAYER", "name=", "no=", "LET", "MESSAGE", "{", "}",
                                  ">", "\x81\x75", "\x81\x76", "\x82", "\\", ";", "sys.loop", "sys.char[", "str(",
                                  "int(", "0x", "1e400", "\t", " "};
    // A fixed seed makes every run build the same 40 sources, so a failure reproduces. next
    // advances a 32-bit linear congruential state, wrapping on overflow, and returns its upper 16
    // bits.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int run = 0; run < 40; ++run) {
        // Each source starts by declaring x, y and label *L, so the pieces "x", "y" and "*L" can
        // name something real and reach checks past declaration errors.
        std::string source = "int x\nreal y\n*L\n";
        for (int line = 0; line < 6; ++line) {
            // One to eight pieces per line, six lines per source.
            int count = 1 + next() % 8;
            for (int k = 0; k < count; ++k) {
                // About one pick in ten is a raw byte; the ?: turns a zero draw into 1, so no NUL
                // byte enters the source.
                if (next() % 10 == 0) source.push_back(static_cast<char>(next() % 256 ?: 1));
                else source += pieces[next() % (sizeof pieces / sizeof pieces[0])];
                if (next() % 2) source += " ";
            }
            source += "\n";
        }
        Compiled compiled = CompileOne("random" + std::to_string(run), source);
        // Only 0 or 1 is accepted; on failure the whole generated source is printed so the case
        // can be replayed.
        EXPECT_TRUE(compiled.run.status == 0 || compiled.run.status == 1) << source << "\n" << compiled.run.err;
        if (compiled.run.status == 1) {
            // A rejected source must still name a place in main.ks, not only print a summary.
            EXPECT_NE(compiled.run.err.find("main.ks:"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace kavrin::test
