// kscom: compiles a title's script sources into the compiled files the engine loads, loose or in a pack.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "command_table.h"
#include "compiler.h"
#include "formats/pack_format.h"
#include "platform/platform.h"
#include "source.h"

namespace fs = std::filesystem;
using namespace kavrin;

namespace {

// Printed to stdout for --help; printed to stderr with exit status 2 for an unknown option or a
// wrong count of folders.
const char kUsage[] =
    "usage: kscom SRC_DIR OUT_DIR          compile SRC_DIR/*.ks into OUT_DIR/ksbin/\n"
    "       kscom --pack FILE.kpf SRC_DIR  compile into a pack (ksbin\\*.kbn inside)\n"
    "       kscom --check-table            check the built-in command table\n"
    "  --codepage 932|936  code page of the compiled texts (default 936, as the engine's; 932 for Japanese)\n";

// Reads the whole file in binary, so line ends and encoding bytes reach SourceToCodePage
// untouched.
bool ReadBytes(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return !in.bad();
}

// Truncates any existing file; success is the stream state after the single write.
bool WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Every fatal error exits with status 1 after one message line on stderr.
int Fail(const std::string& message) {
    std::cerr << "kscom: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string packPath;
    std::vector<std::string> positional;
    bool checkTable = false;
    int codePage = 936;
    // An option that needs a value but comes last, such as a trailing `--pack`, falls to the '-'
    // branch and prints the usage.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--pack" && i + 1 < args.size()) packPath = args[++i];
        else if (args[i] == "--codepage" && i + 1 < args.size()) {
            const std::string& value = args[++i];
            if (value != "932" && value != "936") return Fail("--codepage: only 932 and 936 are supported");
            codePage = std::stoi(value);
        }
        else if (args[i] == "--check-table") checkTable = true;
        else if (args[i] == "--help" || args[i] == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (!args[i].empty() && args[i][0] == '-') {
            std::cerr << kUsage;
            return 2;
        } else {
            positional.push_back(args[i]);
        }
    }

    std::string tableError;
    // The table is parsed on every run, so a broken table stops any compilation; --check-table
    // only stops after this step, with status 0.
    auto table = kscom::ParseCommandTable(kscom::BuiltInCommandText(), tableError);
    if (!table) return Fail("command table: " + tableError);
    if (checkTable) return 0;
    // A pack build takes only SRC_DIR; a loose build takes SRC_DIR and OUT_DIR.
    if (positional.size() != (packPath.empty() ? 2u : 1u)) {
        std::cerr << kUsage;
        return 2;
    }

    fs::path sourceDir = positional[0];
    std::error_code ec;
    if (!fs::is_directory(sourceDir, ec)) return Fail(positional[0] + ": not a folder");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(sourceDir, ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == ".ks") files.push_back(entry.path());
    }
    if (ec) return Fail(positional[0] + ": " + ec.message());
    // Sorting fixes the compile order, and with it each file's `order` in the diagnostics,
    // whatever order the folder lists entries in.
    std::sort(files.begin(), files.end());
    if (files.empty()) return Fail(positional[0] + ": no .ks source files");

    std::vector<std::pair<std::string, std::string>> output;
    kscom::Diagnostics diagnostics;
    try {
        std::vector<kscom::SourceFile> sources;
        for (const auto& path : files) {
            kscom::SourceFile source;
            source.codePage = codePage;
            source.name = path.string();
            std::string fileName = path.filename().string();
            // A file name that is valid UTF-8 is stored in code page 932 whatever --codepage says.
            source.storedName = kscom::IsUtf8(fileName) ? platform::FromUtf8(fileName, 932) : fileName;
            std::string bytes;
            if (!ReadBytes(path, bytes)) return Fail(source.name + ": cannot be read");
            const size_t order = sources.size();
            // The callback captures this file's position and name, so encoding errors are filed
            // under it before compilation starts; the converted text still comes back, so the
            // remaining lines are checked too.
            source.lines = kscom::SplitLines(kscom::SourceToCodePage(bytes, codePage, [&](int line, const std::string& message) {
                diagnostics.Add(order, source.name, line, message);
            }));
            sources.push_back(std::move(source));
        }
        kscom::CompiledTitle title = kscom::CompileTitle(sources, *table, diagnostics);
        // Output is produced only from an error-free compile; otherwise the diagnostics decide the
        // exit status below.
        if (diagnostics.Empty()) output = kscom::TitleFiles(title);
    } catch (const kscom::TooManyErrors&) {
        // Printed below with what was found until then.
    } catch (const std::exception& e) {
        return Fail(std::string("internal error: ") + e.what());
    }
    // Also reached after TooManyErrors, so the errors collected up to that point are shown.
    if (!diagnostics.Empty()) {
        diagnostics.Print(std::cerr);
        return 1;
    }

    if (!packPath.empty()) {
        std::vector<PackInput> inputs;
        for (const auto& [name, bytes] : output)
            inputs.push_back({NormalisePackName(name), std::vector<uint8_t>(bytes.begin(), bytes.end())});
        std::string error;
        // An empty result means the pack could not be built, with the reason in `error`.
        std::string pack = WritePack(inputs, &error);
        if (pack.empty()) return Fail("pack: " + error);
        // The pack's folder is made as the loose form's OUT_DIR is: a build names where it wants the title.
        if (fs::path folder = fs::path(packPath).parent_path(); !folder.empty()) {
            fs::create_directories(folder, ec);
            if (ec) return Fail(folder.string() + ": " + ec.message());
        }
        // Writing to a side file and renaming it means packPath only ever receives a complete
        // pack; a failed write leaves any earlier pack in place.
        fs::path temporary = packPath + ".tmp";
        if (!WriteBytes(temporary, pack)) return Fail(packPath + ": cannot be written");
        fs::rename(temporary, packPath, ec);
        if (ec) return Fail(packPath + ": " + ec.message());
        return 0;
    }

    fs::path ksbin = fs::path(positional[1]) / "ksbin";
    fs::create_directories(ksbin, ec);
    if (ec) return Fail(ksbin.string() + ": " + ec.message());
    for (const auto& [name, bytes] : output) {
        // Keeps the part after the first backslash, so `ksbin\a.kbn` is written as a.kbn in
        // OUT_DIR/ksbin; a name without a backslash is kept whole, since npos + 1 is 0.
        std::string fileName = name.substr(name.find('\\') + 1);
        if (!WriteBytes(ksbin / fileName, bytes)) return Fail((ksbin / fileName).string() + ": cannot be written");
    }
    return 0;
}
