/*
 * Implements three script commands: STRING, VARINFO and MATH. Each one fetches its arguments,
 * picks one mode by which optional arguments are given, and writes one result into a variable
 * reference. STRING converts between text and numbers or edits text by character (substring,
 * deletion, width change, case). VARINFO reports a variable's type, its shape or counts of its
 * characters. MATH computes a real function, a random integer or a CRC-32. Text is walked with the
 * double-byte helpers, so a two-byte character counts as one. Failures go through Report, which
 * logs at command level and gives −1 for the handler to return.
 */
#include "script/string_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/engine.h"
#include "core/error.h"
#include "formats/crc32.h"
#include "formats/dbcs.h"
#include "script/arguments.h"
#include "script/command_handlers.h"
#include "script/evaluator.h"
#include "script/script_files.h"
#include "script/system_variable_reads.h"
#include "script/variables.h"
#include "script/width_forms.h"

namespace kavrin {

namespace {

// A number with no variable behind it reads as kTypeNone, which Convert refuses and HandleString
// treats as not text.
uint8_t TypeOf(const Engine& engine, const VariableReference& ref) {
    const Variable* v = FindVariable(engine, ref.number);
    return v ? v->type : static_cast<uint8_t>(kTypeNone);
}

// System numbers are read from engine state. For other variables, a missing variable or an element
// outside the integer array reads 0 rather than failing.
int64_t ReadInteger(Engine& engine, const VariableReference& ref) {
    if (ref.number < kSystemVariableCount) return ReadSystemInteger(engine, ref.number, ref.offset);
    const Variable* v = FindVariable(engine, ref.number);
    return v && ref.offset >= 0 && static_cast<uint64_t>(ref.offset) < v->integers.size() ? v->integers[ref.offset] : 0;
}

// As ReadInteger, with 0.0 for a missing variable or element.
double ReadReal(Engine& engine, const VariableReference& ref) {
    if (ref.number < kSystemVariableCount) return ReadSystemReal(engine, ref.number, ref.offset);
    const Variable* v = FindVariable(engine, ref.number);
    return v && ref.offset >= 0 && static_cast<uint64_t>(ref.offset) < v->reals.size() ? v->reals[ref.offset] : 0.0;
}

std::string ReadText(Engine& engine, const VariableReference& ref) {
    std::string text;
    GetString(engine, ref.number, ref.offset, text);
    return text;
}

// Lets a handler report and return −1 in one statement.
int Report(Engine& engine, int32_t number) {
    ReportErrorAt(engine, number, ErrorLevel::Command);
    return -1;
}

// STRING convert between a text and a number.
int Convert(Engine& engine, const VariableReference& source, const VariableReference& destination) {
    // Exactly one side must be text and neither may be missing. Integer to real, text to text, or
    // any missing variable gives 108200.
    const uint8_t from = TypeOf(engine, source), to = TypeOf(engine, destination);
    if (from == to || (from != kTypeString && to != kTypeString) || from == kTypeNone || to == kTypeNone)
        return Report(engine, 108200);
    // A number source writes its text form into the text destination.
    if (from == kTypeInteger) return SetString(engine, destination.number, destination.offset, IntegerText(ReadInteger(engine, source)));
    if (from == kTypeReal) return SetString(engine, destination.number, destination.offset, RealText(ReadReal(engine, source)));
    const std::string text = ReadText(engine, source);
    bool real = false;
    // Any '.' marks the value as real. A lead byte or any byte below 0x2E is refused with 108210;
    // every other byte passes the scan.
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '.') real = true;
        else if (dbcs::IsLeadByte(c) || c < 0x2E) return Report(engine, 108210);
    }
    // The dot, not the destination's type, picks the setter: "12.5" is stored through SetReal as
    // 12.5, while "42" goes through SetInteger via ParseInteger.
    if (real) return SetReal(engine, destination.number, destination.offset, std::atof(text.c_str()));
    return SetInteger(engine, destination.number, destination.offset, ParseInteger(text));
}

// The byte range of `count` characters after `start` − 1 skipped ones; the error number on failure.
int32_t Piece(std::string_view text, int64_t start, int64_t count, int32_t pastStart, int32_t pastCount, size_t& from,
              size_t& to) {
    // start is 1-based: start 2 skips one character, and start 0 or below skips none. Example on
    // "abcde" with start 2 and count 3: from is 1, to is 4, and the piece is "bcd".
    size_t at = 0;
    for (int64_t k = 1; k < start; ++k) {
        if (at >= text.size()) return pastStart;
        at += dbcs::CharLength(text, at);
    }
    // The start character must exist even when count is 0, so an empty text always fails with
    // pastStart.
    if (at >= text.size()) return pastStart;
    from = at;
    // Each step advances by a whole character, so a two-byte character counts once. Running out
    // before count characters gives pastCount.
    for (int64_t k = 0; k < count; ++k) {
        if (at >= text.size()) return pastCount;
        at += dbcs::CharLength(text, at);
    }
    to = at;
    return 0;
}

// ASCII letters of single-byte characters only: the second byte of a two-byte character is no letter.
std::string ChangeCase(std::string_view text, bool upper) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); i += dbcs::CharLength(out, i)) {
        char& c = out[i];
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

}  // namespace

int HandleString(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    const VariableReference source = ArgReference(engine, 0);
    const bool hasDestination = ArgGiven(engine, 1);
    // Without a destination every mode writes back into the source.
    const VariableReference destination = hasDestination ? ArgReference(engine, 1) : source;
    // Argument 6 (conversion) outranks the substring and deletion modes (3 and 2), which in turn
    // outrank the width and case modes.
    if (ArgGiven(engine, 6)) return Convert(engine, source, destination);
    const bool textSource = TypeOf(engine, source) == kTypeString;
    const bool textDestination = TypeOf(engine, destination) == kTypeString;
    const bool substring = ArgGiven(engine, 3);
    if (substring || ArgGiven(engine, 2)) {
        if (!textSource || !textDestination) return Report(engine, 108220);
        const std::string text = ReadText(engine, source);
        // Start defaults to 1 and count to 0. With neither given, a substring is empty and a
        // deletion leaves the text unchanged, unless the text is empty, which Piece refuses.
        const int64_t start = ArgGiven(engine, 4) ? ArgInteger(engine, 4) : 1;
        const int64_t count = ArgGiven(engine, 5) ? ArgInteger(engine, 5) : 0;
        size_t from = 0, to = 0;
        // Each mode has its own pair of error numbers, one for a start past the text and one for a
        // count past it.
        const int32_t error =
            substring ? Piece(text, start, count, 120010, 120020, from, to) : Piece(text, start, count, 120110, 120120, from, to);
        if (error) return Report(engine, error);
        // Deletion keeps what lies around the piece: "abcde" with start 2 and count 3 gives "ae".
        const std::string result = substring ? text.substr(from, to - from) : text.substr(0, from) + text.substr(to);
        return SetString(engine, destination.number, destination.offset, result);
    }
    const bool any = ArgGiven(engine, 9) || ArgGiven(engine, 10) || ArgGiven(engine, 7) || ArgGiven(engine, 8);
    // Giving no mode argument at all is not an error; nothing is written.
    if (!any) return 0;
    if (!textSource || !textDestination) return Report(engine, 108220);
    const std::string text = ReadText(engine, source);
    // Each mode works on the original text and overwrites the destination. When several are given,
    // the last one applied (8, lower case) is what remains.
    if (ArgGiven(engine, 9)) SetString(engine, destination.number, destination.offset, ToFullWidth(text, kTextLimit));
    if (ArgGiven(engine, 10)) SetString(engine, destination.number, destination.offset, ToHalfWidth(text));
    if (ArgGiven(engine, 7)) SetString(engine, destination.number, destination.offset, ChangeCase(text, true));
    if (ArgGiven(engine, 8)) SetString(engine, destination.number, destination.offset, ChangeCase(text, false));
    return 0;
}

// Modes are tried in the order 2, 3, 4, 5–12, 13, and the first one given decides the result; with
// none given, nothing is written. A missing variable reads type kTypeNone and size 0.
int HandleVarInfo(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    const VariableReference source = ArgReference(engine, 0);
    const VariableReference out = ArgReference(engine, 1);
    const Variable* v = FindVariable(engine, source.number);
    const uint8_t type = v ? v->type : static_cast<uint8_t>(kTypeNone);
    if (ArgGiven(engine, 2)) return SetInteger(engine, out.number, out.offset, type);
    if (ArgGiven(engine, 3)) {
        if (type != kTypeString) return Report(engine, 108220);
        const std::string text = ReadText(engine, source);
        // An empty text has no first character. The report names the command and its argument 3.
        if (text.empty()) {
            const std::string* command = CommandName(engine, engine.currentOpcode);
            const formats::CommandArgumentInfo* argument = CommandArgument(engine, engine.currentOpcode, 3);
            ReportErrorAt(engine, 101450, ErrorLevel::Command,
                          {command ? *command : std::string(), argument ? argument->name : std::string()});
            return -1;
        }
        // This is the byte length of the first character: 2 for a lead byte, otherwise 1.
        return SetInteger(engine, out.number, out.offset, dbcs::IsLeadByte(static_cast<unsigned char>(text[0])) ? 2 : 1);
    }
    if (ArgGiven(engine, 4)) return SetInteger(engine, out.number, out.offset, v ? v->dimensionCount : 0);
    // Arguments 5 to 12 ask for dimensions 0 to 7. For example, argument 7 gives dimensions[2], or
    // 0 when the variable has fewer than three dimensions.
    for (int id = 5; id <= 12; ++id) {
        if (!ArgGiven(engine, id)) continue;
        const int dimension = id - 5;
        const int64_t size = v && dimension < v->dimensionCount ? v->dimensions[dimension] : 0;
        return SetInteger(engine, out.number, out.offset, size);
    }
    if (ArgGiven(engine, 13)) {
        if (type != kTypeString) return Report(engine, 108220);
        const std::string text = ReadText(engine, source);
        int64_t characters = 0;
        // Counts characters, not bytes: a two-byte character adds one.
        for (size_t i = 0; i < text.size(); i += dbcs::CharLength(text, i)) ++characters;
        return SetInteger(engine, out.number, out.offset, characters);
    }
    return 0;
}

namespace {

// Evaluates the argument's raw code as a real. An argument with no code gives 0.0.
double RawAsReal(Engine& engine, int id) {
    std::span<const uint8_t> code = ArgRawCode(engine, id);
    return code.empty() ? 0.0 : EvalReal(engine, code.data(), static_cast<uint32_t>(code.size()));
}

// Evaluation follows the argument's recorded value type. An argument with no code gives 0.
int64_t RawAsInteger(Engine& engine, int id) {
    std::span<const uint8_t> code = ArgRawCode(engine, id);
    return code.empty() ? 0 : EvalNumericByType(engine, ArgValueType(engine, id), code.data(), static_cast<uint32_t>(code.size()));
}

// The engine's generator is seeded once, from the run's start time, on first use, and later calls
// continue the same sequence. Only the low 32 bits of each draw are kept.
uint32_t NextRandom(Engine& engine) {
    if (!engine.randomSeeded) {
        engine.randomGenerator.seed(engine.run.startTime);
        engine.randomSeeded = true;
    }
    return static_cast<uint32_t>(engine.randomGenerator());
}

}  // namespace

int HandleMath(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    const VariableReference out = ArgReference(engine, 0);
    // This is the order of precedence: when several functions are given, the first one listed here
    // is computed and the rest are ignored.
    constexpr int kOrder[] = {4, 7, 10, 5, 8, 6, 9, 13, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21};
    int function = 0;
    for (int id : kOrder) {
        if (ArgGiven(engine, id)) {
            function = id;
            break;
        }
    }
    if (function == 0) return 0;
    if (function == 20) {
        const int64_t x = RawAsInteger(engine, 1), y = RawAsInteger(engine, 2);
        const int64_t low = std::min(x, y), high = std::max(x, y);
        // The range covers x and y inclusive, in either order. Example: x 10 and y 3 give low 3
        // and span 8, and r % 8 yields 3 to 10. Span is computed unsigned, so for the full 64-bit
        // range it wraps to 0 and the draw is added unchanged.
        const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
        const uint64_t r = NextRandom(engine);
        const uint64_t step = span == 0 ? r : r % span;
        return SetInteger(engine, out.number, out.offset, static_cast<int64_t>(static_cast<uint64_t>(low) + step));
    }
    if (function == 21) return SetInteger(engine, out.number, out.offset, Crc32(ArgText(engine, 3)));
    if (function == 15) {
        // Integer operands are taken as integers, real ones as reals.
        const uint8_t type = ArgValueType(engine, 1);
        // Value types 2 and 4 are read as reals; any other type is evaluated as an integer and
        // converted. The result is always stored as a real.
        const double x = type == 2 || type == 4 ? ArgReal(engine, 1) : static_cast<double>(RawAsInteger(engine, 1));
        return SetReal(engine, out.number, out.offset, std::fabs(x));
    }
    // Only sine and cosine evaluate argument 1's raw code; the other functions take its real
    // value.
    const double x = function == 4 || function == 7 ? RawAsReal(engine, 1) : ArgReal(engine, 1);
    double result = 0.0;
    // Domain errors are not trapped: std::asin(2) stores NaN and std::log(0) stores negative
    // infinity.
    switch (function) {
    case 4: result = std::sin(x); break;
    case 7: result = std::cos(x); break;
    case 10: result = std::tan(x); break;
    case 5: result = std::asin(x); break;
    case 8: result = std::acos(x); break;
    case 6: result = std::sinh(x); break;
    case 9: result = std::cosh(x); break;
    case 13: result = std::tanh(x); break;
    case 11: result = std::atan(x); break;
    // Argument 1 is the y of atan2 and argument 2 is the x.
    case 12: result = std::atan2(x, ArgReal(engine, 2)); break;
    case 14: result = std::sqrt(x); break;
    case 16: result = std::exp(x); break;
    case 17: result = std::log(x); break;
    case 18: result = std::log10(x); break;
    // Only function 19 reaches here: argument 1 raised to the power of argument 2.
    default: result = std::pow(x, ArgReal(engine, 2)); break;
    }
    return SetReal(engine, out.number, out.offset, result);
}

}  // namespace kavrin
