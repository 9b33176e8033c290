// PNG pictures through libpng, fed from the file held in memory.
#include "graphics/png_decoder.h"

#include <png.h>

#include <cstring>
#include <new>
#include <vector>

#include "core/error.h"

namespace kavrin {

namespace {

constexpr double kScreenGamma = 2.2;

struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (count > source->size - source->offset) png_error(png, "read past the end of the file");
    std::memcpy(out, source->data + source->offset, count);
    source->offset += count;
}

// libpng's complaints come back to the decoder as a failed step; nothing is printed.
[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// A jump out of libpng lands in one of the two functions below; neither keeps an object with a destructor
// alive across its setjmp, so nothing is skipped.
enum class Step { Done, TooLarge, Corrupt };

struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool hasAlpha = false;
};

// Deflate makes at most 1032 bytes of one (258 bytes from a code of two bits).
constexpr uint64_t kMaxInflateRatio = 1032;

Step ReadHeaderAndSetTransforms(png_structp png, png_infop info, uint64_t fileSize, Header& header) {
    if (setjmp(png_jmpbuf(png))) return Step::Corrupt;
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);  // the size limit is ours, reported as such
    // Chunks the decoder never uses are skipped unread: libpng would allocate (and clear) what their length
    // claims before reading them, 800 MB for a text chunk in a file of 106 bytes. An ICC profile sets no gamma
    // of its own (one of sRGB's gives sRGB's, which the correction to the screen's takes back).
    static const png_byte kIgnored[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnored, static_cast<int>(sizeof kIgnored / 5));
    png_read_info(png, info);
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    if (header.width > kMaxPictureSide || header.height > kMaxPictureSide) return Step::TooLarge;
    // A file too small to hold the picture's rows even at deflate's best cannot decode: refused as damaged
    // before the picture's buffer is allocated (a file of 200 bytes could otherwise ask for 256 MB first).
    const uint64_t rowBytes = png_get_rowbytes(png, info);  // of the stored rows, before any transformation
    if (rowBytes * header.height > fileSize * kMaxInflateRatio + 1024) return Step::Corrupt;

    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool transparencyChunk = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparencyChunk) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // Only a real alpha channel counts; a transparency chunk's alpha lands in the fourth byte but the picture
    // stays opaque for blending.
    header.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
    if (!header.hasAlpha && !transparencyChunk) png_set_filler(png, 255, PNG_FILLER_AFTER);
    double fileGamma = 0;
    if (png_get_gAMA(png, info, &fileGamma)) png_set_gamma(png, kScreenGamma, fileGamma);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(header.width) * 4) return Step::Corrupt;
    return Step::Done;
}

Step ReadRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return Step::Corrupt;
    png_read_image(png, rows);
    return Step::Done;
}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// The size from the header chunk, which must come first: looked at before libpng reads on, so that an oversized
// picture is refused as such even when the rest of the file is damaged.
bool HeaderTooLarge(std::span<const uint8_t> bytes) {
    if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
    auto big32 = [&](size_t at) {
        return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    return big32(16) > static_cast<uint32_t>(kMaxPictureSide) || big32(20) > static_cast<uint32_t>(kMaxPictureSide);
}

}  // namespace

int DecodePng(Engine& engine, std::span<const uint8_t> bytes, const std::string& name, DecodedImage& image) {
    if (HeaderTooLarge(bytes)) {
        ReportErrorAt(engine, 100091, ErrorLevel::Command, {name});
        return -1;
    }
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (reader.png) reader.info = png_create_info_struct(reader.png);
    if (!reader.png || !reader.info) {
        ReportErrorAt(engine, 100200, ErrorLevel::Command, {name});
        return -1;
    }
    MemorySource source{bytes.data(), bytes.size(), 0};
    png_set_read_fn(reader.png, &source, ReadFromMemory);

    Header header;
    Step step = ReadHeaderAndSetTransforms(reader.png, reader.info, bytes.size(), header);
    if (step == Step::TooLarge) {
        ReportErrorAt(engine, 100091, ErrorLevel::Command, {name});
        return -1;
    }
    if (step == Step::Corrupt) {
        ReportErrorAt(engine, 104010, ErrorLevel::Command, {name});
        return -1;
    }

    image = DecodedImage{};
    std::vector<png_bytep> rows;
    try {
        image.pixels.resize(static_cast<size_t>(header.width) * header.height);
        rows.resize(header.height);
    } catch (const std::bad_alloc&) {
        ReportErrorAt(engine, 104030, ErrorLevel::Ends, {name});
        return -1;
    }
    // Row r of the picture goes to buffer row height - 1 - r.
    for (png_uint_32 r = 0; r < header.height; ++r)
        rows[r] = reinterpret_cast<png_bytep>(image.pixels.data() +
                                              static_cast<size_t>(header.height - 1 - r) * header.width);
    if (ReadRows(reader.png, rows.data()) != Step::Done) {
        image = DecodedImage{};
        ReportErrorAt(engine, 104010, ErrorLevel::Command, {name});
        return -1;
    }
    image.width = static_cast<int32_t>(header.width);
    image.height = static_cast<int32_t>(header.height);
    image.hasAlpha = header.hasAlpha;
    return 0;
}

}  // namespace kavrin
