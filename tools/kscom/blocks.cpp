// Blocks, loops, calls and labels: IF/ELSEIF/ELSE/END and LOOP/LOOPEND flattened into the block commands with
// their code positions, the jumps out of them, GOSUB/RETURN with values, GOTO, and where each label lies.
#include <optional>

#include "compiler_parts.h"

namespace kavrin::kscom {

namespace {

// Byte offset of the 4-byte field lying 4 bytes into argument record `record` of the instruction
// starting at `instruction`; Patch later writes a code position there.
size_t RecordLengthField(uint32_t instruction, int record) {
    return instruction + expr::kInstructionHeaderSize + expr::kArgumentRecordSize * record + 4;
}

// Only the id is set and the rest keeps its defaults, because the position this record will hold
// is known only once a later line patches it.
expr::ArgumentRecord PositionRecord(uint8_t id) {
    expr::ArgumentRecord record;
    record.id = id;
    return record;
}

}  // namespace

// ---- labels ----

void Compiler::DefineLabel(const std::vector<Token>& tokens) {
    const std::string& name = tokens[0].text;
    const bool tooLong = name.size() > formats::kLabelNameLimit;
    // A label is known even when its line fails, so that its uses do not fail as well.
    std::optional<LabelSite> earlier;
    // An overlong name goes to brokenLabels_ instead of labelSites_, so RequireLabel turns each
    // later use into a ConsequentError rather than a second report.
    if (tooLong) {
        brokenLabels_.insert(name);
    } else if (auto [it, added] = labelSites_.emplace(name, LabelSite{file_, line_}); !added) {
        earlier = it->second;
    }
    if (tokens[1].kind != TokenKind::End) Fail("a label stands alone on its line");
    if (tooLong) Fail("label name longer than 255 bytes");
    if (earlier)
        Fail("label *" + name + " already defined at " + sources_[earlier->file].name + ":" +
             std::to_string(earlier->line));
}

void Compiler::PlaceLabel(const std::string& name) {
    // Stores the file index with the builder's current position, and beside them the open IF and
    // LOOP counts at the label, narrowed to bytes.
    labelPositions_[name] = {static_cast<uint32_t>(file_), builder_.Position()};
    labelDepths_[name] = {static_cast<uint8_t>(Depth(false)), static_cast<uint8_t>(Depth(true))};
}

void Compiler::RequireLabel(const std::string& name) {
    // Uses of a name already reported at its definition throw quietly instead of adding another
    // error.
    if (brokenLabels_.count(name)) throw ConsequentError{};
    if (name.size() > formats::kLabelNameLimit) Fail("label name longer than 255 bytes");
    if (!labelSites_.count(name)) Fail("unknown label *" + name);
}

void Compiler::Goto(const std::vector<Token>& tokens) {
    TokenCursor cursor(tokens);
    cursor.Next();
    expr::CodeBuilder::Argument argument;
    argument.id = 0;
    // Argument id 0 carries the target: a *label becomes its name as text code marked
    // kArgIntegerAlt, and anything else must be a text expression.
    if (cursor.Peek().kind == TokenKind::Label) {
        const std::string& name = cursor.Next().text;
        RequireLabel(name);
        argument.expression = expr::TextCode(name);
        argument.valueType = expr::kArgIntegerAlt;
    } else {
        ExprPtr value = Parse(cursor);
        if (value->type != ValueKind::Text) Fail("GOTO takes *label or a text expression");
        argument.expression = Emit(*value);
        argument.valueType = ValueTypeCode(kString, *value, false);
    }
    if (!cursor.AtEnd()) Fail("unexpected " + Describe(cursor.Peek()) + " after the label");
    builder_.Add(kGotoCommand, std::span(&argument, 1), Line());
}

// ---- blocks ----

// Compiles IF/ELSEIF/ELSE/END, LOOP/LOOPEND, BREAK/CONTINUE/LOOPBREAK/LOOPCONTINUE, GOSUB *label(...) and
// RETURN(...); false when the line is none of them.
bool Compiler::ControlStatement(const std::vector<Token>& tokens) {
    TokenCursor cursor(tokens);
    const Token& first = cursor.Next();
    // Keywords are matched on the upper-cased word, so any letter case selects them.
    std::string word = Upper(first.text);
    if (word == "IF") {
        OpenIf(cursor);
        return true;
    }
    if (word == "ELSEIF" || word == "ELSE") {
        NextBranch(cursor, word);
        return true;
    }
    if (word == "END" || word == "LOOPEND") {
        CloseBlock(cursor, word == "LOOPEND");
        return true;
    }
    if (word == "LOOP") {
        OpenLoop(cursor);
        return true;
    }
    if (word == "SKIPTOEND") Fail("SKIPTOEND is placed by the compiler; write ELSEIF or ELSE");
    if (word == "BREAK" || word == "CONTINUE" || word == "LOOPBREAK" || word == "LOOPCONTINUE") {
        // An identifier followed by an assignment operator marks the command form, and returning
        // false leaves the whole line to ordinary command compilation.
        if (!cursor.AtEnd() && cursor.Peek().kind == TokenKind::Identifier && AssignOperator(cursor.Peek(1)) >= 0)
            return false;  // the command form: BREAK count=2
        // LOOPBREAK and LOOPCONTINUE count open LOOPs while BREAK and CONTINUE count open IF
        // blocks, and the count may not exceed that depth.
        bool loop = word.starts_with("LOOP");
        int count = CountArgument(cursor, word.c_str(), Depth(loop));
        expr::CodeBuilder::Argument argument;
        argument.expression = expr::IntegerCode(count);
        // The instruction code is looked up in the command table by the keyword itself, with the
        // count as its only argument.
        builder_.Add(static_cast<uint8_t>(table_.Find(word)), std::span(&argument, 1), Line());
        return true;
    }
    // GOSUB is taken here only with a *label and RETURN only bare or bracketed; other forms fall
    // through to false.
    if (word == "GOSUB" && cursor.Peek().kind == TokenKind::Label) {
        std::vector<expr::CodeBuilder::Argument> arguments(1);
        const std::string& name = cursor.Next().text;
        RequireLabel(name);
        arguments[0].expression = expr::TextCode(name);
        arguments[0].valueType = expr::kArgIntegerAlt;
        // Values start at id 1 because id 0 holds the label.
        ValueList(cursor, "GOSUB", 1, arguments);
        builder_.Add(kGosubCommand, arguments, Line());
        return true;
    }
    if (word == "RETURN" && (cursor.AtEnd() || cursor.IsOperator("("))) {
        std::vector<expr::CodeBuilder::Argument> arguments;
        ValueList(cursor, "RETURN", 0, arguments);
        builder_.Add(kReturnCommand, arguments, Line());
        return true;
    }
    return false;
}

// A block opens even when its line fails, so that its closing line does not fail as well.
void Compiler::OpenIf(TokenCursor& cursor) {
    // Depth is taken before the push, so the block that would make kNestingLimit + 1 open IFs
    // fails; it is still pushed so that its END finds a partner.
    const bool tooDeep = Depth(false) >= kNestingLimit;
    OpenBlock opened;
    opened.line = line_;
    blocks_.push_back(opened);
    if (tooDeep) Fail("more than 15 nested IF blocks");
    // Record 0 holds the condition, while records 1 and 2 wait for the start of the next branch
    // and the position of END.
    expr::ArgumentRecord records[3] = {ConditionRecord(cursor, "IF"), PositionRecord(1), PositionRecord(2)};
    uint32_t at = builder_.AddRecords(26, records, Line());
    OpenBlock& block = blocks_.back();
    // nextPatch is the single field the next ELSEIF or ELSE fills; endPatches gathers every field
    // that END fills.
    block.nextPatch = RecordLengthField(at, 1);
    block.endPatches.push_back(RecordLengthField(at, 2));
}

void Compiler::NextBranch(TokenCursor& cursor, const std::string& word) {
    // A branch word needs an IF as the innermost open block; inside a LOOP, the message names the
    // loop's opening line.
    if (blocks_.empty() || blocks_.back().loop) {
        if (!blocks_.empty())
            Fail(word + " inside the LOOP opened at line " + std::to_string(blocks_.back().line));
        Fail(word + " without IF");
    }
    OpenBlock& block = blocks_.back();
    if (block.sawElse) Fail(word + " after ELSE");
    builder_.AddRecords(27, {}, Line());  // SKIPTOEND closes the branch before
    // at lies just after the skip, at the start of the new branch, so the previous condition's
    // next field is patched to point past the skip.
    uint32_t at = builder_.Position();
    Patch(block.nextPatch, at);
    // Cleared so that no next field stays pending after ELSE; ELSEIF sets it again from its own
    // instruction, which starts at at.
    block.nextPatch = kNoPatch;
    if (word == "ELSEIF") {
        expr::ArgumentRecord records[3] = {ConditionRecord(cursor, "ELSEIF"), PositionRecord(1), PositionRecord(2)};
        builder_.AddRecords(7, records, Line());
        block.nextPatch = RecordLengthField(at, 1);
        block.endPatches.push_back(RecordLengthField(at, 2));
    } else {
        block.sawElse = true;
        if (!cursor.AtEnd()) Fail("ELSE stands alone; write ELSEIF for a condition");
        // ELSE emits the same instruction as ELSEIF but with no records, and sawElse makes any
        // branch word after it fail.
        builder_.AddRecords(7, {}, Line());
    }
}

void Compiler::OpenLoop(TokenCursor& cursor) {
    const bool tooDeep = Depth(true) >= kNestingLimit;
    OpenBlock opened;
    opened.loop = true;
    opened.line = line_;
    blocks_.push_back(opened);
    if (tooDeep) Fail("more than 15 nested LOOPs");
    if (cursor.AtEnd()) Fail("LOOP needs a count (-1 for a loop without end)");
    ExprPtr count = Parse(cursor);
    if (!cursor.AtEnd()) Fail("unexpected " + Describe(cursor.Peek()) + " after the count");
    if (count->type == ValueKind::Text) Fail("LOOP needs a number");
    std::string code = Emit(*count);
    // Record 0 carries the count expression, stored through the builder with its length, and
    // record 1 waits for the position of LOOPEND.
    expr::ArgumentRecord records[2] = {PositionRecord(0), PositionRecord(1)};
    records[0].valueType = ValueTypeCode(kNumeric, *count, false);
    records[0].length = static_cast<uint32_t>(code.size());
    records[0].offset = builder_.StoreExpression(code);
    uint32_t at = builder_.AddRecords(37, records, Line());
    blocks_.back().endPatches.push_back(RecordLengthField(at, 1));
}

// END (loop false) or LOOPEND (loop true).
void Compiler::CloseBlock(TokenCursor& cursor, bool loop) {
    const std::string word = loop ? "LOOPEND" : "END";
    if (blocks_.empty()) Fail(word + (loop ? " without LOOP" : " without IF"));
    if (blocks_.back().loop != loop) {
        const OpenBlock inner = blocks_.back();
        // Either the inner block's own closing line is missing (a block of this kind lies further out: both
        // close here) or the word is wrong (the inner block closes); either way the lines after it compile
        // as the author meant more often than not.
        size_t keep = blocks_.size() - 1;
        // The search starts from the innermost block: END with [IF, LOOP] open finds the IF at 0
        // and drops both, while END with only [LOOP] open finds none and drops the LOOP alone; no
        // dropped block gets its end positions.
        for (size_t i = blocks_.size(); i-- > 0;)
            if (blocks_[i].loop == loop) {
                keep = i;
                break;
            }
        blocks_.resize(keep);
        Fail(word + " inside the " + (inner.loop ? "LOOP" : "IF") + " opened at line " + std::to_string(inner.line));
    }
    // The block is copied before pop_back because its endPatches are still needed.
    const OpenBlock block = blocks_.back();
    blocks_.pop_back();
    if (!cursor.AtEnd()) Fail(word + " stands alone");
    uint32_t at = builder_.AddRecords(loop ? 40 : 30, {}, Line());
    // Every field gathered since the opening line, from IF and each ELSEIF or from LOOP, receives
    // the position of this closing instruction.
    for (size_t patch : block.endPatches) Patch(patch, at);
}

void Compiler::Patch(size_t offset, uint32_t value) {
    if (offset == kNoPatch) return;  // a block whose opening line failed
    // Writes value low byte first into the 4 bytes at offset, which must lie inside builder_.code.
    for (int i = 0; i < 4; ++i) builder_.code[offset + i] = static_cast<char>(value >> (8 * i));
}

expr::ArgumentRecord Compiler::ConditionRecord(TokenCursor& cursor, const char* word) {
    // The condition takes the rest of the line and must be numeric; its code is stored in the
    // builder and referred to by offset and length as id 0.
    if (cursor.AtEnd()) Fail(std::string(word) + " needs a condition");
    ExprPtr condition = Parse(cursor);
    if (!cursor.AtEnd()) Fail("unexpected " + Describe(cursor.Peek()) + " after the condition");
    if (condition->type == ValueKind::Text) Fail(std::string(word) + " needs a number as its condition");
    std::string code = Emit(*condition);
    expr::ArgumentRecord record;
    record.id = 0;
    record.valueType = ValueTypeCode(kNumeric, *condition, false);
    record.length = static_cast<uint32_t>(code.size());
    record.offset = builder_.StoreExpression(code);
    return record;
}

int Compiler::CountArgument(TokenCursor& cursor, const char* word, int open) {
    // Without an argument the count is 1; otherwise it must fold to an integer constant between 1
    // and open, so BREAK 2 with one open IF fails with 'BREAK 2 with only 1 open IF'.
    int64_t count = 1;
    if (!cursor.AtEnd()) {
        ExprPtr value = Parse(cursor);
        auto constant = ConstantInteger(*value);
        if (!constant || value->type != ValueKind::Integer) Fail(std::string(word) + " takes a constant count");
        count = *constant;
    }
    if (!cursor.AtEnd()) Fail("unexpected " + Describe(cursor.Peek()) + " after the count");
    if (count < 1) Fail(std::string(word) + " takes a count of at least 1");
    if (count > open)
        Fail(std::string(word) + " " + std::to_string(count) + " with only " + std::to_string(open) + " open " +
             (std::string(word).starts_with("LOOP") ? "LOOP" : "IF") + (open == 1 ? "" : "s"));
    return static_cast<int>(count);
}

// "(v1, v2, ...)": value i (1-based) goes to the integer, real or text id of slot i, by its type.
void Compiler::ValueList(TokenCursor& cursor, const char* word, int firstId,
                         std::vector<expr::CodeBuilder::Argument>& arguments) {
    // A bare word passes no values; otherwise the list must be bracketed.
    if (cursor.AtEnd()) return;
    cursor.Expect("(");
    int slot = 0;
    while (!cursor.IsOperator(")")) {
        // slot counts every value whatever its type, and at most 8 are allowed.
        if (++slot > 8) Fail(std::string(word) + " takes at most 8 values");
        ExprPtr value = Parse(cursor);
        expr::CodeBuilder::Argument argument;
        argument.expression = Emit(*value);
        // Ids fall in three bands of 8 by type, indexed by slot: with firstId 1, as for GOSUB,
        // integers get 1 to 8, reals 9 to 16 and text 17 to 24; with firstId 0, as for RETURN,
        // each band starts one lower.
        if (value->type == ValueKind::Text) {
            argument.id = static_cast<uint8_t>(firstId + 15 + slot);
            argument.valueType = expr::kArgIntegerAlt;
        } else if (value->type == ValueKind::Real) {
            argument.id = static_cast<uint8_t>(firstId + 7 + slot);
            argument.valueType = expr::kArgReal;
        } else {
            argument.id = static_cast<uint8_t>(firstId - 1 + slot);
            argument.valueType = ValueTypeCode(kNumeric, *value, false);
        }
        arguments.push_back(std::move(argument));
        if (cursor.IsOperator(",")) {
            cursor.Next();
            // A comma must be followed by another value, so a trailing comma before ')' fails.
            if (cursor.IsOperator(")")) Fail("a value is missing before ')'");
        } else if (!cursor.IsOperator(")")) {
            Fail("expected ',' or ')', found " + Describe(cursor.Peek()));
        }
    }
    cursor.Next();
    if (!cursor.AtEnd()) Fail("unexpected " + Describe(cursor.Peek()) + " after the values");
}

int Compiler::Depth(bool loop) const {
    int n = 0;
    // Counts the open blocks of one kind across the whole stack, however they interleave with the
    // other kind.
    for (const auto& b : blocks_) n += b.loop == loop;
    return n;
}

// Every block still open at the end of its file.
void Compiler::CheckBlocksClosed() {
    for (const OpenBlock& block : blocks_) {
        // line_ is set to each block's opening line so that its report points there.
        line_ = block.line;
        Record(block.loop ? "LOOP without LOOPEND" : "IF without END");
    }
}

}  // namespace kavrin::kscom
