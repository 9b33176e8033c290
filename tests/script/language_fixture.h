// A title in memory with the project's real command table, for running hand-assembled language
// commands through the scheduler: jump positions are patched into argument records after the fact.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/expression_code.h"
#include "script/scheduler.h"
#include "script/script_loader.h"
#include "script/thread.h"
#include "script/variables.h"
#include "support/test_engine.h"
#include "support/test_title.h"

namespace kavrin::test {

// Command names and argument kinds from the table kscom writes (tools/kscom/commands.def).
inline void UseCommandDefinitions(formats::CommandTableFile& table) {
    std::ifstream in(SourceDir() + "/tools/kscom/commands.def");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        int number = -1;
        if (!(words >> word) || word != "cmd" || !(words >> number) || number < 0 || number >= 91) continue;
        formats::CommandInfo info;
        words >> info.name;
        while (words >> word) {
            formats::CommandArgumentInfo argument;
            const size_t colon = word.find(':');
            argument.name = word.substr(0, colon);
            if (colon != std::string::npos && colon + 1 < word.size()) {
                const char kind = word[colon + 1];
                argument.kind = kind == 's' ? 1 : kind == 'r' ? 2 : 0;
                if (colon + 2 < word.size()) argument.checkClass = static_cast<uint8_t>(std::stoi(word.substr(colon + 2)));
            }
            info.arguments.push_back(argument);
        }
        table.commands[number] = info;
    }
}

class LanguageTest : public ::testing::Test {
protected:
    using Argument = expr::CodeBuilder::Argument;

    void SetUp() override {
        engine = MakeHeadlessEngine();
        UseCommandDefinitions(title.commands);
        title.AddScript("main.kss");
        title.AddLabel("SYSTEM_START", 0, 0);
        title.Declare(1000, 1, {}, 0);
        title.Declare(1001, 3, {}, 0, 0, "");
        title.Declare(1002, 2, {}, 0, 0.0);
    }

    expr::CodeBuilder& Code(uint32_t script = 0) { return title.scripts[script]; }
    uint32_t Add(uint8_t command, std::vector<Argument> arguments = {}, uint32_t script = 0) {
        return Code(script).Add(command, arguments);
    }
    // An instruction whose records carry only length fields (jump positions); returns its position.
    uint32_t AddJumps(uint8_t command, std::vector<expr::ArgumentRecord> records, uint32_t script = 0) {
        return Code(script).AddRecords(command, records);
    }
    // Writes a code position into the length field of record `record` of the instruction at `at`.
    void Patch(uint32_t at, int record, uint32_t value, uint32_t script = 0) {
        std::string& code = Code(script).code;
        const size_t p = at + 6 + 12 * record + 4;
        for (int i = 0; i < 4; ++i) code[p + i] = static_cast<char>(value >> (8 * i));
    }
    // A record whose expression is stored in the argument area.
    expr::ArgumentRecord Expression(const std::string& code, uint8_t id = 0, uint32_t script = 0) {
        expr::ArgumentRecord r;
        r.id = id;
        r.length = static_cast<uint32_t>(code.size());
        r.offset = Code(script).StoreExpression(code);
        return r;
    }
    // IF cond (else and end patched later).
    uint32_t If(const std::string& condition, uint32_t script = 0) {
        return AddJumps(26, {Expression(condition, 0, script), {1}, {2}}, script);
    }
    uint32_t End(uint32_t script = 0) { return AddJumps(30, {}, script); }
    // Appends a text to variable 1001.
    void Mark(const std::string& text, uint32_t script = 0) {
        Add(35, {{0, expr::ExpressionBuilder().Variable(1001).Take(), 1, 1}, {1, expr::TextCode(text)}}, script);
    }
    // Appends system variable n's element k and a comma to variable 1001.
    void MarkSystem(uint16_t n, int64_t k = 0, uint32_t script = 0) {
        std::string value = expr::ExpressionBuilder().Indexed(n, '#').Integer(k).CloseIndex().Text(",").Op('+').Take();
        if (k == 0) value = expr::ExpressionBuilder().Variable(n, '#').Text(",").Op('+').Take();
        Add(35, {{0, expr::ExpressionBuilder().Variable(1001).Take(), 1, 1}, {1, value}}, script);
    }
    void Stop(uint32_t script = 0) { Add(80, {{0, expr::IntegerCode(1000)}}, script); }

    // Loads the title, starts SYSTEM and runs one frame.
    void Run() {
        title.Install(*engine);
        ASSERT_EQ(LoadScriptFiles(*engine), 0);
        ASSERT_EQ(StartSystemThread(*engine), 0);
        system = FindChild(*engine, &engine->threadRoot, "SYSTEM", 0)->As<ScriptThread>();
        RunPasses(*engine);
    }
    // One command a frame, each followed by a long wait (Stop): Start runs the first frame, Step each next
    // one. A failing command makes the thread yield before its wait, which then runs in one more pass.
    void Start() {
        Run();
        Settle();
    }
    void Step() {
        system->waitFrames = 0;
        RunPasses(*engine);
        Settle();
    }
    void Settle() {
        if (system->waitFrames == 0 && !engine->run.quitRequested) RunPasses(*engine);
    }
    std::string Marks() { return FindVariable(*engine, 1001)->strings[0]; }
    int32_t TakeError() {
        int32_t number = engine->errors.reportCount > reports ? engine->errors.lastNumber : 0;
        reports = engine->errors.reportCount;
        return number;
    }

    std::unique_ptr<Engine> engine;
    TestTitle title;
    ScriptThread* system = nullptr;
    int reports = 0;
};

}  // namespace kavrin::test
