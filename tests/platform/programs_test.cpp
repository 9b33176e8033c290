// Running programs without a shell: captured output, and the desktop's program for a file through xdg-mime
// (a stand-in xdg-mime and desktop entries in a folder of the test's own).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/test_engine.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

TEST(ProgramsTest, OutputIsCapturedWithoutAShell) {
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        size_t limit;
        std::string output;
    } cases[] = {
        {"echo", {"a b", "c"}, 100, "a b c\n"},
        {"echo", {"$HOME;", "*", "`x`"}, 100, "$HOME; * `x`\n"},  // no shell expands anything
        {"/bin/echo", {"full path"}, 100, "full path\n"},
        {"echo", {"0123456789abc"}, 10, "0123456789"},
        {"false", {}, 100, ""},  // a failed run answers nothing
        {"no-such-program-anywhere", {}, 100, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::CaptureProgramOutput(c.program, c.arguments, c.limit), c.output) << c.program;
    EXPECT_TRUE(platform::StartProgram("true", {}));
    EXPECT_FALSE(platform::StartProgram("no-such-program-anywhere", {}));
    EXPECT_FALSE(platform::StartProgram("", {}));
}

TEST(ProgramsTest, AssociatedProgramFromTheDesktopEntry) {
    const std::string dir = test::MakeTempDir("programs_associated");
    fs::create_directories(dir + "/bin");
    fs::create_directories(dir + "/share/applications");
    // xdg-mime: the type by the file's ending, the desktop entry by the type.
    test::WriteFile(dir + "/bin/xdg-mime",
                    "#!/bin/sh\n"
                    "case \"$2:$3\" in\n"
                    "  filetype:*.txt) echo text/plain ;;\n"
                    "  filetype:*.htm) echo text/html ;;\n"
                    "  filetype:*.png) echo image/png ;;\n"
                    "  filetype:*.mid) echo audio/midi ;;\n"
                    "  default:text/plain) echo editor.desktop ;;\n"
                    "  default:text/html) echo browser.desktop ;;\n"
                    "  default:image/png) echo missing.desktop ;;\n"
                    "  *) exit 1 ;;\n"
                    "esac\n");
    test::WriteFile(dir + "/bin/texteditor", "#!/bin/sh\n");
    fs::permissions(dir + "/bin/xdg-mime", fs::perms::owner_all);
    fs::permissions(dir + "/bin/texteditor", fs::perms::owner_all);
    test::WriteFile(dir + "/share/applications/editor.desktop",
                    "[Desktop Action new]\nExec=other\n[Desktop Entry]\nName=Editor\nExec=texteditor %F\n");
    test::WriteFile(dir + "/share/applications/browser.desktop", "[Desktop Entry]\nExec=\"/opt/my browser\" %u\n");
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir + "/bin:" + oldPath).c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/share").c_str(), 1);
    struct Case {
        const char* file;
        std::string program;
    } cases[] = {
        {"a.txt", dir + "/bin/texteditor"},  // found through PATH
        {"a.htm", "/opt/my browser"},
        {"a.png", "missing.desktop"},  // no entry file: the entry's name
        {"a.mid", ""},                 // no default program
        {"a.xyz", ""},                 // no type
    };
    for (const Case& c : cases) EXPECT_EQ(platform::DesktopAssociatedProgram(dir + "/" + c.file), c.program) << c.file;
    setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
}  // namespace kavrin
