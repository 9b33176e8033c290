// kspack create and bundle, and the file helpers of the tool.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "formats/bundle.h"
#include "formats/pack_format.h"
#include "formats/preview_picture.h"
#include "kspack_commands.h"
#include "platform/platform.h"

namespace kspack {

namespace fs = std::filesystem;

// Folders are rejected first with their own message. Every failure prints a message to stderr, so
// callers only return kExitFailed.
bool ReadWhole(const std::string& path, std::string& out) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
        std::fprintf(stderr, "kspack: %s is a folder, not a file\n", path.c_str());
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kspack: cannot open %s\n", path.c_str());
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "kspack: cannot read %s\n", path.c_str());
        return false;
    }
    return true;
}

// Writes the bytes to path plus ".part", then renames that file over path. The temporary file is
// removed on either failure.
bool WriteWhole(const std::string& path, const std::string& bytes) {
    // Written beside the target and renamed, so that a failed run never leaves half a file behind.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Checked after close, so failures while flushing the last bytes are caught too.
        if (!out) {
            std::fprintf(stderr, "kspack: cannot write %s\n", path.c_str());
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        std::fprintf(stderr, "kspack: cannot write %s: %s\n", path.c_str(), error.message().c_str());
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

namespace {

// One file to pack: the normalised pack name and the file on disk.
struct SourceFile {
    std::string name;  // as the engine asks for it
    fs::path path;
};

// Every regular file below `dir` (links followed), except `skip`, ordered by pack name.
bool CollectFiles(const fs::path& dir, const fs::path& skip, std::vector<SourceFile>& out) {
    std::error_code error;
    // An iteration error stops the walk and fails the call, while an entry whose kind cannot be
    // read is simply skipped.
    fs::recursive_directory_iterator it(dir, fs::directory_options::follow_directory_symlink, error), end;
    for (; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        if (!it->is_regular_file(kindError)) continue;
        // Leaves out an existing output pack that lies inside the folder being packed, so the pack
        // does not hold itself.
        if (!skip.empty() && fs::equivalent(it->path(), skip, kindError)) continue;
        // The path relative to dir, with forward slashes, is turned into the pack name by
        // NormalisePackName.
        std::string relative = it->path().lexically_relative(dir).generic_string();
        out.push_back({kavrin::NormalisePackName(relative), it->path()});
    }
    if (error) {
        std::fprintf(stderr, "kspack: cannot list %s: %s\n", dir.string().c_str(), error.message().c_str());
        return false;
    }
    // Sorted by pack name, so the pack's contents follow that order and not the directory
    // listing's.
    std::sort(out.begin(), out.end(), [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
    return true;
}

// A progress line on the terminal for folders large enough to make one wait.
class Progress {
public:
    // Shown only for 200 files or more, and only when stderr is a terminal.
    explicit Progress(size_t total)
        : total_(total), shown_(total >= 200 && kavrin::platform::StandardErrorIsTerminal()) {}
    void Step(size_t done) {
        // Redraws the line every 100 files and at the last one, using carriage return to overwrite
        // it. A newline follows only when the count reaches total.
        if (!shown_ || (done % 100 != 0 && done != total_)) return;
        std::fprintf(stderr, "\rkspack: %zu of %zu files", done, total_);
        if (done == total_) std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    size_t total_;
    bool shown_;
};

}  // namespace

int Create(const std::vector<std::string>& operands) {
    const fs::path out = operands[0];
    const fs::path dir = operands[1];
    std::error_code error;
    if (!fs::is_directory(dir, error)) {
        std::fprintf(stderr, "kspack: %s is not a folder\n", dir.string().c_str());
        return kExitFailed;
    }
    std::vector<SourceFile> files;
    // The output is passed as skip only when it exists, because the equivalence test needs both
    // paths to exist.
    if (!CollectFiles(dir, fs::exists(out, error) ? out : fs::path(), files)) return kExitFailed;

    kavrin::PackWriter writer;
    Progress progress(files.size());
    uint64_t inputBytes = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string bytes;
        if (!ReadWhole(files[i].path.string(), bytes)) return kExitFailed;
        inputBytes += bytes.size();
        std::string why;
        std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // CompressByDefault decides per name whether the entry is stored compressed.
        if (!writer.Add(files[i].name, view, kavrin::CompressByDefault(files[i].name), &why)) {
            std::fprintf(stderr, "kspack: %s: %s\n", files[i].path.string().c_str(), why.c_str());
            return kExitFailed;
        }
        progress.Step(i + 1);
    }
    std::string pack, why;
    if (!writer.Finish(pack, &why)) {
        std::fprintf(stderr, "kspack: %s\n", why.c_str());
        return kExitFailed;
    }
    // The output is written only after every file has been added and the pack finished.
    if (!WriteWhole(out.string(), pack)) return kExitFailed;
    std::printf("kspack: %zu files, %llu bytes packed into %zu bytes\n", files.size(),
                static_cast<unsigned long long>(inputBytes), pack.size());
    return kExitOk;
}

int Bundle(const std::vector<std::string>& arguments) {
    std::vector<std::string> operands;
    std::string previewPath;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // A --preview with no value after it falls to the next branch and gives a usage exit; any
        // other "--" word does the same.
        if (arguments[i] == "--preview" && i + 1 < arguments.size()) previewPath = arguments[++i];
        else if (arguments[i].starts_with("--")) return kExitUsage;
        else operands.push_back(arguments[i]);
    }
    // Operands in order: program, pack and output.
    if (operands.size() != 3) return kExitUsage;
    std::string program, pack, preview;
    if (!ReadWhole(operands[0], program) || !ReadWhole(operands[1], pack)) return kExitFailed;
    std::string why;
    if (!previewPath.empty()) {
        if (!ReadWhole(previewPath, preview)) return kExitFailed;
        // Checked here, where the author can still mend it, rather than in a player's settings dialog.
        kavrin::PreviewPicture picture;
        std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(preview.data()), preview.size());
        if (!kavrin::ReadPreviewPicture(bytes, picture, &why)) {
            std::fprintf(stderr,
                         "kspack: %s: %s (ImageMagick makes one: convert IN -type TrueColor BMP3:%s)\n",
                         previewPath.c_str(), why.c_str(), previewPath.c_str());
            return kExitFailed;
        }
    }
    // The pack is opened here only to check it and to count its entries for the closing message.
    kavrin::PackReader reader;
    std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(pack.data()), pack.size());
    if (!reader.Open(view, &why)) {
        std::fprintf(stderr, "kspack: %s: %s\n", operands[1].c_str(), why.c_str());
        return kExitFailed;
    }
    // The program string, as BundleProgram leaves it, is what gets written to the output.
    if (!kavrin::BundleProgram(program, pack, preview, &why)) {
        std::fprintf(stderr, "kspack: %s: %s\n", operands[0].c_str(), why.c_str());
        return kExitFailed;
    }
    if (!WriteWhole(operands[2], program)) return kExitFailed;
    std::error_code error;
    // perm_options::add keeps the bits the file already has and adds read and execute for all,
    // plus write for the owner.
    fs::permissions(operands[2],
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec | fs::perms::owner_read |
                        fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::add, error);
    if (error) {
        std::fprintf(stderr, "kspack: cannot make %s executable: %s\n", operands[2].c_str(), error.message().c_str());
        return kExitFailed;
    }
    std::printf("kspack: %s carries %zu files%s\n", operands[2].c_str(), reader.Entries().size(),
                preview.empty() ? "" : " and a preview picture: a screen saver");
    return kExitOk;
}

}  // namespace kspack
