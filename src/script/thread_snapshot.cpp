/*
 * Turns a thread's control stacks and position into text and back. WriteThreadSnapshot writes the
 * fixed 8-byte header, then every number as 4-bit letters. The letters hold the block, call and
 * loop counts, each followed by its entries, two reserved zero fields, the current field, the
 * position, and the running script's name with its length. RestoreThreadSnapshot checks the header
 * and lets Parse read the same layout through LetterReader into a separate Restored copy. That
 * copy starts from the thread's own control state; it is applied to the thread, and the thread
 * then jumps to the script with the matching name. Any change to the writer's field order must be
 * made in Parse as well.
 */
#include "script/thread_snapshot.h"

#include <algorithm>

#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"
#include "script/command_handlers.h"
#include "script/control_flow.h"
#include "script/script_files.h"
#include "script/thread.h"

namespace kavrin {

namespace {

constexpr char kHeader[8] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr size_t kNameLimit = 262;

// Numbers as letters: one letter per 4-bit digit, most significant first, 'a' for 0 to 'p' for 15.
void PutLetters(std::string& out, uint32_t value, int digits) {
    // Value 26 with 2 digits is 0x1a and writes "bk"; bits above 4 * digits are dropped.
    for (int i = digits - 1; i >= 0; --i) out.push_back(static_cast<char>('a' + ((value >> (4 * i)) & 15)));
}

// Reads letters from a text that may be damaged anywhere: every read checks what is left.
class LetterReader {
public:
    explicit LetterReader(std::string_view text) : text_(text) {}
    // Reads exactly `digits` letters, so 8 letters fill all 32 bits. A short text, or any letter
    // outside a to p, fails.
    bool Number(int digits, uint32_t& out) {
        if (text_.size() - at_ < static_cast<size_t>(digits)) return false;
        out = 0;
        for (int i = 0; i < digits; ++i) {
            const unsigned char c = static_cast<unsigned char>(text_[at_++]);
            if (c < 'a' || c > 'p') return false;
            out = out << 4 | (c - 'a');
        }
        return true;
    }
    // Every depth, also those saved inside block, call and loop entries, is later copied into a live depth
    // and used as a stack index: a snapshot from a save file must not be able to name one outside.
    bool Depth(uint32_t& out) { return Number(2, out) && out < static_cast<uint32_t>(kStackDepth); }
    // The bytes are a view into the text, so they remain valid only as long as the text given to
    // the reader.
    bool Bytes(size_t count, std::string_view& out) {
        if (text_.size() - at_ < count) return false;
        out = text_.substr(at_, count);
        at_ += count;
        return true;
    }

private:
    std::string_view text_;
    size_t at_ = 0;
};

// Parse writes here rather than into the thread, so a text that fails to parse leaves the thread
// as it was; `name` views the snapshot text.
struct Restored {
    ControlState control;
    uint32_t currentField = 0;
    uint32_t position = 0;
    std::string_view name;
};

bool Parse(std::string_view text, const ControlState& previous, Restored& r) {
    LetterReader in(text.substr(sizeof kHeader));
    ControlState& c = r.control;
    // Starting from the live state keeps the stack entries above the restored depths unchanged.
    c = previous;
    uint32_t v = 0, depth = 0;
    if (!in.Depth(depth)) return false;
    c.blockDepth = static_cast<int8_t>(depth);
    for (uint32_t i = 0; i < depth; ++i) {
        if (!in.Depth(v)) return false;
        c.blockSavedLoopDepth[i] = static_cast<uint8_t>(v);
        if (!in.Number(8, c.blockStart[i]) || !in.Number(8, c.blockEnd[i])) return false;
    }
    // The writer always puts zero in these two reserved letters; they are read and discarded.
    if (!in.Number(2, v)) return false;  // reserved
    if (!in.Depth(depth)) return false;
    c.callLevel = static_cast<int8_t>(depth);
    for (uint32_t i = 0; i < depth; ++i) {
        if (!in.Depth(v)) return false;
        c.callSavedBlockDepth[i] = static_cast<uint8_t>(v);
        if (!in.Depth(v)) return false;
        c.callSavedLoopDepth[i] = static_cast<uint8_t>(v);
        if (!in.Number(8, c.callReturnPosition[i]) || !in.Number(8, v)) return false;
        c.callReturnScript[i] = static_cast<uint16_t>(v);
    }
    if (!in.Depth(depth)) return false;
    c.loopDepth = static_cast<int8_t>(depth);
    for (uint32_t i = 0; i < depth; ++i) {
        if (!in.Depth(v)) return false;
        c.loopSavedBlockDepth[i] = static_cast<uint8_t>(v);
        if (!in.Number(8, c.loopBody[i]) || !in.Number(8, c.loopEnd[i])) return false;
        if (!in.Number(8, v)) return false;
        // Counters and limits are written as their uint32 bit pattern, so -1 travels as "pppppppp"
        // and casts back to -1.
        c.loopCounter[i] = static_cast<int32_t>(v);
        if (!in.Number(8, v)) return false;
        c.loopLimit[i] = static_cast<int32_t>(v);
    }
    uint32_t length = 0;
    // The leading two letters are the second reserved field.
    if (!in.Number(2, v) || !in.Number(8, r.currentField) || !in.Number(8, r.position) || !in.Number(8, length))
        return false;
    // The name length is bounded only by what is left of the text; any bytes after the name are
    // ignored.
    return in.Bytes(length, r.name);
}

}  // namespace

std::string WriteThreadSnapshot(const Engine& engine, const ScriptThread& thread) {
    const ControlState& c = thread.control;
    std::string out(kHeader, sizeof kHeader);
    // Counts are clamped to 0 through kStackDepth - 1, the range Depth accepts when reading, so a
    // negative depth writes no entries.
    const int blocks = std::clamp<int>(c.blockDepth, 0, kStackDepth - 1);
    PutLetters(out, blocks, 2);
    for (int i = 0; i < blocks; ++i) {
        PutLetters(out, c.blockSavedLoopDepth[i], 2);
        PutLetters(out, c.blockStart[i], 8);
        PutLetters(out, c.blockEnd[i], 8);
    }
    PutLetters(out, 0, 2);
    const int calls = std::clamp<int>(c.callLevel, 0, kStackDepth - 1);
    PutLetters(out, calls, 2);
    for (int i = 0; i < calls; ++i) {
        PutLetters(out, c.callSavedBlockDepth[i], 2);
        PutLetters(out, c.callSavedLoopDepth[i], 2);
        PutLetters(out, c.callReturnPosition[i], 8);
        PutLetters(out, c.callReturnScript[i], 8);
    }
    const int loops = std::clamp<int>(c.loopDepth, 0, kStackDepth - 1);
    PutLetters(out, loops, 2);
    for (int i = 0; i < loops; ++i) {
        PutLetters(out, c.loopSavedBlockDepth[i], 2);
        PutLetters(out, c.loopBody[i], 8);
        PutLetters(out, c.loopEnd[i], 8);
        PutLetters(out, static_cast<uint32_t>(c.loopCounter[i]), 8);
        PutLetters(out, static_cast<uint32_t>(c.loopLimit[i]), 8);
    }
    PutLetters(out, 0, 2);
    PutLetters(out, thread.currentField, 8);
    PutLetters(out, thread.position, 8);
    // A thread whose script has no name writes length 0 and no name bytes.
    const std::string* name = ScriptName(engine, thread.scriptNumber);
    const std::string_view file = name ? std::string_view(*name) : std::string_view();
    PutLetters(out, static_cast<uint32_t>(file.size()), 8);
    out.append(file);
    return out;
}

int RestoreThreadSnapshot(Engine& engine, ScriptThread& thread, std::string_view text) {
    Restored r;
    // The header is compared here because Parse skips it without reading it.
    if (text.size() < sizeof kHeader || text.substr(0, sizeof kHeader) != std::string_view(kHeader, sizeof kHeader) ||
        !Parse(text, thread.control, r)) {
        ReportErrorAt(engine, 900000, ErrorLevel::Command);
        return -1;
    }
    // Control state and field are applied before the name lookup. An unknown script name therefore
    // still leaves them, and the position, restored while 102130 is reported with the current
    // command's name.
    thread.control = r.control;
    thread.currentField = r.currentField;
    // The name is cut to kNameLimit bytes before the case-insensitive comparison.
    const std::string_view name = r.name.substr(0, kNameLimit);
    const auto& names = engine.scripts.names;
    auto found = std::find_if(names.begin(), names.end(),
                              [&](const std::string& n) { return dbcs::EqualsIgnoringCase(n, name); });
    if (found == names.end()) {
        const std::string* command = CommandName(engine, engine.currentOpcode);
        ReportErrorAt(engine, 102130, ErrorLevel::Command, {command ? *command : std::string(), name});
        thread.position = r.position;
        return -1;
    }
    // The index of the matching entry in names is used as the script number.
    return JumpToScript(engine, thread, static_cast<uint16_t>(found - names.begin()), r.position);
}

}  // namespace kavrin
