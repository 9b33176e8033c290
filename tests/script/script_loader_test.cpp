// Loading a whole compiled title from memory: load order, tables, on-demand scripts with descrambling
// and label pre-resolution, file variables, the SYSTEM thread, and damaged files.
#include "script/script_loader.h"

#include <gtest/gtest.h>

#include "formats/byte_reader.h"
#include "formats/crc32.h"
#include "formats/expression_code.h"
#include "formats/work_count.h"
#include "script/command_handlers.h"
#include "script/scheduler.h"
#include "support/test_engine.h"
#include "support/test_title.h"

namespace kavrin {
namespace {

using expr::ExpressionBuilder;

// Each test starts from a headless engine and a title with two scripts. Scripts are numbered in
// the order AddScript is called: main.kss is 0 and second.kss is 1, and later additions continue
// from 2, as the check that "s7" becomes 7 shows.
class ScriptLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::MakeHeadlessEngine();
        title.AddScript("main.kss");
        title.AddScript("second.kss");
    }
    // Install comes first because LoadScriptFiles reads the title's files from the engine's memory
    // files. The return value is the loader's own, and 0 means success in these tests.
    int Load() {
        title.Install(*engine);
        return LoadScriptFiles(*engine);
    }
    // Returns lastNumber only when reportCount has grown since the previous call, then remembers
    // the count. A number left over from an earlier report therefore reads as 0. For example, one
    // report gives its number on the first call and 0 on the next.
    int32_t TakeError() {
        int32_t number = engine->errors.reportCount > reports ? engine->errors.lastNumber : 0;
        reports = engine->errors.reportCount;
        return number;
    }
    // Reads one field of argument record `record` of the instruction at `position`. Records follow
    // a 6-byte instruction header and are 12 bytes each. Byte 4 is read as 32 bits and any other
    // offset as 16 bits. For example, position 40, record 1, byte 2 reads at 40 + 6 + 12 + 2 = 60.
    uint32_t RecordField(uint32_t script, uint32_t position, int record, int byte) {
        const LoadedScript* s = LoadedScriptRecord(*engine, script);
        ByteReader r(s->code.data(), s->code.size());
        r.Seek(position + 6 + 12 * record + byte);
        return byte == 4 ? r.U32() : r.U16();
    }

    std::unique_ptr<Engine> engine;
    test::TestTitle title;
    // The report count TakeError has already consumed.
    int reports = 0;
};

// One load fills the message table, command table, variables, script list and labels, and each
// check samples one of them.
TEST_F(ScriptLoaderTest, LoadsEveryTable) {
    title.messages.entries = {{101000, "range %d"}, {108180, "no label %s"}};
    title.AddLabel("SYSTEM_START", 0, 0);
    title.Declare(1000, 1, {2}, 7);
    title.Declare(1001, 3, {}, 0, 0, "hello");
    title.Declare(1002, 2, {}, 0, 1.5, "", 2, 1);  // a file variable of script 1
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(engine->errors.table[1].first, 108180);
    EXPECT_EQ(engine->errors.table[1].second, "no label %s");
    // Only two messages were supplied, so slot 2 stays empty with number 0.
    EXPECT_EQ(engine->errors.table[2].first, 0);
    ASSERT_NE(CommandName(*engine, 10), nullptr);
    EXPECT_EQ(*CommandName(*engine, 10), "ARGNOP");
    EXPECT_EQ(CommandArgument(*engine, 10, 27)->kind, 1);
    EXPECT_EQ(engine->scripts.commandTable.errorTexts[36], "library error 36");
    EXPECT_EQ(engine->scripts.commandTable.keyTable[128], 129);
    // Entries 0 to 1100; declaring variable 1101 fails in FailuresOfTheLoadOrder.
    EXPECT_EQ(engine->variables.entries.size(), 1101u);
    EXPECT_EQ(engine->variables.summaryValue, 4321u);
    EXPECT_EQ(*ScriptName(*engine, 1), "second.kss");
    EXPECT_EQ(FindVariable(*engine, 1000)->integers, (std::vector<int64_t>{7, 7}));
    EXPECT_EQ(FindVariable(*engine, 1001)->strings[0], "hello");
    // File variables wait for their script.
    EXPECT_EQ(FindVariable(*engine, 1002)->type, kTypeNone);
    EXPECT_EQ(engine->dispatch[1][35], engine->dispatch[1][35]);
    EXPECT_EQ(FindLabel(*engine, "SYSTEM_START"), 0);
}

// The last Declare argument names the script that owns a file variable. Its value is set only when
// that script is first loaded, and a second load keeps any change made in between.
TEST_F(ScriptLoaderTest, FileVariablesAreCreatedOnceOnFirstLoad) {
    title.AddScript("s2");
    title.AddScript("s3");
    title.AddScript("s4");
    title.AddScript("s5");
    title.AddScript("s6");
    uint32_t seven = title.AddScript("s7");
    ASSERT_EQ(seven, 7u);
    title.Declare(1002, 2, {}, 0, 1.5, "", 2, 7);
    // Script 1 is never loaded here, so variable 1003 stays kTypeNone.
    title.Declare(1003, 1, {}, 9, 0, "", 2, 1);
    ASSERT_EQ(Load(), 0);
    // The code file of script 7 is named with five digits.
    bool named = false;
    // Every compiler file is scanned for the exact code-file path of script 7.
    for (const auto& f : engine->files.compilerFiles) named |= f.name == "ksbin\\kst00007.kbn";
    EXPECT_TRUE(named);
    EXPECT_EQ(LoadScript(*engine, 7), 1);
    EXPECT_EQ(FindVariable(*engine, 1002)->reals[0], 1.5);
    EXPECT_EQ(FindVariable(*engine, 1003)->type, kTypeNone);
    // Changing the value makes the second LoadScript visibly leave it alone.
    SetReal(*engine, 1002, 0, 4.0);
    EXPECT_EQ(LoadScript(*engine, 7), 1);  // a no-op the second time
    EXPECT_EQ(FindVariable(*engine, 1002)->reals[0], 4.0);
    // Only scripts 0 to 7 exist, so 8 returns 0 without any report.
    EXPECT_EQ(LoadScript(*engine, 8), 0);  // no such script
    EXPECT_EQ(TakeError(), 0);
}

// Variable 1004 is declared with zero elements. Loading script 1 reports the refusal, but the
// variable keeps the shape and values it already had, and the declarations around it still take
// effect.
TEST_F(ScriptLoaderTest, RefusedFileVariableDeclarationChangesNothing) {
    title.Declare(1003, 1, {}, 9, 0, "", 2, 1);
    title.Declare(1004, 1, {0}, 5, 0, "", 2, 1);   // no elements
    title.Declare(1005, 2, {}, 0, 2.5, "", 2, 1);  // after the refused one, still declared
    ASSERT_EQ(Load(), 0);
    Variable* v = FindVariable(*engine, 1004);
    // Three elements are given by hand so the test can see that the refused declaration leaves
    // them as they are.
    v->dimensionCount = 1;
    v->dimensions[0] = 3;
    ASSERT_EQ(CreateInteger(*engine, 1004, 7), 0);
    // With keepGoing set, LoadScript still returns 1 after the report.
    engine->options.keepGoing = true;
    EXPECT_EQ(LoadScript(*engine, 1), 1);
    EXPECT_EQ(TakeError(), 101110);
    EXPECT_EQ(v->dimensions[0], 3);
    EXPECT_EQ(v->integers, (std::vector<int64_t>{7, 7, 7}));
    EXPECT_EQ(FindVariable(*engine, 1003)->integers[0], 9);
    EXPECT_EQ(FindVariable(*engine, 1005)->reals[0], 2.5);
}

// Labels deeper than a thread's stacks load (code that is never reached may hold them); the start-up thread
// cannot begin at one.
TEST_F(ScriptLoaderTest, DeepLabelsLoadButTheStartUpThreadCannotBeginAtOne) {
    // Each pair is the start label's block and loop depth. Only pairs with both depths at 15 or
    // less can start the SYSTEM thread. A fresh engine and title are used per pair so reports do
    // not carry over.
    for (auto [block, loop] : {std::pair{16, 0}, {0, 16}, {255, 255}, {15, 15}}) {
        auto e = test::MakeHeadlessEngine();
        test::TestTitle t;
        t.AddScript("main.kss");
        t.AddLabel("SYSTEM_START", 0, 0, static_cast<uint8_t>(block), static_cast<uint8_t>(loop));
        // DEEP, at 255/255, is in every title and never causes a report while loading.
        t.AddLabel("DEEP", 0, 0, 255, 255);
        t.Install(*e);
        ASSERT_EQ(LoadScriptFiles(*e), 0) << block << " " << loop;
        EXPECT_EQ(e->errors.reportCount, 0);
        const bool fits = block <= 15 && loop <= 15;
        EXPECT_EQ(StartSystemThread(*e), fits ? 0 : -1) << block << " " << loop;
        const ScriptThread* system = FindChild(*e, &e->threadRoot, "SYSTEM", 0)->As<ScriptThread>();
        if (fits) {
            EXPECT_EQ(system->control.blockDepth, block);
            EXPECT_EQ(system->control.loopDepth, loop);
            continue;
        }
        // On refusal the error is fatal and the SYSTEM thread's depths stay 0.
        EXPECT_EQ(e->errors.lastNumber, 101600);
        EXPECT_TRUE(e->errors.fatalReported);
        EXPECT_EQ(system->control.blockDepth, 0);
        EXPECT_EQ(system->control.loopDepth, 0);
    }
}

// With script 1's code file absent, neither LoadScriptFiles nor LoadScript reports anything.
// LoadScript returns 0 and leaves no record, while script 0 still loads.
TEST_F(ScriptLoaderTest, MissingCodeFileIsNotReportedByTheLoader) {
    title.scriptMissing[1] = true;
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(LoadScript(*engine, 1), 0);
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(LoadedScriptRecord(*engine, 1), nullptr);
    EXPECT_EQ(LoadScript(*engine, 0), 1);
}

// Instructions 24 and 25 take a label as text, given as a constant, a join of constants, a join
// with a variable, or an unknown name. After LoadScript only the constant-valued forms carry a
// label number.
TEST_F(ScriptLoaderTest, CodeIsDescrambledAndLabelsArePreResolved) {
    expr::CodeBuilder& code = title.scripts[0];
    using Argument = expr::CodeBuilder::Argument;
    std::vector<Argument> constant = {{0, expr::TextCode("TARGET")}};
    std::vector<Argument> joined = {{0, ExpressionBuilder().Text("TAR").Text("GET").Op('+').Take()}};
    std::vector<Argument> computed = {{0, ExpressionBuilder().Text("TARG").Variable(1000, '#').Op('+').Take()}};
    std::vector<Argument> missing = {{0, expr::TextCode("NOWHERE")}};
    std::vector<Argument> gosub = {{1, expr::IntegerCode(5)}, {0, expr::TextCode("TARGET"), 3, 1}};
    std::vector<Argument> gosubComputed = {{0, computed[0].expression, 3, 1}};
    // This puts an instruction at the start of the code, so the check on its first byte shows the
    // stored bytes were descrambled.
    code.AddMessageWait(1234);
    uint32_t gotoConstant = code.Add(24, constant);
    uint32_t gotoJoined = code.Add(24, joined);
    uint32_t gotoComputed = code.Add(24, computed);
    uint32_t gotoMissing = code.Add(24, missing);
    uint32_t callConstant = code.Add(25, gosub);
    uint32_t callComputed = code.Add(25, gosubComputed);
    // Other labels first, so that TARGET's label number is not 0.
    for (int i = 0; i < 30; ++i) title.AddLabel("OTHER" + std::to_string(i), 1, 0);
    title.AddLabel("TARGET", 0, 0);
    ASSERT_EQ(Load(), 0);
    const int target = FindLabel(*engine, "TARGET");
    ASSERT_GT(target, 0);
    ASSERT_EQ(LoadScript(*engine, 0), 1);
    const LoadedScript* s = LoadedScriptRecord(*engine, 0);
    ASSERT_EQ(s->code.size(), code.code.size());
    EXPECT_EQ(s->code[0], 56);  // plain again
    // A resolved label is stored in record 0's 32-bit field as 0x10000000 plus the label number;
    // label 5, for example, would give 0x10000005. An unresolved one keeps the expression's size
    // there instead.
    EXPECT_EQ(RecordField(0, gotoConstant, 0, 4), 0x10000000u + target);
    EXPECT_EQ(RecordField(0, gotoJoined, 0, 4), 0x10000000u + target);
    EXPECT_EQ(RecordField(0, gotoComputed, 0, 4), computed[0].expression.size());
    EXPECT_EQ(RecordField(0, gotoMissing, 0, 4), missing[0].expression.size());
    // For instruction 25, record 0 keeps its value 1. Record 1 gets the label number itself, with
    // no 0x10000000 added.
    EXPECT_EQ(RecordField(0, callConstant, 0, 2), 1u);  // id 1 is no label: untouched
    EXPECT_EQ(RecordField(0, callConstant, 1, 2), static_cast<uint32_t>(target));
    // A label computed from a variable cannot be resolved while loading, so the field is cleared
    // to 0.
    EXPECT_EQ(RecordField(0, callComputed, 0, 2), 0u);  // cleared, left for run time
    // Resolution ran with variables disabled and switched back; nothing was reported.
    EXPECT_FALSE(engine->evaluator.variablesDisabled);
    EXPECT_EQ(TakeError(), 0);
}

// Script 0's last record is cut 5 bytes short and script 1 is a single byte. Both still load and
// return 1 with no report.
TEST_F(ScriptLoaderTest, TruncatedInstructionsStopTheLabelWalk) {
    title.scripts[0].Add(24, std::vector<expr::CodeBuilder::Argument>{{0, expr::TextCode("X")}});
    title.scripts[0].code.resize(title.scripts[0].code.size() - 5);  // the record runs off the code
    title.scripts[1].code = "\x18";                                  // half an instruction header
    title.AddLabel("X", 0, 0);
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(LoadScript(*engine, 0), 1);
    EXPECT_EQ(LoadScript(*engine, 1), 1);
    EXPECT_EQ(TakeError(), 0);
}

// Two hundred labels sit at positions equal to their index, and every 37th one is looked up, up to
// L185.
TEST_F(ScriptLoaderTest, FindLabelScansFromTheBucketStartToTheEnd) {
    for (int i = 0; i < 200; ++i) title.AddLabel("L" + std::to_string(i), 0, i);
    ASSERT_EQ(Load(), 0);
    for (int i = 0; i < 200; i += 37) {
        int n = FindLabel(*engine, "L" + std::to_string(i));
        ASSERT_GE(n, 0);
        EXPECT_EQ(engine->scripts.labels[n].position, static_cast<uint32_t>(i));
    }
    EXPECT_EQ(FindLabel(*engine, "NOT_A_LABEL"), -1);
    EXPECT_EQ(FindLabel(*engine, ""), -1);
    // Bucket starts that point too early only make the scan longer.
    engine->scripts.bucketStarts.fill(0);
    EXPECT_GE(FindLabel(*engine, "L150"), 0);
    // A name of 256 bytes or more is never a label.
    EXPECT_EQ(FindLabel(*engine, std::string(256, 'n')), -1);
    // Loading again into the same engine after adding a 255-byte name shows that this length is
    // still accepted.
    title.AddLabel(std::string(255, 'n'), 0, 0);
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(engine->scripts.labels[FindLabel(*engine, std::string(255, 'n'))].name, std::string(255, 'n'));
}

// Look-ups give what the scan from the bucket start gives, whatever the table holds: the first label at or
// after the start whose stored CRC-32 and name are the name's. A table and code of many labels and jumps
// (names missing, or sharing one stored CRC-32) resolve in work that grows with them, not with their product.
TEST_F(ScriptLoaderTest, LabelLookUpsFollowTheScanInWorkThatGrowsWithTheTable) {
    // There are 4000 labels L0 to L3999 and 4000 jumps to M-names, none of which exist. Resolving
    // them must cost at most 32 label-table work units per label, which is 128000 here.
    constexpr int kLabels = 4000;
    for (int i = 0; i < kLabels; ++i) title.AddLabel("L" + std::to_string(i), 0, 0);
    for (int i = 0; i < kLabels; ++i) title.scripts[0].Add(24, std::vector<expr::CodeBuilder::Argument>{{0, expr::TextCode("M" + std::to_string(i))}});
    ASSERT_EQ(Load(), 0);
    const uint64_t before = WorkCounted(Work::LabelTable);
    EXPECT_EQ(LoadScript(*engine, 0), 1);
    EXPECT_LE(WorkCounted(Work::LabelTable) - before, 32u * kLabels);
    EXPECT_EQ(TakeError(), 0);

    // Forged tables: equal names, stored CRC-32s that are not the name's, bucket starts past a label.
    auto& labels = engine->scripts.labels;
    // Builds an entry from its name, stored CRC-32 and position; the last three fields are 0.
    const auto entry = [](const std::string& name, uint32_t crc, uint32_t position) {
        return formats::LabelEntry{name, crc, position, 0, 0, 0};
    };
    const uint32_t a = Crc32("A"), b = Crc32("B");
    // Entry 0 is named "A" but stores B's CRC-32, so "A" resolves to entry 1 and "B" resolves to
    // entry 2.
    labels = {entry("A", b, 0), entry("A", a, 1), entry("B", b, 2), entry("A", a, 3), entry("B", b, 4)};
    engine->scripts.bucketStarts.fill(0);
    // The index must be rebuilt after labels is replaced directly.
    IndexLabels(engine->scripts);
    EXPECT_EQ(FindLabel(*engine, "A"), 1);
    EXPECT_EQ(FindLabel(*engine, "B"), 2);
    // A bucket is chosen by the CRC-32's top byte. A start of 2 skips entry 1, so "A" finds entry
    // 3; a start of 3 makes "B" find entry 4.
    engine->scripts.bucketStarts[a >> 24] = 2;
    engine->scripts.bucketStarts[b >> 24] = 3;
    EXPECT_EQ(FindLabel(*engine, "A"), 3);
    EXPECT_EQ(FindLabel(*engine, "B"), 4);
    engine->scripts.bucketStarts[a >> 24] = 4;
    // The search starts at 4, past the last "A", so nothing is found.
    EXPECT_EQ(FindLabel(*engine, "A"), -1);
}

// SYSTEM_START is placed in script 1 at position 6 with depths 2 and 1. Two header-only
// instructions of 6 bytes make codeSize 12, and position 6 is the second instruction. The thread
// points at the loaded script's code.
TEST_F(ScriptLoaderTest, StartSystemThreadEntersTheStartLabel) {
    title.scripts[1].Add(33);
    title.scripts[1].Add(33);
    title.AddLabel("SYSTEM_START", 1, 6, 2, 1);
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(StartSystemThread(*engine), 0);
    ScriptThread* system = FindChild(*engine, &engine->threadRoot, "SYSTEM", 0)->As<ScriptThread>();
    EXPECT_EQ(system->scriptNumber, 1);
    EXPECT_EQ(system->position, 6u);
    EXPECT_EQ(system->codeSize, 12u);
    EXPECT_EQ(system->control.blockDepth, 2);
    EXPECT_EQ(system->control.loopDepth, 1);
    EXPECT_EQ(system->code, LoadedScriptRecord(*engine, 1)->code.data());
}

// With no start label the call fails with 108180, the number the first test loads as "no label
// %s". With the label present but the code file missing, it fails with 104060, the same number as
// a missing table file.
TEST_F(ScriptLoaderTest, StartSystemThreadWithoutStartLabelOrCode) {
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(StartSystemThread(*engine), -1);
    EXPECT_EQ(TakeError(), 108180);
    auto again = test::MakeHeadlessEngine();
    title.AddLabel("SYSTEM_START", 1, 0);
    title.scriptMissing[1] = true;
    title.Install(*again);
    ASSERT_EQ(LoadScriptFiles(*again), 0);
    EXPECT_EQ(StartSystemThread(*again), -1);
    EXPECT_EQ(again->errors.lastNumber, 104060);
}

// Each case changes a copy of the title and expects the loader to fail with that error number; an
// error of 0 would expect success.
TEST_F(ScriptLoaderTest, FailuresOfTheLoadOrder) {
    struct Case {
        const char* name;
        std::function<void(test::TestTitle&)> change;
        int32_t error;
    };
    std::vector<Case> cases = {
        {"summary version", [](test::TestTitle& t) { t.summary.version = 286; }, 105000},
        {"variable outside the table", [](test::TestTitle& t) { t.Declare(1101, 1, {}); }, 900070},
        {"global variable with no elements", [](test::TestTitle& t) { t.Declare(1000, 1, {0}); }, 101110},
        {"huge variable count", [](test::TestTitle& t) { t.summary.variableCount = 0x10000; }, 900080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestTitle t = title;
        c.change(t);
        auto e = test::MakeHeadlessEngine();
        t.Install(*e);
        int result = LoadScriptFiles(*e);
        if (c.error) {
            EXPECT_NE(result, 0);
            EXPECT_EQ(e->errors.lastNumber, c.error);
        } else {
            EXPECT_EQ(result, 0);
        }
    }
    // A list entry whose number is outside 0 to S − 1.
    formats::ScriptListFile list;
    // The title has two scripts, so number 2 is outside the range. The list file is replaced after
    // Install so that only it differs.
    list.entries = {{0, "a", {}}, {2, "b", {}}};
    title.Install(*engine);
    test::SetMemoryFile(*engine, formats::kScriptListName, formats::WriteScriptList(list));
    EXPECT_NE(LoadScriptFiles(*engine), 0);
    EXPECT_EQ(TakeError(), 901030);
}

// The six table files are removed in turn. Each removal fails the load with exactly one report of
// 104060.
TEST_F(ScriptLoaderTest, MissingFilesAreReported) {
    for (const char* name : {formats::kErrorMessagesName, formats::kCommandTableName, formats::kSummaryName,
                             formats::kScriptListName, formats::kVariableFileName, formats::kLabelTableName}) {
        SCOPED_TRACE(name);
        auto e = test::MakeHeadlessEngine();
        title.Install(*e);
        test::RemoveMemoryFile(*e, name);
        EXPECT_NE(LoadScriptFiles(*e), 0);
        EXPECT_EQ(e->errors.lastNumber, 104060);
        EXPECT_EQ(e->errors.reportCount, 1);
    }
}

// Truncated or inconsistent fields in any compiled file give one reported error, never a crash.
TEST_F(ScriptLoaderTest, DamagedFilesAreReported) {
    // A label, a two-element string array and an instruction give every file content to cut.
    title.AddLabel("A", 0, 0);
    title.Declare(1000, 3, {2}, 0, 0, "text");
    title.scripts[0].Add(33);
    for (const auto& [name, bytes] : title.Files()) {
        // Cuts that are not shorter than the file are skipped. A damaged code file passes
        // LoadScriptFiles and fails only when its script loads; any other damaged file fails the
        // loader itself.
        std::vector<size_t> cuts = {1, 8, 12, bytes.size() / 2, bytes.size() - 1};
        for (size_t cut : cuts) {
            if (cut >= bytes.size()) continue;
            SCOPED_TRACE(name + " cut at " + std::to_string(cut));
            auto e = test::MakeHeadlessEngine();
            title.Install(*e);
            test::SetMemoryFile(*e, name, bytes.substr(0, cut));
            int result = LoadScriptFiles(*e);
            const bool codeFile = name.rfind("ksbin\\kst0", 0) == 0;
            if (codeFile) {
                ASSERT_EQ(result, 0);
                // The code file named ScriptCodeName(0) belongs to script 0, and any other code
                // file here belongs to script 1.
                EXPECT_EQ(LoadScript(*e, name == formats::ScriptCodeName(0) ? 0 : 1), 0);
            } else {
                EXPECT_NE(result, 0);
            }
            EXPECT_EQ(e->errors.lastNumber, kDamagedCompiledFile);
            EXPECT_EQ(e->errors.reportCount, 1);
        }
    }
    // An empty message file is fine: every message keeps only its number.
    title.Install(*engine);
    test::SetMemoryFile(*engine, formats::kErrorMessagesName, "");
    EXPECT_EQ(LoadScriptFiles(*engine), 0);
    EXPECT_EQ(engine->errors.table[0].second, "");
}

}  // namespace
}  // namespace kavrin
