// FILE and FILEINFO run through the scheduler in a title folder of their own.
#include "system/file_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "graphics/layer.h"
#include "script/language_fixture.h"
#include "system/parameter_words.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using expr::IntegerCode;
using expr::TextCode;

// Numbers of the integer, real and text variables that SetUp declares as types 1, 2 and 3.
constexpr uint16_t kInt = 1006, kReal = 1007, kText = 1008;
constexpr uint8_t kFile = 11, kFileInfo = 12;

// Each case gets a fresh headless engine whose title folder is a temporary folder for this test,
// so files a case puts on disk are reached by relative paths.
class FileCommandsTest : public test::LanguageTest {
protected:
    void SetUp() override {
        LanguageTest::SetUp();
        // Start values -1, -1.0 and "old" tell a stored result from an untouched variable:
        // FileInfoQueries expects -1 when no query is given, FileInfoOutputTypes "old" after a
        // failed store.
        title.Declare(kInt, 1, {}, -1);
        title.Declare(kReal, 2, {}, 0, -1.0);
        title.Declare(kText, 3, {}, 0, 0, "old");
        // A folder per test name keeps tests apart; the trailing slash lets the helpers join paths
        // as dir + relative.
        dir = test::MakeTempDir(std::string("file_commands_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name()) +
              "/";
    }
    // Starts a fresh engine in the folder; commands added afterwards run on the next Play.
    void Fresh() {
        engine = test::MakeHeadlessEngine();
        engine->paths.exeDir = dir;
        // Emptying script 0 keeps an earlier case's commands from running again.
        title.scripts[0] = {};
        reports = 0;
    }
    void Play() {
        Stop();
        Run();
    }
    // One command in a fresh engine; the error it reported, or 0.
    int32_t RunOne(uint8_t command, std::vector<Argument> args) {
        // Because of Fresh, requests, errors and variables of earlier cases do not carry over.
        Fresh();
        Add(command, std::move(args));
        Play();
        return TakeError();
    }
    void Put(const std::string& relative, const std::string& bytes) {
        // Parent folders are made first so a nested path such as data/old.sd can be written.
        fs::create_directories(fs::path(dir + relative).parent_path());
        test::WriteFile(dir + relative, bytes);
    }
    bool OnDisk(const std::string& relative) { return fs::exists(dir + relative); }
    static Argument Text(uint8_t id, const std::string& text) { return {id, TextCode(text)}; }
    static Argument Number(uint8_t id, int64_t value) { return {id, IntegerCode(value)}; }
    // The command stores its result into the variable this id-7 argument names.
    static Argument Out(uint16_t variable) { return {7, expr::ExpressionBuilder().Variable(variable).Take()}; }
    int64_t Integer() { return FindVariable(*engine, kInt)->integers[0]; }
    const platform::HeadlessPlatform::DesktopRequest* LastRequest() {
        const auto& requests = test::Headless(*engine).DesktopRequests();
        // Null when the engine has made no desktop request.
        return requests.empty() ? nullptr : &requests.back();
    }
    // An image layer W0/name of the given size, every pixel `colour` (bytes B, G, R, A).
    void AddLayer(const std::string& name, int width, int height, uint32_t colour) {
        EngineNode* screen = FindLayerQuietly(*engine, "W0", 1);
        // Reuses the W0 folder layer when an earlier call made it, else makes an 8 × 8 one.
        if (!screen) screen = CreateFolderLayer(*engine, "W0", 8, 8, 1);
        auto* node = new EngineNode();
        node->kind = 0;
        node->SetName(name);
        InsertChild(screen, node, 1);
        Layer* layer = CreateLayerRecord(*engine, node);
        // An ASSERT in a void helper leaves only this helper; the test goes on.
        ASSERT_EQ(ResizeLayerBuffer(*engine, *layer, width, height), 0);
        std::fill(layer->pixels.begin(), layer->pixels.begin() + width * height, colour);
    }

    std::string dir;
};

// The cases run in order on one folder and each removes a different entry. Id 0 names a save file,
// its .sd ending added and matched without regard to case; id 2 names an empty folder.
TEST_F(FileCommandsTest, DeleteTakesSaveFilesAndEmptyFolders) {
    Put("data/old.sd", "save");
    Put("data/old", "not a save file");
    Put("data/Keep.SD", "save");
    Put("full/x.txt", "x");
    fs::create_directories(dir + "empty");
    fs::create_directories(dir + "folder.sd");
    struct Case {
        std::vector<Argument> args;
        const char* gone;  // removed by the command ("" for nothing)
    };
    const Case cases[] = {
        {{Text(0, "data/Old"), Number(4, 1)}, "data/old.sd"},
        {{Text(0, "DATA\\keep.sd"), Number(4, 1)}, "data/Keep.SD"},
        {{Text(2, "Empty"), Number(4, 1)}, "empty"},
        {{Text(2, "full"), Number(4, 1)}, ""},     // not empty
        {{Text(0, "folder"), Number(4, 1)}, ""},   // folder.sd is a folder, not a save file
        {{Text(0, "missing"), Number(4, 1)}, ""},  // nothing to delete, nothing reported
    };
    for (const Case& c : cases) {
        // An empty gone string marks a case that must remove nothing, so nothing is checked before
        // it.
        const bool before = *c.gone && OnDisk(c.gone);
        EXPECT_EQ(RunOne(kFile, c.args), 0);
        if (*c.gone) {
            // Requiring the file beforehand keeps a case from passing because its file was never
            // there.
            EXPECT_TRUE(before && !OnDisk(c.gone)) << c.gone;
        }
    }
    // The file without the ending, the non-empty folder's content and the folder with a save-file
    // ending survive every case.
    for (const char* kept : {"data/old", "full/x.txt", "folder.sd"}) EXPECT_TRUE(OnDisk(kept)) << kept;
}

TEST_F(FileCommandsTest, CopyNormalisesPathsAndKeepsSecondBytes) {
    Put("Pics/A.txt", "copy me");
    fs::create_directories(dir + "Sub");
    struct Case {
        const char* destination;
        const char* disk;
    } cases[] = {
        {"Sub/New.TXT", "Sub/new.txt"},                  // capitals to small letters; the folder's own spelling
        {"\x95\x5C.txt", "\x95\x5C.txt"},                // 0x5C as a second byte is no separator
        {"sub\\\x95\x5C\\x.txt", "Sub/\x95\x5C/x.txt"},  // into the folder named by the two-byte character
    };
    // The folder named by the two-byte character must exist before the third case copies into it.
    fs::create_directories(dir + "Sub/\x95\x5C");
    for (const Case& c : cases) {
        // The source is found whatever its case; each destination is written as the case's disk
        // column shows.
        EXPECT_EQ(RunOne(kFile, {Text(0, "pics/a.TXT"), Text(1, c.destination), Number(3, 1)}), 0);
        EXPECT_EQ(test::ReadFile(dir + c.disk), "copy me") << c.destination;
    }
    // The first byte of the two-byte character alone never becomes a folder.
    EXPECT_FALSE(OnDisk("\x95"));
    // Copying over an existing file replaces it; a missing source changes nothing and reports nothing.
    Put("Sub/new.txt", "older");
    EXPECT_EQ(RunOne(kFile, {Text(0, "pics/a.txt"), Text(1, "sub/new.txt"), Number(3, 1)}), 0);
    EXPECT_EQ(test::ReadFile(dir + "Sub/new.txt"), "copy me");
    EXPECT_EQ(RunOne(kFile, {Text(0, "none.txt"), Text(1, "sub/new.txt"), Number(3, 1)}), 0);
    EXPECT_EQ(test::ReadFile(dir + "Sub/new.txt"), "copy me");
}

TEST_F(FileCommandsTest, PreloadedFilesAreServedFromMemory) {
    Put("Pic.GIF", "gif bytes");
    Put("pic.png", "png bytes");
    Put("music.ogg", "ogg bytes");
    Fresh();
    engine->config.pictureOrder = {4, 2, 0, 0, 0, 0, 0, 0};  // .gif before .png
    // A name without an ending is tried with the picture endings in that order and kept in small
    // letters, so PIC becomes pic.gif.
    Add(kFile, {Text(0, "PIC"), Number(11, 1)});
    Add(kFile, {Text(0, "pic.png"), Number(11, 1)});
    Add(kFile, {Text(0, "pic.png"), Number(11, 1)});    // there already
    Add(kFile, {Text(0, "music.ogg"), Number(11, 1)});  // no picture ending: .ogg.gif, .ogg.png do not exist
    Play();
    // One error comes back from the four commands; the entries show each picture loaded once.
    EXPECT_EQ(TakeError(), 100100);
    ASSERT_EQ(engine->files.preload.size(), 2u);
    EXPECT_EQ(engine->files.preload[0].name, "pic.gif");
    EXPECT_EQ(engine->files.preload[0].kind, 4);
    EXPECT_EQ(engine->files.preload[1].name, "pic.png");
    // The 9 bytes of "gif bytes" plus the 9 of "png bytes".
    EXPECT_EQ(engine->files.preloadBytes, 18u);

    // The disk changes after the preload, so getting the old bytes back shows they come from
    // memory; names are found without regard to case.
    fs::remove(dir + "Pic.GIF");
    Put("pic.png", "changed");
    for (const auto& [name, bytes] : {std::pair{"pic.gif", "gif bytes"}, {"PIC.PNG", "png bytes"}}) {
        FileInfo info;
        ASSERT_EQ(ReadWholeFile(*engine, info, name, true), 0) << name;
        EXPECT_EQ(info.source, 4);
        EXPECT_EQ(std::string(info.fileData.begin(), info.fileData.end()), bytes);
    }
}

TEST_F(FileCommandsTest, PreloadTableHoldsNinetySixFiles) {
    Fresh();
    // The table is filled to its limit by hand; more.png exists on disk but is not added.
    for (size_t i = 0; i < kPreloadLimit; ++i) engine->files.preload.push_back({"f" + std::to_string(i), 0, {}});
    Put("more.png", "x");
    Add(kFile, {Text(0, "more.png"), Number(11, 1)});
    Add(kFile, {Text(0, "absent.png"), Number(11, 1)});  // a full table does not even look
    Play();
    // Once the table is full, neither the file that exists nor the one that does not gives an
    // error.
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(engine->files.preload.size(), kPreloadLimit);
}

// Ids 0 to 3 give the name in different modes; Number(4) asks for existence, 5 for size and 6 for
// a program.
TEST_F(FileCommandsTest, FileInfoQueries) {
    Put("Dir/x.txt", "x");
    Put("BG01.png", "twelve bytes");
    Put("se.WAV", "wave");
    struct Case {
        std::vector<Argument> args;
        int64_t expected;
    };
    const Case cases[] = {
        {{Text(0, "dir"), Number(4, 1)}, 1},
        {{Text(0, "bg01.png"), Number(4, 1)}, 0},  // a file is no folder
        {{Text(0, "nothing"), Number(4, 1)}, 0},
        {{Text(1, "Bg01.PNG"), Number(4, 1)}, 1},
        {{Text(1, "bg01"), Number(4, 1)}, 0},
        {{Text(1, "dir"), Number(4, 1)}, 0},
        {{Text(2, "bg01"), Number(4, 1)}, 1},  // bg01.png
        {{Text(2, "se"), Number(4, 1)}, 0},
        {{Text(3, "se"), Number(4, 1)}, 1},  // se.wav
        {{Text(3, "bg01"), Number(4, 1)}, 0},
        {{Text(0, "dir"), Text(1, "bg01.png"), Text(3, "none"), Number(4, 1)}, 0},  // the highest id decides
        {{Text(0, "none"), Text(2, "bg01"), Number(4, 1)}, 1},
        {{Text(1, "bg01.png"), Number(5, 1)}, 12},
        {{Text(1, "dir"), Number(5, 1)}, 0},  // a folder's size is 0
        {{Text(1, "none"), Number(5, 1)}, 0},
        {{Text(2, "bg01.png"), Number(5, 1)}, 0},                // size only in mode 2
        {{Text(1, "bg01.png"), Number(6, 1)}, 0},                // no program into a number
        {{Text(1, "bg01.png"), Number(4, 1), Number(5, 1)}, 1},  // existence before size
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<Argument> args = cases[i].args;
        // Each case in a fresh engine, so kInt starts again at -1.
        args.push_back(Out(kInt));
        EXPECT_EQ(RunOne(kFileInfo, args), 0) << "case " << i;
        EXPECT_EQ(Integer(), cases[i].expected) << "case " << i;
    }
    // Without a query nothing is stored.
    EXPECT_EQ(RunOne(kFileInfo, {Text(1, "bg01.png"), Out(kInt)}), 0);
    // Still the declared -1.
    EXPECT_EQ(Integer(), -1);
}

TEST_F(FileCommandsTest, FileInfoOutputTypes) {
    Put("a.bin", "12345");
    // Five bytes come into a real variable as 5.0.
    EXPECT_EQ(RunOne(kFileInfo, {Text(1, "a.bin"), Number(5, 1), Out(kReal)}), 0);
    EXPECT_EQ(FindVariable(*engine, kReal)->reals[0], 5.0);
    // An existence answer cannot go into a text variable: error 101140, and the variable keeps
    // "old".
    EXPECT_EQ(RunOne(kFileInfo, {Text(1, "a.bin"), Number(4, 1), Out(kText)}), 101140);
    EXPECT_EQ(FindVariable(*engine, kText)->strings[0], "old");
    // The headless desktop knows no programs: the empty text, for a folder as for a file.
    for (uint8_t id : {0, 1}) {
        EXPECT_EQ(RunOne(kFileInfo, {Text(id, "a.bin"), Number(6, 1), Out(kText)}), 0);
        EXPECT_EQ(FindVariable(*engine, kText)->strings[0], "");
    }
}

// Number(5) starts the file: an .exe as a program with Text(6) split into words, anything else
// opened as a document with its parameters ignored.
TEST_F(FileCommandsTest, RunStartsProgramsAndOpensDocuments) {
    Put("Tools/Setup.EXE", "program");
    Put("readme.TXT", "document");
    Put("app.exe.txt", "document");
    using Kind = platform::HeadlessPlatform::DesktopRequest::Kind;
    struct Case {
        std::vector<Argument> args;
        Kind kind;
        const char* target;
        std::vector<std::string> arguments;
    };
    // Targets keep the disk's spelling whatever case the script used; the second case's parameters
    // split into -a, b c, d"e and an empty word.
    const Case cases[] = {
        {{Text(0, "tools/setup.exe"), Number(5, 1)}, Kind::Run, "Tools/Setup.EXE", {}},
        {{Text(0, "TOOLS\\SETUP.EXE"), Number(5, 1), Text(6, "-a \"b c\"  d\\\"e \"\"")},
         Kind::Run,
         "Tools/Setup.EXE",
         {"-a", "b c", "d\"e", ""}},
        {{Text(0, "readme.txt"), Number(5, 1), Text(6, "ignored")}, Kind::Open, "readme.TXT", {}},
        {{Text(0, "app.exe.txt"), Number(5, 1)}, Kind::Open, "app.exe.txt", {}},
        {{Text(0, "Tools"), Number(5, 1)}, Kind::Open, "Tools", {}},
    };
    // The ending comes from the last part, so app.exe.txt opens as a document, and the folder
    // Tools opens too.
    for (const Case& c : cases) {
        EXPECT_EQ(RunOne(kFile, c.args), 0) << c.target;
        const auto* request = LastRequest();
        ASSERT_NE(request, nullptr) << c.target;
        EXPECT_EQ(request->kind, c.kind) << c.target;
        // The target is the full path under the title folder.
        EXPECT_EQ(request->target, dir + c.target);
        EXPECT_EQ(request->arguments, c.arguments) << c.target;
    }
    // Nothing to start: 108000 and the thread waits for the next frame.
    for (const char* missing : {"none.exe", "none.txt", ""}) {
        EXPECT_EQ(RunOne(kFile, {Text(0, missing), Number(5, 1)}), 108000) << missing;
        EXPECT_EQ(LastRequest(), nullptr);
        EXPECT_EQ(system->position, title.scripts[0].code.size() - 18) << "the thread yields after FILE";
    }
}

TEST_F(FileCommandsTest, ImageObjectsWrittenAsBmpAndPng) {
    fs::create_directories(dir + "Shots");
    struct Case {
        std::vector<Argument> args;
        const char* file;
        size_t size;  // 0: a PNG, checked by its signature
    };
    // Without an ending the file gets .bmp when ids 8 and 9 are set, and .png when 10 is set too
    // or, as in the last case, none of them is given.
    const Case cases[] = {
        {{Text(0, "shots/a"), Text(7, "pic"), Number(8, 1), Number(9, 1)}, "Shots/a.bmp", 70},
        {{Text(0, "shots/b.BMP"), Text(7, "pic"), Number(8, 1), Number(9, 1)}, "Shots/b.bmp", 70},
        {{Text(0, "shots/c"), Text(7, "pic"), Number(8, 1), Number(9, 1), Number(10, 1)}, "Shots/c.png", 0},
        {{Text(0, "shots/d"), Text(7, ":/W0/pic.1")}, "Shots/d.png", 0},
    };
    for (const Case& c : cases) {
        Fresh();
        // Each case gets a new engine and a 2 × 2 layer pic.1; both the short name pic and the
        // full path :/W0/pic.1 reach it.
        AddLayer("pic.1", 2, 2, 0x80112233);
        Add(kFile, c.args);
        Play();
        EXPECT_EQ(TakeError(), 0) << c.file;
        const std::string bytes = test::ReadFile(dir + c.file);
        if (c.size) {
            EXPECT_EQ(bytes.size(), c.size) << c.file;
        } else {
            EXPECT_EQ(bytes.substr(0, 4), "\x89PNG") << c.file;
        }
    }
    // Number(8) as 2 instead of 1 gives error 101250 and writes nothing.
    EXPECT_EQ(RunOne(kFile, {Text(0, "shots/e"), Text(7, "pic"), Number(8, 2)}), 101250);
    EXPECT_FALSE(OnDisk("shots/e.png"));

    // A file that cannot be created: the message box, and the thread waits for the next frame.
    Fresh();
    AddLayer("pic", 1, 1, 0);
    Add(kFile, {Text(0, "no/such/folder/x"), Text(7, "pic")});
    ::testing::internal::CaptureStderr();
    Play();
    // The headless engine writes the message box to standard error, captured only around Play.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("message box [] File Create Error."), std::string::npos) << err;
    // The failure goes to the message box, not to the error result.
    EXPECT_EQ(TakeError(), 0);
    EXPECT_EQ(system->position, title.scripts[0].code.size() - 18);
}

// Spaces and tabs separate words, quotes group them, a doubled quote inside quotes gives one
// quote, and an unclosed quote runs to the end.
TEST(ParameterWords, SplitLikeACommandLine) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"  a\tb  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {""}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"a\\\\b c\\", {"a\\\\b", "c\\"}},  // backslashes count only before a quote
        {"\\\"q \\\\\"r s\"", {"\"q", "\\r s"}},
        {"\x95\x5C\" x\"", {"\x95\x5C x"}},  // 0x5C as a second byte does not escape the quote
        {"\"open", {"open"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitParameterText(c.text), c.words) << c.text;
}

// The extension comes from the part after the last separator or drive colon, so a dot in a folder
// name gives none, and x. gives the lone dot.
TEST(PathExtension, TakenFromTheLastPart) {
    struct Case {
        const char* path;
        const char* extension;
    } cases[] = {
        {"a.exe", ".exe"},        {"dir.x\\prog", ""}, {"a.b.EXE", ".EXE"}, {"c:prog.exe", ".exe"},
        {"\x95\x5C.exe", ".exe"}, {"\x95.\\x", ""},    {"x.", "."},
    };
    for (const Case& c : cases) EXPECT_EQ(PathExtension(c.path), c.extension) << c.path;
}

}  // namespace
}  // namespace kavrin
