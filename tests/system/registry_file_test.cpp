// Registry files: exported files of both versions and Wine's, their encodings, escapes and value kinds.
#include "system/registry_file.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "formats/work_count.h"
#include "support/test_engine.h"
#include "system/registry_read.h"

namespace kavrin {
namespace {

// Copies the characters of the text byte for byte, with no conversion, so a case's file holds
// exactly the bytes of its literal: UTF-8 for the source's own characters, or the \x bytes written
// out.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// UTF-16LE with a byte-order mark, as regedit writes version 5 files (the text here is ASCII or UTF-8).
std::vector<uint8_t> Utf16File(std::string_view utf8) {
    // Starts with the byte-order mark FF FE. Sequences of one to three UTF-8 bytes are decoded, so
    // every character becomes a single 16-bit unit.
    std::vector<uint8_t> out = {0xFF, 0xFE};
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        uint32_t code = c;
        size_t length = 1;
        if (c >= 0xE0) {
            // Three-byte sequence: for 表, E8 A1 A8 gives 8 << 12 | 0x21 << 6 | 0x28 = 0x8868.
            code = (c & 0x0F) << 12 | (utf8[i + 1] & 0x3F) << 6 | (utf8[i + 2] & 0x3F);
            length = 3;
        } else if (c >= 0xC0) {
            code = (c & 0x1F) << 6 | (utf8[i + 1] & 0x3F);
            length = 2;
        }
        // Low byte first, as UTF-16LE needs, so 0x8868 is written as 68 88.
        out.push_back(static_cast<uint8_t>(code));
        out.push_back(static_cast<uint8_t>(code >> 8));
        i += length;
    }
    return out;
}

// An expected value of one of the text kinds, compared whole against what the reader found.
RegistryValue Text(std::string text, uint32_t type = kRegistryString) {
    RegistryValue v;
    v.type = type;
    v.text = std::move(text);
    return v;
}

// An expected value of one of the byte kinds (dword, qword, binary).
RegistryValue Data(std::vector<uint8_t> bytes, uint32_t type) {
    RegistryValue v;
    v.type = type;
    v.bytes = std::move(bytes);
    return v;
}

// The key each lookup in the value test asks for. The files below declare it in their own spelling
// or case.
constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Kavrin";

TEST(RegistryFile, ValuesOfEveryKindAndFormat) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::string wineRoot;
        std::string name;
        std::optional<RegistryValue> value;  // nothing: the key has no such value
    };
    // Version 5 headers use CRLF line ends and version 4 headers use LF. The cases below write
    // their value lines with either.
    const std::string v5 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kavrin]\r\n";
    const std::string v4 = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kavrin]\n";
    // A Wine file names keys relative to a root, doubles the backslashes in key names and follows
    // each key with a number. The wineRoot argument tells the reader which root those keys sit
    // under. Lines starting with # are read past.
    const std::string wine = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
                             "#arch=win64\n\n[Software\\\\Kavrin] 1700000000\n#time=1d9b5c3a4e2f000\n";
    const Case cases[] = {
        {"escaped quotes and backslashes", Bytes(v4 + "\"Path\"=\"C:\\\\Games\\\\\\\"q\\\"\"\n"), "", "path",
         Text("C:\\Games\\\"q\"")},
        {"other backslashes stay", Bytes(v4 + "\"N\"=\"a\\nb\"\n"), "", "N", Text("a\\nb")},
        {"the default value", Bytes(v4 + "@=\"def\"\n"), "", "", Text("def")},
        {"UTF-16 file", Utf16File(v5 + "\"Name\"=\"表は\"\r\n"), "", "Name", Text("表は")},
        {"UTF-8 file with its mark", Bytes("\xEF\xBB\xBF" + v5 + "\"Name\"=\"表\"\n"), "", "Name", Text("表")},
        {"8-bit file in the code page", Bytes(v4 + "\"Name\"=\"\x95\x5C\"\n"), "", "Name", Text("表")},
        {"dword", Bytes(v4 + "\"D\"=dword:0000002a\n"), "", "D", Data({0x2a, 0, 0, 0}, kRegistryDword)},
        {"binary over several lines", Bytes(v4 + "\"B\"=hex:01,02,\\\n  0a,\\\n  ff\n\"After\"=\"x\"\n"), "", "b",
         Data({1, 2, 10, 255}, kRegistryBinary)},
        {"the value after continued lines", Bytes(v4 + "\"B\"=hex:01,\\\n  02\n\"After\"=\"x\"\n"), "", "After",
         Text("x")},
        {"expandable string as UTF-16 bytes", Bytes(v5 + "\"E\"=hex(2):25,00,50,00,25,00,00,00\n"), "", "E",
         Text("%P%", kRegistryExpandString)},
        {"multi-string as UTF-16 bytes", Bytes(v5 + "\"M\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"), "", "M",
         Text(std::string("a\0b\0", 4), kRegistryMultiString)},
        {"string bytes of an 8-bit file", Bytes(v4 + "\"S\"=hex(1):95,5c,00\n"), "", "S", Text("表")},
        {"qword", Bytes(v5 + "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"), "", "Q",
         Data({1, 0, 0, 0, 0, 0, 0, 0}, kRegistryQword)},
        {"a removed value", Bytes(v4 + "\"R\"=\"x\"\n\"R\"=-\n"), "", "R", std::nullopt},
        {"the later of two", Bytes(v4 + "\"R\"=\"x\"\n\"r\"=\"y\"\n"), "", "R", Text("y")},
        {"a bad byte list is passed over", Bytes(v4 + "\"B\"=hex:01,zz\n"), "", "B", std::nullopt},
        {"a removed key holds nothing",
         Bytes("REGEDIT4\n[-HKEY_CURRENT_USER\\Software\\Kavrin]\n\"R\"=\"x\"\n"), "", "R", std::nullopt},
        {"keys without regard to case",
         Bytes("REGEDIT4\n[hkey_current_user\\SOFTWARE\\kavrin]\n\"R\"=\"x\"\n"), "", "R", Text("x")},
        {"Wine string escapes", Bytes(wine + "\"S\"=\"\\x3042\\xd83d\\xde00\\t\\\\\\\"\"\n"), "HKEY_CURRENT_USER", "S",
         Text("あ\xF0\x9F\x98\x80\t\\\"")},
        {"Wine lone surrogate", Bytes(wine + "\"S\"=\"\\xd800x\"\n"), "HKEY_CURRENT_USER", "S", Text("\xEF\xBF\xBDx")},
        {"Wine expandable string", Bytes(wine + "\"P\"=str(2):\"C:\\\\x\"\n"), "HKEY_CURRENT_USER", "P",
         Text("C:\\x", kRegistryExpandString)},
        {"Wine multi-string", Bytes(wine + "\"M\"=str(7):\"a\\0b\\0\"\n"), "HKEY_CURRENT_USER", "M",
         Text(std::string("a\0b", 3), kRegistryMultiString)},
        {"Wine octal escape", Bytes(wine + "\"O\"=\"\\101\"\n"), "HKEY_CURRENT_USER", "O", Text("A")},
        {"Wine key under another root", Bytes(wine + "\"S\"=\"x\"\n"), "HKEY_LOCAL_MACHINE", "S", std::nullopt},
    };
    // Each case reads into a fresh lookup. The read must succeed even when the value turns out to
    // be absent, because the file itself is well formed.
    for (const Case& c : cases) {
        RegistryLookup lookup;
        lookup.key = kKey;
        std::string error;
        // The code page 932 decodes 8-bit files and hex(1) string bytes into UTF-8 text.
        ASSERT_TRUE(ReadRegistryFile(c.file, c.wineRoot, 932, lookup, error)) << c.what << ": " << error;
        const RegistryValue* found = FindRegistryValue(lookup, c.name);
        // Absent values need only a null result. keyFound is left unchecked there because a
        // removed key or another root also leaves the key missing.
        if (!c.value) {
            EXPECT_EQ(found, nullptr) << c.what;
            continue;
        }
        EXPECT_TRUE(lookup.keyFound) << c.what;
        ASSERT_NE(found, nullptr) << c.what;
        EXPECT_EQ(*found, *c.value) << c.what << ": " << found->text;
    }
}

// A key of many values is read in work that grows with the file: a value name is not matched against every
// name found before it. Names given again (in other case) and removed keep their rules at that size.
TEST(RegistryFile, ManyValuesAreMatchedInLinearWork) {
    // 20000 values make a quadratic match cost about 2·10⁸ steps, far past the bound of four units
    // of counted work per value checked below.
    constexpr int kValues = 20000;
    std::string file = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Kavrin]\n";
    // Each value is a dword holding i % 10, so Value19999 holds 9.
    for (int i = 0; i < kValues; ++i) file += "\"Value" + std::to_string(i) + "\"=dword:" + std::to_string(i % 10) + "\n";
    // VALUE0 gives Value0 again in other case, and Value1 is removed. That leaves 20000 − 1 names.
    file += "\"VALUE0\"=\"again\"\n\"Value1\"=-\n";
    RegistryLookup lookup;
    lookup.key = kKey;
    std::string error;
    // The counter runs across reads, so only the difference made by this read is measured.
    const uint64_t before = WorkCounted(Work::RegistryFile);
    ASSERT_TRUE(ReadRegistryFile(Bytes(file), "", 932, lookup, error)) << error;
    EXPECT_LE(WorkCounted(Work::RegistryFile) - before, 4u * kValues);
    ASSERT_EQ(lookup.values.size(), kValues - 1u);
    // The later of two takes the place of its last line; a removed value is gone.
    EXPECT_EQ(lookup.values.front().first, "Value2");
    // Value0's new line is the last in the file, so its entry moves to the end. With Value1 gone,
    // Value2 is first.
    EXPECT_EQ(lookup.values.back().first, "VALUE0");
    EXPECT_EQ(lookup.values.back().second, Text("again"));
    EXPECT_EQ(FindRegistryValue(lookup, "value1"), nullptr);
    EXPECT_EQ(*FindRegistryValue(lookup, "Value19999"), Data({9, 0, 0, 0}, kRegistryDword));
}

TEST(RegistryFile, AKeyExistsWhenItOrAKeyBelowItIsThere) {
    struct Case {
        std::string key;
        bool found;
    };
    // Only the deepest key is in the file. Its ancestors exist only through it.
    const std::string file = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Kavrin\\Title\\Sub]\n\"A\"=\"1\"\n";
    // An ancestor counts only at a backslash boundary: "Kav" is a prefix of the text but not of
    // the path. A deeper key and another root are not found.
    const Case cases[] = {
        {"HKEY_CURRENT_USER\\Software\\Kavrin\\Title\\Sub", true},
        {"HKEY_CURRENT_USER\\Software\\Kavrin", true},
        {"HKEY_CURRENT_USER\\Software\\Kav", false},
        {"HKEY_CURRENT_USER\\Software\\Kavrin\\Title\\Sub\\Deeper", false},
        {"HKEY_LOCAL_MACHINE\\Software\\Kavrin", false},
    };
    for (const Case& c : cases) {
        RegistryLookup lookup;
        lookup.key = c.key;
        std::string error;
        ASSERT_TRUE(ReadRegistryFile(Bytes(file), "", 932, lookup, error));
        EXPECT_EQ(lookup.keyFound, c.found) << c.key;
        // Values are collected only when the key asked for is the exact key that holds them.
        EXPECT_EQ(lookup.values.empty(), c.key != "HKEY_CURRENT_USER\\Software\\Kavrin\\Title\\Sub") << c.key;
    }
}

TEST(RegistryFile, OnlyRegistryFilesAreRead) {
    // Rejected: an empty file, an unknown header, no header at all, and a version 5 header cut
    // short.
    for (const std::string text : {"", "REGEDIT5\n", "[HKEY_CURRENT_USER\\X]\n\"A\"=\"1\"\n", "Windows Registry Editor"}) {
        RegistryLookup lookup;
        lookup.key = kKey;
        std::string error;
        EXPECT_FALSE(ReadRegistryFile(Bytes(text), "", 932, lookup, error)) << text;
        // Each refusal leaves a message for the caller.
        EXPECT_FALSE(error.empty());
    }
}

TEST(RegistryFile, ValueBytesAreWhatAn8BitReaderGets) {
    // Strings become code-page bytes plus one terminating zero.
    EXPECT_EQ(RegistryValueBytes(Text("表a"), 932), std::string("\x95\x5C" "a\0", 4));
    // The multi-string text "a\0b" gets one terminating zero, giving "a\0b\0".
    EXPECT_EQ(RegistryValueBytes(Text(std::string("a\0b", 3), kRegistryMultiString), 932), std::string("a\0b\0", 4));
    // Dword bytes pass through unchanged, with no terminator added.
    EXPECT_EQ(RegistryValueBytes(Data({0x41, 0, 0, 0}, kRegistryDword), 932), std::string("A\0\0\0", 4));
}

// Order of lookup: registry.reg beside the executable is read first. Then come the prefix's
// user.reg for HKEY_CURRENT_USER and system.reg for HKEY_LOCAL_MACHINE. HKEY_CLASSES_ROOT is read
// as Software\Classes, from the user's file before the machine's.
TEST(RegistryRead, TheTitlesFileFirstThenTheWinePrefix) {
    auto engine = test::MakeHeadlessEngine();
    engine->options.codePage = 932;
    const std::string title = test::MakeTempDir("registry_title"), wine = test::MakeTempDir("registry_wine");
    // Kept with a trailing slash, as the path of the title's file is built from it.
    engine->paths.exeDir = title + "/";
    test::WriteFile(title + "/registry.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Both]\n\"V\"=\"title\"\n");
    const std::string header = "WINE REGISTRY Version 2\n";
    test::WriteFile(wine + "/user.reg", header + "[Software\\\\Both] 1\n\"V\"=\"wine\"\n\"W\"=\"user\"\n"
                                                 "[Software\\\\Classes\\\\.kav] 1\n@=\"user class\"\n");
    test::WriteFile(wine + "/system.reg", header + "[Software\\\\Classes\\\\.kav] 1\n@=\"machine class\"\n\"M\"=\"m\"\n"
                                                   "[Software\\\\Vendor] 1\n\"V\"=\"\\x8868\"\n");
    ::setenv("WINEPREFIX", wine.c_str(), 1);
    struct Case {
        std::string key, name;
        RegistryReadResult result;
        std::string bytes;
    };
    // "title" beats "wine" for V, while W comes from the prefix alone. The Wine escape \x8868 is
    // the same character that code page 932 writes as 95 5C. The user's default class value hides
    // the machine's, yet M still comes from the machine file. HKEY_USERS exists without the value;
    // HKEY_DYN_DATA is not a key at all.
    const Case cases[] = {
        {"HKEY_CURRENT_USER\\Software\\Both", "V", RegistryReadResult::Found, std::string("title\0", 6)},
        {"HKEY_CURRENT_USER\\Software\\Both", "W", RegistryReadResult::Found, std::string("user\0", 5)},
        {"HKEY_LOCAL_MACHINE\\Software\\Vendor", "V", RegistryReadResult::Found, std::string("\x95\x5C\0", 3)},
        {"HKEY_CLASSES_ROOT\\.kav", "", RegistryReadResult::Found, std::string("user class\0", 11)},
        {"HKEY_CLASSES_ROOT\\.kav", "M", RegistryReadResult::Found, std::string("m\0", 2)},
        {"HKEY_CLASSES_ROOT\\.kav", "X", RegistryReadResult::NoValue, ""},
        {"HKEY_CURRENT_USER\\Software\\Vendor", "V", RegistryReadResult::NoKey, ""},
        {"HKEY_USERS", "V", RegistryReadResult::NoValue, ""},
        {"HKEY_DYN_DATA", "V", RegistryReadResult::NoKey, ""},
    };
    for (const Case& c : cases) {
        // Fresh for each case: a miss must leave it empty.
        std::string bytes;
        EXPECT_EQ(ReadRegistryValue(*engine, c.key, c.name, bytes), c.result) << c.key << " " << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.key << " " << c.name;
    }
    ::unsetenv("WINEPREFIX");
}

}  // namespace
}  // namespace kavrin
