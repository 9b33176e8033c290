/*
 * Carries out FILE, FILEINFO and the read-ahead of files into the engine's preload list. FILE runs
 * its steps on one normalised path in a fixed order: preload (id 11), image write (7), copy (3),
 * deletion (4), then run or open (5). Beyond a failed argument fetch, it answers −1 only when the
 * image write or the run fails. FILEINFO takes its path from the highest given id of 3..0, answers
 * one query chosen by id 4, 5 or 6, and writes the answer into id 7's element. Game files are
 * looked up through LocateFile, while disk operations go through DiskPath with std::error_code
 * overloads, so a filesystem failure reads as false or zero.
 */
#include "system/file_commands.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"
#include "graphics/image_writer.h"
#include "graphics/layer.h"
#include "graphics/layer_path.h"
#include "script/arguments.h"
#include "system/parameter_words.h"

namespace kavrin {

namespace fs = std::filesystem;

namespace {

constexpr size_t kAssociatedProgramLimit = 263;  // a 264-byte buffer with its terminator

// Any positive answer of LocateFile counts as found, including 4 for a file that has been read
// ahead.
bool Found(Engine& engine, const std::string& name) {
    FileInfo info;
    return LocateFile(engine, info, name) > 0;
}

bool IsFolder(const std::string& diskPath) {
    std::error_code error;
    // With the error_code overload, a failed check reads as "not a folder" and throws nothing.
    return fs::is_directory(diskPath, error);
}

// Step 2 of FILE: the image object written as BMP or PNG. −1 when the file could not be written.
int WriteImageObject(Engine& engine, std::string path) {
    std::string name(ArgText(engine, 7));
    // Id 8 adds a numbered suffix, so "bg" with 3 becomes "bg.3".
    if (ArgGiven(engine, 8)) name += "." + IntegerText(ArgInteger(engine, 8));
    ResolvedLayerPath resolved;
    // Answering 0 lets FILE go on with its later steps.
    if (ResolveLayerPath(engine, name, CurrentLayerPath(engine), resolved) != 0) return 0;  // reported
    const Layer* layer = LayerOf(FindLayerQuietly(engine, resolved.path, 2));
    // A missing layer or one without pixels is reported, and FILE still goes on.
    if (!layer || !layer->HasPixels()) {
        ReportErrorAt(engine, 101250, ErrorLevel::Command, {name});
        return 0;
    }
    // BMP only when id 9 is 1 and id 10 is not 1; every other combination writes PNG.
    const bool bmp =
        ArgGiven(engine, 9) && ArgInteger(engine, 9) == 1 && !(ArgGiven(engine, 10) && ArgInteger(engine, 10) == 1);
    const char* ending = bmp ? ".bmp" : ".png";
    // "shot" becomes "shot.png", while "shot.png" is kept as it is.
    if (!HasEnding(path, ending)) path += ending;
    const size_t count = static_cast<size_t>(layer->width) * static_cast<size_t>(layer->height);
    // The span is the smaller of width × height and the stored pixel count, so it never reaches
    // past the stored pixels.
    const std::span<const uint32_t> pixels(layer->pixels.data(), std::min(count, layer->pixels.size()));
    const std::vector<uint8_t> bytes =
        bmp ? EncodeBmp(pixels, layer->width, layer->height) : EncodePng(pixels, layer->width, layer->height);
    // An empty encoding is handled like a failed write.
    if (bytes.empty() || !WriteImageFile(DiskPath(engine, path), bytes)) {
        engine.platform->ShowMessageBox(0, "File Create Error.", "", platform::MessageBoxButtons::Ok,
                                        platform::MessageBoxIcon::None);
        return -1;
    }
    return 0;
}

// Step 3: copy, overwriting; failures are silent.
void CopyDiskFile(Engine& engine, const std::string& from, const std::string& to) {
    const std::string source = DiskPath(engine, from);
    std::error_code error;
    // Only a regular source file is copied; a folder or a missing source ends the step quietly.
    if (!fs::is_regular_file(source, error)) return;
    fs::copy_file(source, DiskPath(engine, to), fs::copy_options::overwrite_existing, error);
}

// Step 4: a save file, and an empty folder; failures are silent.
void DeleteSaveFileAndFolder(Engine& engine, std::string path) {
    std::error_code error;
    if (ArgGiven(engine, 0)) {
        // Id 0 names a save file, and ".sd" is appended unless it is there already.
        if (!HasEnding(path, ".sd")) path += ".sd";
        const std::string file = DiskPath(engine, path);
        // Only files: removing a path would also take an empty folder of that name.
        if (!fs::is_directory(fs::symlink_status(file, error))) fs::remove(file, error);
    }
    // Id 2 names the folder, separately from the FILE path.
    if (ArgGiven(engine, 2)) {
        const std::string folder = DiskPath(engine, dbcs::NormalisePath(ArgText(engine, 2)));
        // fs::remove takes a folder only when it is empty.
        if (fs::is_directory(fs::symlink_status(folder, error))) fs::remove(folder, error);
    }
}

// Step 5: a program is started with the parameter words as its arguments; anything else is opened by the desktop.
int RunOrOpen(Engine& engine, const std::string& path) {
    const std::string target = DiskPath(engine, path);
    std::error_code error;
    bool started = false;
    // An empty path or a target that does not exist falls through to the 108000 report.
    if (!path.empty() && fs::exists(target, error)) {
        // The extension is compared in lower-case ASCII, so "GAME.EXE" is launched as a program.
        if (dbcs::LowerAscii(PathExtension(path)) == ".exe") {
            // Id 6's parameter text is split into the program's argument words.
            started = engine.platform->LaunchProgram(target, SplitParameterText(ArgText(engine, 6)));
        } else {
            started = engine.platform->OpenDocument(target);
        }
    }
    if (started) return 0;
    ReportErrorAt(engine, 108000, ErrorLevel::Command, {path});
    return -1;
}

// Stores a number into the output element: integer, real, or 101140 for a text.
void StoreNumber(Engine& engine, const VariableReference& out, int64_t value) {
    SetInteger(engine, out.number, out.offset, value);
}

// Only a string variable counts, and a variable that is not found reads as not text.
bool IsTextOutput(const Engine& engine, const VariableReference& out) {
    const Variable* v = FindVariable(engine, out.number);
    return v && v->type == kTypeString;
}

// The bare name is tried first and then each ending in order, so "bg" tries "bg", then "bg.bmp",
// and so on.
bool ExistsWithEndings(Engine& engine, const std::string& name, std::initializer_list<const char*> endings) {
    if (Found(engine, name)) return true;
    for (const char* ending : endings)
        if (Found(engine, name + ending)) return true;
    return false;
}

}  // namespace

std::string_view PathExtension(std::string_view path) {
    size_t partStart = 0;
    // The walk goes by whole characters, so a second byte of a two-byte character is never taken
    // as a separator. "dir\a.b\file.tar.gz" gives ".gz", and "dir.x\file" gives an empty view.
    for (size_t i = 0; i < path.size(); i += dbcs::CharLength(path, i))
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') partStart = i + 1;
    const std::string_view part = path.substr(partStart);
    const size_t dot = dbcs::FindLast(part, '.');
    return dot == std::string_view::npos ? std::string_view() : part.substr(dot);
}

int PreloadFile(Engine& engine, std::string_view name) {
    FileAccess& files = engine.files;
    // Once the list is full, further preloads are quietly skipped and answer 0.
    if (files.preload.size() >= kPreloadLimit) return 0;
    std::string found;
    static constexpr std::array<const char*, 7> kPictureEndings = {".bmp", ".png", ".jpg", ".jpeg",
                                                                   ".jpe", ".gif", ".avi"};
    bool known = false;
    // A name that already has a picture ending is looked up only as it is.
    for (const char* ending : kPictureEndings) known = known || HasEnding(name, ending);
    if (known) {
        if (Found(engine, std::string(name))) found = name;
    } else {
        static constexpr std::array<const char*, 6> kByCode = {"", ".bmp", ".png", ".jpg", ".gif", ".avi"};
        // The first five entries of pictureOrder pick the endings; a code of 0 or out of range is
        // skipped. With the order 2, 1, "bg" tries "bg.png" and then "bg.bmp".
        for (size_t i = 0; i < 5 && found.empty(); ++i) {
            const uint8_t code = engine.config.pictureOrder[i];
            if (code == 0 || code >= kByCode.size()) continue;
            const std::string candidate = std::string(name) + kByCode[code];
            if (Found(engine, candidate)) found = candidate;
        }
    }
    // The first match found is the one read ahead.
    if (found.empty()) {
        ReportErrorAt(engine, 100100, ErrorLevel::Command, {name});
        return -1;
    }
    FileInfo info;
    if (LocateFile(engine, info, found) == 4) return 0;  // read ahead already
    if (ReadWholeFile(engine, info, found, true) != 0) return -1;
    // A file kind of 0 from the read is replaced by the kind guessed from the name.
    const uint8_t kind = info.fileKind != 0 ? info.fileKind : FileKindByName(found);
    // preloadBytes keeps the running total of the bytes held in the list.
    files.preloadBytes += info.fileData.size();
    files.preload.push_back({found, kind, std::move(info.fileData)});
    return 0;
}

int HandleFile(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    const std::string path = dbcs::NormalisePath(ArgText(engine, 0));
    // The preload's answer is ignored, so a name that is not found never stops FILE.
    if (ArgGiven(engine, 11)) PreloadFile(engine, path);
    if (ArgGiven(engine, 7) && WriteImageObject(engine, path) != 0) return -1;
    if (ArgGiven(engine, 3)) CopyDiskFile(engine, path, dbcs::NormalisePath(ArgText(engine, 1)));
    if (ArgGiven(engine, 4)) DeleteSaveFileAndFolder(engine, path);
    if (ArgGiven(engine, 5)) return RunOrOpen(engine, path);
    return 0;
}

int HandleFileInfo(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    int mode = 0;
    std::string path;
    // The highest given id of 3..0 wins, and mode = id + 1: 1 folder, 2 file, 3 picture, 4 sound.
    for (int id = 3; id >= 0; --id) {
        if (!ArgGiven(engine, id)) continue;
        mode = id + 1;
        path = dbcs::NormalisePath(ArgText(engine, id));
        break;
    }
    // Without output id 7, only the argument fetch takes effect.
    if (!ArgGiven(engine, 7)) return 0;
    const VariableReference out = ArgReference(engine, 7);
    // Only one query is answered: id 4 before id 5 before id 6.
    if (ArgGiven(engine, 4)) {
        bool exists = false;
        switch (mode) {
        case 1: exists = IsFolder(DiskPath(engine, path)); break;
        case 2: exists = Found(engine, path); break;
        case 3: exists = ExistsWithEndings(engine, path, {".bmp", ".png", ".jpg", ".gif", ".psd"}); break;
        case 4: exists = ExistsWithEndings(engine, path, {".ogg", ".wav"}); break;
        default: break;
        }
        StoreNumber(engine, out, exists ? 1 : 0);
    } else if (ArgGiven(engine, 5)) {
        int64_t size = 0;
        // A size is given only in file mode for a regular file; every other case stores 0.
        if (mode == 2) {
            std::error_code error;
            const std::string file = DiskPath(engine, path);
            if (fs::is_regular_file(file, error)) {
                const uintmax_t bytes = fs::file_size(file, error);
                if (!error) size = static_cast<int64_t>(bytes);
            }
        }
        StoreNumber(engine, out, size);
    } else if (ArgGiven(engine, 6)) {
        // An output that is not text receives 0 instead of a program name.
        if (!IsTextOutput(engine, out)) {
            StoreNumber(engine, out, 0);
            return 0;
        }
        std::string program;
        // A folder path or no path at all leaves the name empty.
        if (mode >= 2) program = engine.platform->AssociatedProgram(DiskPath(engine, path));
        // The name is cut to 263 bytes without splitting a character, and then one trailing space
        // is removed.
        program.resize(dbcs::CutLength(program, kAssociatedProgramLimit));
        if (!program.empty() && program.back() == ' ') program.pop_back();
        SetString(engine, out.number, out.offset, program);
    }
    return 0;
}

}  // namespace kavrin
