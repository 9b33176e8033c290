#include "script/width_forms.h"

#include <array>


namespace kavrin {

namespace {

// Two-byte forms of the single-byte characters 0x20..0x7E: full-width space, punctuation, digits and
// letters. Quotation marks, backslash, backquote and tilde take the forms of the Japanese code page's
// own reading of those bytes (closing quotes, yen sign, opening quote, overline), not the compatibility
// forms of the full-width Unicode block.
constexpr std::array<uint16_t, 95> kAsciiForms = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E,
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,
    0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151,
    0x8165, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F,
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8150,
};

// Two-byte forms of the half-width katakana and punctuation 0xA1..0xDF; the two sound marks become the
// spacing marks 0x814A and 0x814B.
constexpr std::array<uint16_t, 63> kKanaForms = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342,
    0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362, 0x815B,
    0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E,
    0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E,
    0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C,
    0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E,
    0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389, 0x838A,
    0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,
};

// The code page's own lead bytes: half-width katakana (0xA1..0xDF) are single-byte characters there, so
// this conversion steps through the text by them rather than by the engine's wider lead-byte rule.
size_t CharLength(std::string_view text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    return lead && i + 1 < text.size() ? 2 : 1;
}

}  // namespace

uint16_t FullWidthForm(uint8_t c) {
    if (c >= 0x20 && c <= 0x7E) return kAsciiForms[c - 0x20];
    if (c >= 0xA1 && c <= 0xDF) return kKanaForms[c - 0xA1];
    return 0;
}

int HalfWidthForm(uint16_t c) {
    for (size_t i = 0; i < kAsciiForms.size(); ++i)
        if (kAsciiForms[i] == c) return static_cast<int>(0x20 + i);
    for (size_t i = 0; i < kKanaForms.size(); ++i)
        if (kKanaForms[i] == c) return static_cast<int>(0xA1 + i);
    return -1;
}

std::string ToFullWidth(std::string_view text, size_t limit) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t length = CharLength(text, i);
        const uint16_t form = length == 1 ? FullWidthForm(static_cast<uint8_t>(text[i])) : 0;
        const size_t needed = form ? 2 : length;
        if (out.size() + needed > limit) break;  // whole characters only
        if (form) {
            out.push_back(static_cast<char>(form >> 8));
            out.push_back(static_cast<char>(form & 0xFF));
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string ToHalfWidth(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t length = CharLength(text, i);
        int form = -1;
        if (length == 2)
            form = HalfWidthForm(static_cast<uint16_t>(static_cast<uint8_t>(text[i]) << 8 | static_cast<uint8_t>(text[i + 1])));
        if (form >= 0) out.push_back(static_cast<char>(form));
        else out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace kavrin
