// Writing a layer's pixels as BMP or PNG.
#include "graphics/image_writer.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace kavrin {

namespace {

// Zero or negative sides fail, and so does a span shorter than width × height. The product is
// taken in 64 bits so two large sides cannot wrap. For example, 100 × 50 needs 5000 pixels and a
// file of 5000 * 4 + 54 = 20054 bytes. PNG output is held to the same limit.
bool SizesFit(std::span<const uint32_t> pixels, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return false;
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // The BMP size field is 32 bits wide.
    return count <= pixels.size() && count * 4 + 54 <= 0xFFFFFFFFull;
}

// Little-endian, as BMP header fields are: 32 at offset 28 becomes the bytes 0x20, 0x00.
void PutU16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// libpng's write callback appends each encoded chunk to the vector given as the io pointer. An
// allocation failure becomes a libpng error, so it ends at the setjmp in EncodeRows instead of
// throwing through C code.
void WriteToVector(png_structp png, png_bytep data, size_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    try {
        out->insert(out->end(), data, data + count);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

// Output goes to memory, so there is nothing to flush.
void FlushNothing(png_structp) {}

// libpng's complaints end the encoding; nothing is printed.
[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// Kept free of objects with destructors, since a libpng error jumps out of it.
bool EncodeRows(png_structp png, png_infop info, const uint8_t* bytes, int32_t width, int32_t height) {
    // Any libpng error returns here with a nonzero value and the encoding counts as failed; the
    // caller then discards the partial output.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(png, 9);
    png_set_gAMA(png, info, 1.0 / 2.2);
    png_write_info(png, info);
    png_set_bgr(png);  // the buffer's blue, green, red, alpha bytes go out as red, green, blue, alpha
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int32_t row = 0; row < height; ++row) {
        // The buffer holds rows bottom-up; the file holds them top-down.
        png_write_row(png, bytes + static_cast<size_t>(height - 1 - row) * stride);
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

// The 54 bytes are a 14-byte file header and a 40-byte info header. Fields left at zero mean no
// compression, no resolution and no palette. A positive height marks the rows as bottom-up, which
// matches the buffer, so the pixels are copied in one block.
std::vector<uint8_t> EncodeBmp(std::span<const uint32_t> pixels, int32_t width, int32_t height) {
    if (!SizesFit(pixels, width, height)) return {};
    const size_t pixelBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    std::vector<uint8_t> out(54 + pixelBytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    // Total file size: for example, 2 × 2 pixels give 16 + 54 = 70.
    PutU32(out, 2, static_cast<uint32_t>(pixelBytes + 54));
    PutU32(out, 10, 54);
    PutU32(out, 14, 40);
    PutU32(out, 18, static_cast<uint32_t>(width));
    PutU32(out, 22, static_cast<uint32_t>(height));
    PutU16(out, 26, 1);
    PutU16(out, 28, 32);
    std::memcpy(out.data() + 54, pixels.data(), pixelBytes);
    return out;
}

std::vector<uint8_t> EncodePng(std::span<const uint32_t> pixels, int32_t width, int32_t height) {
    if (!SizesFit(pixels, width, height)) return {};
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // Releases whichever of the two structures was created.
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, WriteToVector, FlushNothing);
    const bool done = EncodeRows(png, info, reinterpret_cast<const uint8_t*>(pixels.data()), width, height);
    // Destroyed on both paths, after EncodeRows has returned, so no pending libpng jump can still
    // target its frame.
    png_destroy_write_struct(&png, &info);
    // A failed encoding can leave part of a stream in out, so it is cleared and callers see empty
    // output.
    if (!done) out.clear();
    return out;
}

bool WriteImageFile(const std::string& diskPath, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(diskPath.c_str(), "wb");
    if (!file) return false;
    // An empty vector still creates an empty file. A short write is noted, but the file is closed
    // anyway.
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Errors from closing count too, since buffered data may only reach the disk at fclose.
    return std::fclose(file) == 0 && written;
}

}  // namespace kavrin
