// The read stream under pack access: a plain file, the engine program itself when the title's pack
// is appended to it, or a pack held in memory. Positions are always pack positions: the stream adds the pack
// base.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace kavrin {

struct Engine;

class FileStream {
public:
    FileStream() = default;
    ~FileStream() { Close(); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    FileStream(FileStream&& other) noexcept { *this = std::move(other); }
    FileStream& operator=(FileStream&& other) noexcept {
        if (this != &other) {
            Close();
            file_ = other.file_;
            base_ = other.base_;
            memory_ = other.memory_;
            inMemory_ = other.inMemory_;
            memoryPosition_ = other.memoryPosition_;
            other.file_ = nullptr;
            other.inMemory_ = false;
        }
        return *this;
    }

    // Opens `name` (title-relative or absolute): the engine's in-memory pack of that name when it has one;
    // else in appended mode the program file, whatever the name, with positions starting at the appended
    // pack. False when it cannot be opened.
    bool Open(const Engine& engine, std::string_view name);
    // Opens a file on disk as it is, with positions starting at `base`.
    bool OpenPath(const std::string& path, uint64_t base = 0);
    // Reads bytes held in memory (kept alive by the caller) as if they were a file.
    void OpenMemory(std::span<const uint8_t> bytes);
    bool IsOpen() const { return file_ != nullptr || inMemory_; }
    void Close();

    // Back to pack position 0 (the pack base in appended mode).
    bool Rewind() { return Seek(0); }
    bool SeekEnd();
    // The pack position; −1 when unknown.
    int64_t Tell() const;
    bool Seek(uint64_t position);
    // Bytes from pack position 0 to the end of the file; the position is kept.
    uint64_t Size() const;

    // −1 at the end.
    int ReadByte();
    bool ReadU32(uint32_t& value);
    // Reads up to `count` bytes; returns how many were read.
    size_t Read(void* out, size_t count);

private:
    std::FILE* file_ = nullptr;
    uint64_t base_ = 0;
    std::span<const uint8_t> memory_;
    bool inMemory_ = false;
    uint64_t memoryPosition_ = 0;
};

}  // namespace kavrin
