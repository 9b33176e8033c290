// kscom's compiler in process on large generated sources: the work of its checks grows with the source.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "command_table.h"
#include "compiler.h"
#include "diagnostics.h"
#include "formats/work_count.h"
#include "source.h"

namespace kavrin::kscom {
namespace {

struct Compiled {
    uint64_t work = 0;
    std::string errors;
};

Compiled Compile(const std::vector<std::string>& texts) {
    static const CommandTable table = [] {
        std::string error;
        return *ParseCommandTable(BuiltInCommandText(), error);
    }();
    std::vector<SourceFile> sources;
    for (size_t i = 0; i < texts.size(); ++i) {
        SourceFile source;
        source.name = source.storedName = "file" + std::to_string(i) + ".ks";
        source.lines = SplitLines(texts[i]);
        sources.push_back(std::move(source));
    }
    Diagnostics diagnostics;
    const uint64_t before = WorkCounted(Work::Kscom);
    CompileTitle(sources, table, diagnostics);
    Compiled out;
    out.work = WorkCounted(Work::Kscom) - before;
    std::ostringstream errors;
    diagnostics.Print(errors);
    out.errors = errors.str();
    return out;
}

// Every declaration is checked against those before it by name, not by a pass over all of them; the rules stay:
// a local name once per file, and a global name not also a local one anywhere.
TEST(CompileWork, ManyDeclarationsAreCheckedInLinearWork) {
    constexpr int kNames = 3000;
    std::string first, second;
    for (int i = 0; i < kNames; ++i) {
        first += "local int v" + std::to_string(i) + "\nint g" + std::to_string(i) + "\n";
        second += "local int v" + std::to_string(i) + "\n";
    }
    const Compiled clean = Compile({first + "*SYSTEM_START\nQUIT\n", second});
    EXPECT_EQ(clean.errors, "");
    EXPECT_LE(clean.work, 8u * 3 * kNames);

    const Compiled twice = Compile({first + "local int v7\nint v8\n*SYSTEM_START\nQUIT\n", second});
    EXPECT_NE(twice.errors.find("file0.ks:6001: variable 'v7' already declared"), std::string::npos) << twice.errors;
    EXPECT_NE(twice.errors.find("file0.ks:6002: variable 'v8' already declared"), std::string::npos) << twice.errors;
    EXPECT_LE(twice.work, 8u * 3 * kNames);
}

// The values of a message line are found one after the other, each search for its '}' starting at its '{'.
TEST(CompileWork, ValuesOfALongMessageLineAreFoundInLinearWork) {
    std::string line = "> a";
    for (int i = 0; i < 20000; ++i) line += "{1}";
    const Compiled compiled = Compile({"*SYSTEM_START\n" + line + "\nQUIT\n"});
    EXPECT_EQ(compiled.errors, "");
    EXPECT_LE(compiled.work, 4u * line.size());
}

// A line can make an expression tree as deep as the line is long (one operator after the other); it is refused
// as nested too deeply, and taking the tree down again must not recurse once per operator.
TEST(CompileWork, ALongChainOfOperatorsIsRefusedWithoutExhaustingTheStack) {
    std::string chain = "int x\n*SYSTEM_START\nx = 1";
    for (int i = 0; i < 400000; ++i) chain += "+1";
    const Compiled compiled = Compile({chain + "\nQUIT\n"});
    EXPECT_NE(compiled.errors.find("file0.ks:3: expression nested too deeply"), std::string::npos) << compiled.errors;
}

}  // namespace
}  // namespace kavrin::kscom
