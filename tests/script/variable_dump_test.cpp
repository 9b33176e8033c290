// The --dump-vars JSON: script variables only, every type, texts in UTF-8.
#include "script/variable_dump.h"

#include <gtest/gtest.h>

#include "support/test_engine.h"

namespace kavrin {
namespace {

TEST(VariableDump, ListsCreatedScriptVariablesInOrder) {
    auto engine = test::MakeHeadlessEngine();
    engine->options.codePage = 932;  // texts are converted from the title's code page
    ASSERT_EQ(CreateVariableTable(*engine, 1100), 0);
    // A fresh table with no created script variables dumps as an empty object.
    EXPECT_EQ(VariableDumpJson(*engine), "{}\n");
    Variable* a = FindVariable(*engine, 1005);
    // The shape is written into the entry before CreateInteger, which reads it: 2 × 1 gives two
    // elements, both filled with -3.
    a->dimensionCount = 2;
    a->dimensions[0] = 2;
    a->dimensions[1] = 1;
    ASSERT_EQ(CreateInteger(*engine, 1005, -3), 0);
    // Variables are created out of number order, yet the expected dump lists the keys ascending
    // from 1000.
    ASSERT_EQ(CreateReal(*engine, 1000, 0.5), 0);
    // The quote, backslash and newline in this text come out escaped as JSON requires.
    ASSERT_EQ(CreateString(*engine, 1001, "\x82\xa0\"\\\n"), 0);
    ASSERT_EQ(CreateReal(*engine, 1002, 2.0), 0);
    ASSERT_EQ(CreateReal(*engine, 1003, 3.141592653589793), 0);
    // The expected text shows reals keeping a decimal point (2.0), full precision
    // (3.141592653589793) and exponent form (1e+300).
    ASSERT_EQ(CreateReal(*engine, 1004, 1e300), 0);
    ASSERT_EQ(CreateInteger(*engine, 999, 1), 0);  // system numbers never appear
    EXPECT_EQ(VariableDumpJson(*engine),
              "{\n"
              "  \"1000\": {\"type\": \"real\", \"dims\": [], \"values\": [0.5]},\n"
              "  \"1001\": {\"type\": \"str\", \"dims\": [], \"values\": [\"\xe3\x81\x82\\\"\\\\\\n\"]},\n"
              "  \"1002\": {\"type\": \"real\", \"dims\": [], \"values\": [2.0]},\n"
              "  \"1003\": {\"type\": \"real\", \"dims\": [], \"values\": [3.141592653589793]},\n"
              "  \"1004\": {\"type\": \"real\", \"dims\": [], \"values\": [1e+300]},\n"
              "  \"1005\": {\"type\": \"int\", \"dims\": [2, 1], \"values\": [-3, -3]}\n"
              "}\n");
    std::string path = test::MakeTempDir("variable_dump") + "/vars.json";
    ASSERT_TRUE(WriteVariableDump(*engine, path));
    EXPECT_EQ(test::ReadFile(path), VariableDumpJson(*engine));
    // The parent of this path is the file just written, so it cannot be opened and the write
    // reports false.
    EXPECT_FALSE(WriteVariableDump(*engine, path + "/not/a/folder"));
}

}  // namespace
}  // namespace kavrin
