// Reporting errors: which format wins, how arguments fill it, the location header, levels, the stderr line.
#include <gtest/gtest.h>

#include "core/error.h"
#include "platform/platform.h"
#include "support/test_engine.h"

namespace kavrin {
namespace {

// Expected texts are written in UTF-8 here and converted to code page 932, so they match the
// engine's messages byte for byte.
std::string Sjis(const char* utf8) { return platform::FromUtf8(utf8, 932); }

TEST(FormatMessageTest, FillsTextAndNumbersInOrder) {
    EXPECT_EQ(FormatMessage("[%s] %d/%d", {"a.png", 3, -4}), "[a.png] 3/-4");
    // %u prints -1 as 4294967295, so numbers are 32-bit. %x is lowercase hex and %% is a single
    // percent sign.
    EXPECT_EQ(FormatMessage("%u %x %i %%", {-1, 255, 7}), "4294967295 ff 7 %");
    // %s and %d accept either kind of argument: a number prints in decimal, and text prints as it
    // is.
    EXPECT_EQ(FormatMessage("%s", {42}), "42");
    EXPECT_EQ(FormatMessage("%d", {"text"}), "text");
}

TEST(FormatMessageTest, HostileFormatsReadNothingBeyondTheArguments) {
    // Placeholders without arguments fill in nothing; foreign conversions are plain text.
    EXPECT_EQ(FormatMessage("%n%s%s%s%p%08x%", {"one"}), "%none%p%08x%");
    EXPECT_EQ(FormatMessage("%s%s", {}), "");
    EXPECT_EQ(FormatMessage("100%", {}), "100%");
}

TEST(FormatMessageTest, SecondBytesAreNeverPlaceholders) {
    // 0x95 0x25 is one character whose second byte is '%'.
    std::string format = "\x95%s";
    // 0x95 is a lead byte in code page 932, so the '%' after it is skipped and the text comes back
    // unchanged.
    EXPECT_EQ(FormatMessage(format, {"x"}), format);
}

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override { engine = test::MakeHeadlessEngine(); }
    std::unique_ptr<Engine> engine;
};

TEST_F(ReportTest, BuiltInFormatBeatsTheTableAndTheTableBeatsTheFallback) {
    // 104060 has a built-in format, so its table row is ignored. Of the two rows for 555555 the
    // first is used, and 123456 matches nothing, so it gets the internal-error text.
    engine->errors.table[0] = {104060, "from the table"};
    engine->errors.table[1] = {555555, "table: %s"};
    engine->errors.table[2] = {555555, "second entry of the same number"};
    ReportError(*engine, 104060, ErrorLevel::GoesOn, {"ksbin\\x.kbn"});
    EXPECT_EQ(engine->errors.message, Sjis("[ksbin\\x.kbn]ファイルが\n存在しません。"));
    ReportError(*engine, 555555, ErrorLevel::GoesOn, {"x"});
    EXPECT_EQ(engine->errors.message, "table: x");
    ReportError(*engine, 123456, ErrorLevel::GoesOn, {"x"});
    EXPECT_EQ(engine->errors.message,
              Sjis("[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。"));
}

TEST_F(ReportTest, EmptyTableStillReportsByNumber) {
    ReportError(*engine, 0, ErrorLevel::GoesOn);  // positions the file did not fill are (0, "")
    EXPECT_EQ(engine->errors.message, "");
    EXPECT_EQ(engine->errors.lastNumber, 0);
}

TEST_F(ReportTest, LocationHeaderNamesScriptAndLine) {
    // The header needs both a loaded script list and a current thread. scriptNumber 1 picks the
    // second name, and currentField gives the line.
    engine->scripts.listLoaded = true;
    engine->scripts.names = {"main.ks", "sub%s.ks"};
    engine->errors.table[0] = {777777, "bad %s"};
    ScriptThread thread;
    thread.scriptNumber = 1;
    thread.currentField = 12;
    engine->currentThread = &thread;
    ReportErrorAt(*engine, 777777, ErrorLevel::GoesOn, {"arg"});
    // The script name is text, never a format.
    EXPECT_EQ(engine->errors.message, Sjis("[対象ファイル]\nsub%s.ks\n\n[場所]\n12 行目\n\n[内容]\n\nbad arg"));
    EXPECT_EQ(engine->errors.errorFile, "sub%s.ks");
    EXPECT_EQ(engine->errors.errorLine, 12);

    // Without a location, or without a script list, there is no header and no file.
    ReportError(*engine, 777777, ErrorLevel::GoesOn, {"arg"});
    EXPECT_EQ(engine->errors.message, "bad arg");
    EXPECT_FALSE(engine->errors.errorFileKnown);
    EXPECT_EQ(engine->errors.errorLine, 1);
    engine->scripts.listLoaded = false;
    ReportErrorAt(*engine, 777777, ErrorLevel::GoesOn, {"arg"});
    EXPECT_EQ(engine->errors.message, "bad arg");
    // thread lives on this test's stack, so the engine must not keep pointing at it.
    engine->currentThread = nullptr;
}

// Ends sets quitRequested, and a later GoesOn does not clear it. All three reports are counted.
TEST_F(ReportTest, LevelOneEndsAndNothingCancelsIt) {
    ReportError(*engine, 104060, ErrorLevel::GoesOn, {"a"});
    EXPECT_FALSE(engine->run.quitRequested);
    ReportError(*engine, 104060, ErrorLevel::Ends, {"a"});
    EXPECT_TRUE(engine->run.quitRequested);
    ReportError(*engine, 104060, ErrorLevel::GoesOn, {"a"});
    EXPECT_TRUE(engine->run.quitRequested);
    EXPECT_TRUE(engine->errors.fatalReported);
    EXPECT_TRUE(engine->errors.dialogShown);
    EXPECT_EQ(engine->errors.reportCount, 3);
}

TEST_F(ReportTest, CommandErrorsEndUnlessTheAuthorKeepsGoing) {
    // keepGoing lets a Command-level error pass, but an Ends error still quits. Without keepGoing,
    // the same Command error quits and is marked fatal.
    engine->options.keepGoing = true;
    ReportErrorAt(*engine, 101000, ErrorLevel::Command);
    EXPECT_FALSE(engine->run.quitRequested);
    ReportErrorAt(*engine, 900060, ErrorLevel::Ends);  // damaged code ends even then
    EXPECT_TRUE(engine->run.quitRequested);

    auto strict = test::MakeHeadlessEngine();
    ReportErrorAt(*strict, 101000, ErrorLevel::Command);
    EXPECT_TRUE(strict->run.quitRequested);
    EXPECT_TRUE(strict->errors.fatalReported);
}

TEST_F(ReportTest, MessagesAreCutWithoutSplittingACharacter) {
    // 1021 bytes plus two two-byte characters makes 1025. The first character fills bytes
    // 1021-1022, and the second, which would pass 1023, is dropped whole.
    std::string longText(1021, 'a');
    longText += "\x82\xa0\x82\xa0";  // two two-byte characters across the 1023-byte limit
    engine->errors.table[0] = {666666, "%s"};
    ReportError(*engine, 666666, ErrorLevel::GoesOn, {longText});
    EXPECT_EQ(engine->errors.message.size(), 1023u);
    EXPECT_EQ(engine->errors.message.substr(1021), "\x82\xa0");
}

// Each report is one stderr line: "kavrin: error NUMBER: " followed by the message in UTF-8, with
// its newlines turned into spaces.
TEST(ReportLineTest, EveryReportIsOneUtf8LineOnStderr) {
    auto engine = test::MakeHeadlessEngine();
    testing::internal::CaptureStderr();
    ReportError(*engine, 104060, ErrorLevel::Ends, {"ksbin\\kse.kbn"});
    ReportError(*engine, 104010, ErrorLevel::GoesOn, {"b"});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "kavrin: error 104060: [ksbin\\kse.kbn]ファイルが 存在しません。\n"
              "kavrin: error 104010: [b]ファイルを 読み込めませんでした。\n");
}

TEST(ReportLineTest, ACaptureTakesTheLinesInsteadOfStderrAndTheLevelsStillHold) {
    auto engine = test::MakeHeadlessEngine();
    std::vector<std::pair<int32_t, std::string>> taken;
    // A capture receives the number and the same line text, and stderr stays empty. Quitting still
    // follows the level.
    engine->errors.capture = [&](int32_t number, const std::string& line) { taken.emplace_back(number, line); };
    testing::internal::CaptureStderr();
    ReportError(*engine, 104010, ErrorLevel::GoesOn, {"b"});
    EXPECT_FALSE(engine->run.quitRequested);
    ReportError(*engine, 104060, ErrorLevel::Ends, {"c"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(taken, (std::vector<std::pair<int32_t, std::string>>{{104010, "[b]ファイルを 読み込めませんでした。"},
                                                                    {104060, "[c]ファイルが 存在しません。"}}));
    EXPECT_TRUE(engine->run.quitRequested);
    EXPECT_EQ(engine->errors.reportCount, 2);
}

}  // namespace
}  // namespace kavrin
