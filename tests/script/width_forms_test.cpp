// The full-width forms of ASCII checked against the system's own code page 932 converter (iconv): each
// form is the code page's character for the full-width Unicode form of the byte, except for the five
// bytes the code page itself reads differently.
#include "script/width_forms.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <string>

namespace kavrin {
namespace {

// The code page 932 bytes of one UTF-16 (big-endian) character, or "" when iconv cannot convert it.
std::string ToCodePage(iconv_t cd, uint16_t unit) {
    char in[2] = {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = sizeof in, outLeft = sizeof out;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return {};
    return std::string(out, static_cast<size_t>(outPtr - out));
}

TEST(WidthFormsTest, AsciiFormsAgreeWithTheCodePage) {
    iconv_t cd = iconv_open("CP932", "UTF-16BE");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP932 converter on this system";
    // The code page reads these bytes as closing quotes, yen sign, opening quote and overline; their
    // two-byte forms are those readings. The Unicode full-width forms would be 0xFA57, 0xFA56, 0x815F,
    // 0x814D (full-width grave accent) and 0x8160.
    const std::map<int, uint16_t> readings = {
        {'"', 0x8168}, {'\'', 0x8166}, {'\\', 0x818F}, {'`', 0x8165}, {'~', 0x8150},
    };
    for (int c = 0x20; c <= 0x7E; ++c) {
        const uint16_t form = FullWidthForm(static_cast<uint8_t>(c));
        if (readings.count(c)) {
            EXPECT_EQ(form, readings.at(c)) << c;
            continue;
        }
        const uint16_t unicode = c == 0x20 ? 0x3000 : static_cast<uint16_t>(0xFF01 + (c - 0x21));
        const std::string expected = ToCodePage(cd, unicode);
        ASSERT_EQ(expected.size(), 2u) << c;
        EXPECT_EQ(form, (static_cast<uint8_t>(expected[0]) << 8) | static_cast<uint8_t>(expected[1])) << c;
    }
    iconv_close(cd);
    // The full-width grave accent has no single-byte form; the opening quote goes back to the backquote.
    EXPECT_EQ(HalfWidthForm(0x814D), -1);
    EXPECT_EQ(HalfWidthForm(0x8165), '`');
    EXPECT_EQ(ToHalfWidth("\x81\x4d\x81\x65"), "\x81\x4d`");
}

}  // namespace
}  // namespace kavrin
