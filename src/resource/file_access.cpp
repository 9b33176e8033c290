#include "resource/file_access.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/engine.h"
#include "core/error.h"
#include "formats/dbcs.h"
#include "resource/file_stream.h"

namespace kavrin {

namespace {

// Scripts name files in small letters, while a title's files on disk may be spelt with capitals. A part of
// the path that does not exist as written takes the spelling of the entry of its folder that equals it
// without regard to ASCII case (the first such entry in byte order when several do); from the first part
// that matches nothing on, the rest is kept as written, so that new files get the name the script gave.
std::string ResolveCase(std::string base, std::string_view relative) {
    std::error_code error;
    std::string whole = base + std::string(relative);
    if (std::filesystem::exists(whole, error)) return whole;
    std::string resolved = std::move(base);
    bool matching = true;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);  // '/' is never the second byte of a two-byte character
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view part = relative.substr(start, end - start);
        std::string spelling(part);
        if (matching && !part.empty() && part != "." && part != ".." &&
            !std::filesystem::exists(resolved + spelling, error)) {
            std::string best;
            std::filesystem::directory_iterator it(resolved.empty() ? std::string(".") : resolved, error), last;
            for (; !error && it != last; it.increment(error)) {
                const std::string entry = it->path().filename().string();
                if (dbcs::EqualsIgnoringCase(entry, part) && (best.empty() || entry < best)) best = entry;
            }
            error.clear();
            if (best.empty()) matching = false;
            else spelling = best;
        }
        resolved += spelling;
        if (end < relative.size()) resolved += '/';
        start = end + 1;
    }
    return resolved;
}

}  // namespace

std::string DiskPath(const Engine& engine, std::string_view name) {
    std::string path = dbcs::ReplaceChar(name, '\\', '/');
    if (!path.empty() && path[0] == '/') return ResolveCase("/", std::string_view(path).substr(1));
    return ResolveCase(engine.paths.exeDir, path);
}

int LocateDiskFile(Engine& engine, FileInfo& info, std::string_view name, bool detectKind) {
    const std::string path = DiskPath(engine, name);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    std::fclose(file);
    // Folders open for reading here, but they are no files.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return 0;
    if (detectKind) info.fileKind = FileKindByName(name);
    info.source = 1;
    return 1;
}

namespace {

// LocateFile; a pack that holds the name is left open in `pack` for the read that follows.
int LocateKeepingPack(Engine& engine, FileInfo& info, std::string_view name, FileStream* pack) {
    info.source = 0;
    info.fileKind = 0;
    const auto& preload = engine.files.preload;
    for (size_t i = 0; i < preload.size(); ++i) {
        if (dbcs::EqualsIgnoringCase(preload[i].name, name)) {
            info.source = 4;
            info.preloadIndex = static_cast<int32_t>(i);
            info.fileKind = preload[i].kind;
            return 4;
        }
    }
    const auto& memory = engine.files.compilerFiles;
    for (size_t i = 0; i < memory.size(); ++i) {
        if (dbcs::EqualsIgnoringCase(memory[i].name, name)) {
            info.source = 3;
            info.memoryIndex = static_cast<int32_t>(i);
            return 3;
        }
    }
    info.entryInfoKnown = false;
    if (engine.paths.appendedData) {
        int found = LocatePackFile(engine, info, name, pack);
        return found != 0 ? found : LocateDiskFile(engine, info, name, false);
    }
    int found = LocateDiskFile(engine, info, name, false);
    return found != 0 ? found : LocatePackFile(engine, info, name, pack);
}

}  // namespace

int LocateFile(Engine& engine, FileInfo& info, std::string_view name) {
    return LocateKeepingPack(engine, info, name, nullptr);
}

int ReadWholeFile(Engine& engine, FileInfo& info, std::string_view name, bool report, bool lookup) {
    info.fileData.clear();
    info.fileSize = 0;
    FileStream pack;
    if (lookup) {
        int found = LocateKeepingPack(engine, info, name, &pack);
        if (found < 1) {
            if (report) ReportError(engine, found == -2 ? 901040 : 104060, ErrorLevel::Ends, {name});
            return -1;
        }
    }
    switch (info.source) {
    case 1: {
        std::FILE* file = std::fopen(DiskPath(engine, name).c_str(), "rb");
        if (!file) {
            ReportError(engine, 104010, ErrorLevel::Ends, {name});
            return -3;
        }
        std::fseek(file, 0, SEEK_END);
        long size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        if (size < 0 || static_cast<unsigned long>(size) > 0xFFFFFFFFul) {
            std::fclose(file);
            ReportError(engine, 104010, ErrorLevel::Ends, {name});
            return -3;
        }
        try {
            info.fileData.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            std::fclose(file);
            ReportError(engine, 104030, ErrorLevel::Ends, {name});
            return -3;
        }
        size_t got = size ? std::fread(info.fileData.data(), 1, info.fileData.size(), file) : 0;
        std::fclose(file);
        if (got != info.fileData.size()) {
            info.fileData.clear();
            ReportError(engine, 104010, ErrorLevel::Ends, {name});
            return -3;
        }
        break;
    }
    case 2: {
        int result = ReadPackEntry(engine, info, name, &pack);
        if (result != 0) return result;
        break;
    }
    case 3: info.fileData = engine.files.compilerFiles[info.memoryIndex].bytes; break;
    case 4: info.fileData = engine.files.preload[info.preloadIndex].bytes; break;
    default: return -3;
    }
    info.fileSize = static_cast<uint32_t>(info.fileData.size());
    return 0;
}

}  // namespace kavrin
