/*
 * Passes a picture's bytes to the decoder for its file kind and returns that decoder's result. PSD
 * and any unrecognised kind are reported as command errors naming the file, return -1 and leave
 * the image as it was.
 */
#include "graphics/image_decode.h"

#include "core/error.h"
#include "formats/file_kind.h"
#include "graphics/bmp_decoder.h"
#include "graphics/gif_decoder.h"
#include "graphics/jpeg_decoder.h"
#include "graphics/png_decoder.h"

namespace kavrin {

int DecodePicture(Engine& engine, uint8_t kind, std::span<const uint8_t> bytes, const std::string& name,
                  DecodedImage& image) {
    switch (kind) {
    case kKindBmp: return DecodeBmp(engine, bytes, name, image);
    case kKindPng: return DecodePng(engine, bytes, name, image);
    case kKindJpeg: return DecodeJpeg(engine, bytes, name, image);
    case kKindGif: return DecodeGif(engine, bytes, name, image);
    case kKindPsd: ReportErrorAt(engine, 100220, ErrorLevel::Command, {name}); return -1;
    default: ReportErrorAt(engine, 100030, ErrorLevel::Command, {name}); return -1;
    }
}

}  // namespace kavrin
