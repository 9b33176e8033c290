/*
 * Turns a stream of expression records back into infix text. Each record is an operation byte, a
 * 16-bit payload length and the payload, and ListExpression reads them in turn with a ByteReader.
 * Operands push strings onto a text stack, and unary and binary operations pop those strings and
 * wrap them. A 'V' record and its matching ')' gather everything pushed between them into an
 * indexed name. Literal text is unescaped by LiteralText, re-escaped by QuoteText and converted
 * from code page 932 to UTF-8. The first damage ends the loop, and the text built so far is
 * returned with the problem appended in angle brackets.
 */
#include "expression_listing.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/byte_reader.h"
#include "formats/dbcs.h"
#include "platform/platform.h"

namespace kavrin::ksdis {

namespace {

// Maps binary operation codes to the operator written in the listing. A null result tells
// ListExpression the code is unknown. 'Z' and 'S' are written as >= and <=. '&' and '|' become the
// logical forms, while 'A' and 'O' become the bitwise ones.
const char* InfixOperator(uint8_t op) {
    switch (op) {
        case '+': return "+";
        case '-': return "-";
        case '*': return "*";
        case '/': return "/";
        case '%': return "%";
        case '=': return "==";
        case '!': return "!=";
        case '>': return ">";
        case '<': return "<";
        case 'Z': return ">=";
        case 'S': return "<=";
        case 'A': return "&";
        case 'O': return "|";
        case '^': return "^";
        case '&': return "&&";
        case '|': return "||";
        default: return nullptr;
    }
}

std::string QuoteText(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        // Steps by whole characters, so a double-byte character's trail byte is copied unchanged
        // even when it equals a quote or backslash.
        size_t n = dbcs::CharLength(text, i);
        char c = text[i];
        if (n == 1 && c == '\n') out += "\\n";
        else if (n == 1 && c == '\t') out += "\\t";
        else if (n == 1 && (c == '"' || c == '\\')) out += std::string("\\") + c;
        else out.append(text, i, n);
        i += n;
    }
    out += "\"";
    // Converted after quoting, so the ASCII escapes added above pass through with the rest of the
    // text.
    return platform::ToUtf8(out, 932);
}

// The literal's text as the evaluator reads it: escapes resolved, up to the delimiter.
std::string LiteralText(std::string_view payload) {
    std::string text;
    if (payload.empty()) return text;
    // The first payload byte names the delimiter. For example, the payload 'ab'x has ' as
    // delimiter and yields ab: reading stops at the second quote, and x is ignored.
    char delimiter = payload[0];
    for (size_t i = 1; i < payload.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(payload[i]);
        // A lead byte with a byte after it is copied as a pair, so its trail byte is never taken
        // for an escape or the delimiter. A lead byte in the last position is handled as a single
        // byte.
        if (dbcs::IsLeadByte(c) && i + 1 < payload.size()) {
            text.append(payload, i, 2);
            ++i;
            continue;
        }
        // A backslash in the last position has nothing to escape and falls through to be stored as
        // itself.
        if (c == '\\' && i + 1 < payload.size()) {
            char e = payload[++i];
            if (e == 'n') text.push_back('\n');
            else if (e == 't') text.push_back('\t');
            else if (e == delimiter) break;
            else text.push_back(e);
            continue;
        }
        if (static_cast<char>(c) == delimiter) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// Only a backtick (0x60) or '#' gives a prefix character; any other byte gives none.
std::string Prefix(uint8_t prefix) { return prefix == 0x60 ? "`" : prefix == '#' ? "#" : ""; }

}  // namespace

std::string ListExpression(std::span<const uint8_t> code, const VariableNamer& name) {
    // Holds the indexed variable's written name and the stack depth when its 'V' record arrived.
    // The matching ')' turns every entry above that depth into the bracketed list.
    struct Index {
        std::string head;
        size_t base;
    };
    std::vector<std::string> stack;
    std::vector<Index> indices;
    ByteReader r(code);
    std::string problem;
    // Stops at the end of the code or after the first record that set a problem.
    while (r.Remaining() > 0 && problem.empty()) {
        uint8_t op = r.U8();
        uint16_t length = r.U16();
        auto payload = r.View(length);
        // A record whose header or payload runs past the end of the code ends the listing here.
        if (!r.Ok()) {
            problem = "record cut short";
            break;
        }
        ByteReader p(payload);
        // On an empty stack, returns "?" and records the problem, so the operator is still written
        // with a placeholder before the loop ends.
        auto pop = [&]() -> std::string {
            if (stack.empty()) {
                problem = "stack empty";
                return "?";
            }
            std::string s = std::move(stack.back());
            stack.pop_back();
            return s;
        };
        char buffer[64];
        switch (op) {
            case 'M':
                // The payload is the whole literal, delimiter included.
                stack.push_back(QuoteText(LiteralText(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()))));
                break;
            // 'B' and 'W' values are signed, so the byte 0xFF lists as -1.
            case 'B': stack.push_back(std::to_string(static_cast<int8_t>(p.U8()))); break;
            case 'W': stack.push_back(std::to_string(static_cast<int16_t>(p.U16()))); break;
            case 'I': stack.push_back(std::to_string(p.I32())); break;
            case 'L': stack.push_back(std::to_string(p.I64())); break;
            case 'F':
                std::snprintf(buffer, sizeof buffer, "%.17g", p.F64());
                // Keeps reals recognisable: 2.0 formats as "2" and becomes "2.0". Results with
                // 'e', or with 'n' as in nan or inf, are left as they are.
                stack.push_back(std::strpbrk(buffer, ".en") ? buffer : std::string(buffer) + ".0");
                break;
            case 'H':
            case 'v': {
                uint8_t prefix = p.U8();
                uint16_t number = p.U16();
                // For example, 'v' with prefix '#' and a namer returning "v5" gives "@#v5".
                stack.push_back((op == 'v' ? "@" : "") + Prefix(prefix) + name(number));
                break;
            }
            case 'V': {
                uint8_t prefix = p.U8();
                uint16_t number = p.U16();
                // Pushes nothing; it only opens an index list above the current stack depth.
                indices.push_back({Prefix(prefix) + name(number), stack.size()});
                break;
            }
            case ')': {
                if (indices.empty()) {
                    problem = "')' without an index list";
                    break;
                }
                Index index = indices.back();
                indices.pop_back();
                std::string list;
                // For example, with base 1, head "v9" and stack [x, 1, 2], the list is "1, 2" and
                // the stack becomes [x, "v9[1, 2]"].
                for (size_t i = index.base; i < stack.size(); ++i) list += (i > index.base ? ", " : "") + stack[i];
                // If operators inside the list popped below the base, the stack is left as it is,
                // and the list came out empty.
                stack.resize(std::min(stack.size(), index.base));
                stack.push_back(index.head + "[" + list + "]");
                break;
            }
            case 'R': stack.push_back("-(" + pop() + ")"); break;
            case 's': stack.push_back("str(" + pop() + ")"); break;
            case 'i': stack.push_back("int(" + pop() + ")"); break;
            // Pushes nothing; index arguments are simply the consecutive stack entries.
            case ',': break;
            default: {
                const char* infix = InfixOperator(op);
                if (!infix) {
                    std::snprintf(buffer, sizeof buffer, "unknown operation 0x%02X", op);
                    problem = buffer;
                    break;
                }
                // The right operand was pushed last, so it is popped first. For example, I 7, I 2,
                // '-' gives "(7 - 2)".
                std::string right = pop();
                std::string left = pop();
                stack.push_back("(" + left + " " + infix + " " + right + ")");
                break;
            }
        }
        // Checked after the case, so any operand read that needed more bytes than the payload
        // holds is reported.
        if (!p.Ok() && problem.empty()) problem = "payload too short";
    }
    std::string out;
    for (size_t i = 0; i < stack.size(); ++i) {
        const std::string& s = stack[i];
        // Values left over are joined with " ; ", so every one of them is shown.
        out += (i ? " ; " : "") + s;
    }
    // Only one problem is shown: an unclosed index list is reported only when nothing failed
    // earlier.
    if (!indices.empty() && problem.empty()) problem = "index list not closed";
    if (!problem.empty()) out += " <" + problem + ">";
    return out;
}

}  // namespace kavrin::ksdis
