// Bounded little-endian reading of untrusted bytes: a read past the end fails, it never reads past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace kavrin {

// Keeps a pointer to bytes it does not own, so the bytes must stay alive while the reader is used.
// The ok flag is sticky, which lets a caller chain many reads and check Ok() once at the end.
class ByteReader {
public:
    // An empty reader has null data and size 0. Every read of one or more bytes from it fails.
    ByteReader() = default;
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit ByteReader(std::span<const uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}

    size_t Size() const { return size_; }
    size_t Position() const { return position_; }
    // This never underflows, because position_ only moves through checks that keep it at or below
    // size_.
    size_t Remaining() const { return size_ - position_; }
    // False once any read failed; failed reads return zeros and leave the position unchanged.
    bool Ok() const { return ok_; }
    const uint8_t* Data() const { return data_; }

    // Seeking to size_ itself is allowed and leaves nothing to read. A position beyond it fails
    // and leaves the position unchanged.
    bool Seek(size_t position) {
        if (position > size_) return Fail();
        position_ = position;
        return true;
    }
    // Comparing against Remaining() rather than position_ + count means a huge count cannot wrap
    // around and pass the check.
    bool Skip(size_t count) {
        if (count > Remaining()) return Fail();
        position_ += count;
        return true;
    }

    uint8_t U8() { return static_cast<uint8_t>(Read(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Read(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Read(4)); }
    // Reinterprets the u32 bits as signed, so the bytes FF FF FF FF give -1.
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint64_t U64() { return Read(8); }
    int64_t I64() { return static_cast<int64_t>(Read(8)); }
    // The little-endian bits are copied into the double with memcpy. A failed read gives all-zero
    // bits, which is +0.0.
    double F64() {
        uint64_t bits = Read(8);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }

    // Copies `count` bytes; fails without copying when fewer remain.
    bool Bytes(void* out, size_t count) {
        if (count > Remaining()) return Fail();
        // The copy is skipped for a count of zero, so memcpy is never handed the null data of an
        // empty reader.
        if (count) std::memcpy(out, data_ + position_, count);
        position_ += count;
        return true;
    }
    // A view of the next `count` bytes, or an empty view after a failure.
    std::span<const uint8_t> View(size_t count) {
        if (count > Remaining()) {
            Fail();
            return {};
        }
        std::span<const uint8_t> v(data_ + position_, count);
        position_ += count;
        return v;
    }
    std::string Text(size_t count) {
        auto v = View(count);
        return std::string(reinterpret_cast<const char*>(v.data()), v.size());
    }
    // A NUL-terminated text; fails when no terminator lies within the data.
    std::string CString() {
        // memchr is only called when bytes remain, and it searches only up to size_. A text
        // without a terminator therefore fails instead of running past the data.
        const void* end = Remaining() ? std::memchr(data_ + position_, 0, Remaining()) : nullptr;
        if (!end) {
            Fail();
            return {};
        }
        size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - (data_ + position_));
        std::string s(reinterpret_cast<const char*>(data_ + position_), length);
        // The position moves past the NUL: for "ab\0c" the result is "ab" and the position becomes
        // 3.
        position_ += length + 1;
        return s;
    }

private:
    // Assembles up to 8 bytes, least significant first, so the bytes 34 12 give 0x1234. On failure
    // it returns 0 and leaves the position unchanged.
    uint64_t Read(size_t n) {
        if (n > Remaining()) {
            Fail();
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(data_[position_ + i]) << (8 * i);
        position_ += n;
        return v;
    }
    // Nothing ever sets ok_ back to true, so one failure marks every later result as unreliable.
    bool Fail() {
        ok_ = false;
        return false;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t position_ = 0;
    bool ok_ = true;
};

// Little-endian writing into a growing buffer.
class ByteWriter {
public:
    // The mutable overload lets callers append to or move out the finished bytes directly.
    std::string& Buffer() { return buffer_; }
    const std::string& Buffer() const { return buffer_; }
    size_t Size() const { return buffer_.size(); }

    void U8(uint8_t v) { buffer_.push_back(static_cast<char>(v)); }
    void U16(uint16_t v) { Write(v, 2); }
    void U32(uint32_t v) { Write(v, 4); }
    void I32(int32_t v) { Write(static_cast<uint32_t>(v), 4); }
    void U64(uint64_t v) { Write(v, 8); }
    void I64(int64_t v) { Write(static_cast<uint64_t>(v), 8); }
    void F64(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        Write(bits, 8);
    }
    void Bytes(const void* data, size_t count) { buffer_.append(static_cast<const char*>(data), count); }
    void Text(std::string_view text) { buffer_.append(text); }
    // Appends the text and then a NUL. If the text itself holds a NUL, ByteReader::CString stops
    // there when reading it back.
    void CString(std::string_view text) {
        buffer_.append(text);
        buffer_.push_back('\0');
    }
    void Zeros(size_t count) { buffer_.append(count, '\0'); }
    // Overwrites a u32 written earlier.
    void PatchU32(size_t offset, uint32_t v) {
        for (int i = 0; i < 4; ++i) buffer_[offset + i] = static_cast<char>(v >> (8 * i));
    }

private:
    // Emits the low n bytes, least significant first, so U16(0x1234) appends 34 12.
    void Write(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) buffer_.push_back(static_cast<char>(v >> (8 * i)));
    }
    std::string buffer_;
};

}  // namespace kavrin
