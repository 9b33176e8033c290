// JPEG pictures through libjpeg, fed from the file held in memory.
#include "graphics/jpeg_decoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <new>
#include <vector>

// libjpeg's headers use FILE and size_t without including their headers.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "core/error.h"

namespace kavrin {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Library errors jump back to the decoder instead of ending the process; nothing is printed.
[[noreturn]] void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }
// Warnings are ignored, except the end of the data in the middle of the picture: a cut-off file fails rather
// than showing a grey lower part.
void OnMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) OnError(info);
}

enum class Step { Done, TooLarge, Unsupported, Corrupt };

struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    bool created = false;
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

// A jump out of libjpeg lands in one of the two functions below; neither keeps an object with a destructor
// alive across its setjmp, so nothing is skipped.
Step ReadHeader(Decompressor& d, std::span<const uint8_t> bytes) {
    jpeg_decompress_struct& info = d.info;
    if (setjmp(d.errors.jump)) return Step::Corrupt;
    jpeg_create_decompress(&info);
    d.created = true;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return Step::Corrupt;
    if (info.image_width > static_cast<JDIMENSION>(kMaxPictureSide) ||
        info.image_height > static_cast<JDIMENSION>(kMaxPictureSide))
        return Step::TooLarge;
    if (info.num_components == 3) {
        info.out_color_space = JCS_EXT_BGRA;  // red, green, blue become blue, green, red, 255
    } else if (info.num_components == 1) {
        info.out_color_space = JCS_GRAYSCALE;
    } else {
        return Step::Unsupported;
    }
    jpeg_start_decompress(&info);
    int expected = info.out_color_space == JCS_EXT_BGRA ? 4 : 1;
    if (info.output_components != expected || info.output_width != info.image_width ||
        info.output_height != info.image_height)
        return Step::Corrupt;
    return Step::Done;
}

// Scanline r goes to buffer row height - 1 - r; grey samples go through `greyRow` and fill all three colours.
Step ReadScanlines(jpeg_decompress_struct& info, ErrorManager& errors, uint32_t* pixels, uint8_t* greyRow) {
    if (setjmp(errors.jump)) return Step::Corrupt;
    const JDIMENSION width = info.output_width, height = info.output_height;
    while (info.output_scanline < height) {
        uint32_t* row = pixels + static_cast<size_t>(height - 1 - info.output_scanline) * width;
        JSAMPROW target = greyRow ? greyRow : reinterpret_cast<JSAMPROW>(row);
        if (jpeg_read_scanlines(&info, &target, 1) != 1) return Step::Corrupt;
        if (greyRow)
            for (JDIMENSION x = 0; x < width; ++x) row[x] = BgraPixel(greyRow[x], greyRow[x], greyRow[x], 255);
    }
    jpeg_finish_decompress(&info);
    return Step::Done;
}

}  // namespace

int DecodeJpeg(Engine& engine, std::span<const uint8_t> bytes, const std::string& name, DecodedImage& image) {
    Decompressor d;
    d.info.err = jpeg_std_error(&d.errors.base);
    d.errors.base.error_exit = OnError;
    d.errors.base.emit_message = OnMessage;
    Step step = ReadHeader(d, bytes);
    if (step == Step::TooLarge) ReportErrorAt(engine, 100091, ErrorLevel::Command, {name});
    if (step != Step::Done) {
        ReportErrorAt(engine, 100210, ErrorLevel::Command, {name});
        return -1;
    }

    image = DecodedImage{};
    std::vector<uint8_t> greyRow;
    try {
        image.pixels.resize(static_cast<size_t>(d.info.output_width) * d.info.output_height);
        if (d.info.output_components == 1) greyRow.resize(d.info.output_width);
    } catch (const std::bad_alloc&) {
        ReportErrorAt(engine, 104030, ErrorLevel::Ends, {name});
        ReportErrorAt(engine, 100210, ErrorLevel::Command, {name});
        return -1;
    }
    if (ReadScanlines(d.info, d.errors, image.pixels.data(), greyRow.empty() ? nullptr : greyRow.data()) !=
        Step::Done) {
        image = DecodedImage{};
        ReportErrorAt(engine, 100210, ErrorLevel::Command, {name});
        return -1;
    }
    image.width = static_cast<int32_t>(d.info.output_width);
    image.height = static_cast<int32_t>(d.info.output_height);
    image.hasAlpha = false;
    return 0;
}

}  // namespace kavrin
