/*
 * Reads from one of two backings: a file opened unbuffered, whose positions are offset by `base_`,
 * or a span with its own position. Every seek, tell and size converts between pack positions and
 * the backing's positions, so callers never see the base.
 */
#include "resource/file_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/engine.h"
#include "resource/file_access.h"

namespace kavrin {

bool FileStream::Open(const Engine& engine, std::string_view name) {
    for (const MemoryFile& pack : engine.files.memoryPacks) {
        // Memory packs match only on the exact name, with no case folding.
        if (pack.name == name) {
            OpenMemory(pack.bytes);
            return true;
        }
    }
    // The name is ignored here. With appendedBase 1000 and appendedPackOffset 24, pack position 0
    // is byte 1024 of the program file.
    if (engine.paths.appendedData)
        return OpenPath(engine.paths.exePath, static_cast<uint64_t>(engine.paths.appendedBase) + engine.paths.appendedPackOffset);
    return OpenPath(DiskPath(engine, name), 0);
}

bool FileStream::OpenPath(const std::string& path, uint64_t base) {
    Close();
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return false;
    // Every read fetches a whole entry or a whole name at once; a buffer would only copy twice.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    base_ = base;
    // A fresh file already stands at byte 0, so only a nonzero base needs the seek.
    if (base != 0 && !Seek(0)) {
        Close();
        return false;
    }
    return true;
}

void FileStream::OpenMemory(std::span<const uint8_t> bytes) {
    Close();
    memory_ = bytes;
    inMemory_ = true;
    memoryPosition_ = 0;
}

void FileStream::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    base_ = 0;
    memory_ = {};
    inMemory_ = false;
    memoryPosition_ = 0;
}

bool FileStream::SeekEnd() {
    if (inMemory_) {
        memoryPosition_ = memory_.size();
        return true;
    }
    return file_ && std::fseek(file_, 0, SEEK_END) == 0;
}

int64_t FileStream::Tell() const {
    if (inMemory_) return static_cast<int64_t>(memoryPosition_);
    if (!file_) return -1;
    long position = std::ftell(file_);
    if (position < 0) return -1;
    // With ftell at 1030 and base 1024, Tell gives 6.
    return static_cast<int64_t>(position) - static_cast<int64_t>(base_);
}

bool FileStream::Seek(uint64_t position) {
    // As on disk: a position past the end can be taken, and reads there get nothing.
    if (inMemory_) {
        // The same LONG_MAX limit as the file branch, so both backings accept the same positions.
        if (position > static_cast<uint64_t>(LONG_MAX)) return false;
        memoryPosition_ = position;
        return true;
    }
    if (!file_) return false;
    uint64_t absolute = base_ + position;
    // fseek takes a long, so an absolute position above LONG_MAX is refused instead of truncated.
    if (absolute > static_cast<uint64_t>(LONG_MAX)) return false;
    return std::fseek(file_, static_cast<long>(absolute), SEEK_SET) == 0;
}

uint64_t FileStream::Size() const {
    if (inMemory_) return memory_.size();
    if (!file_) return 0;
    long here = std::ftell(file_);
    // Gives 0 when the end cannot be found or the file is shorter than the base; the previous
    // position is restored.
    if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) return 0;
    long end = std::ftell(file_);
    std::fseek(file_, here, SEEK_SET);
    if (end < 0 || static_cast<uint64_t>(end) < base_) return 0;
    return static_cast<uint64_t>(end) - base_;
}

int FileStream::ReadByte() {
    uint8_t byte = 0;
    return Read(&byte, 1) == 1 ? byte : -1;
}

bool FileStream::ReadU32(uint32_t& value) {
    uint8_t b[4];
    if (Read(b, 4) != 4) return false;
    // Little-endian: bytes 01 00 00 00 give 1.
    value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
            static_cast<uint32_t>(b[3]) << 24;
    return true;
}

size_t FileStream::Read(void* out, size_t count) {
    if (inMemory_) {
        // A position past the end, which Seek allows, reads nothing.
        if (count == 0 || memoryPosition_ >= memory_.size()) return 0;
        const size_t got = static_cast<size_t>(std::min<uint64_t>(count, memory_.size() - memoryPosition_));
        std::memcpy(out, memory_.data() + memoryPosition_, got);
        memoryPosition_ += got;
        return got;
    }
    if (!file_ || count == 0) return 0;
    return std::fread(out, 1, count, file_);
}

}  // namespace kavrin
