/*
 * Finds data appended behind the engine program. The record's little-endian size, or an option's
 * override, gives where the program itself ends. DetectAppendedData reads a header at that point
 * and measures the whole file. From these it sets the pack offset, the preview size, screen-saver
 * mode and the appended-data flags. It needs `paths.exePath` and `platform` to be set before it
 * runs.
 */
#include "core/appended.h"

#include <cstdio>

#include "core/engine.h"
#include "formats/appended_block.h"

namespace kavrin {

// "KS_RES\0\0", the program's size, and a zero. The build writes the size into the linked program;
// kspack bundle rewrites it to the size of the program before the appended data.
extern "C" {
// `volatile` keeps reads from being folded to the zeros written here, and `used` keeps the record
// in the linked program so its bytes can be found and patched; bytes 8 to 11 hold the size.
__attribute__((used)) volatile const unsigned char kavrin_ks_res_record[16] = {'K', 'S', '_', 'R', 'E', 'S', 0, 0,
                                                                                 0,   0,   0,   0,   0,   0,   0, 0};
}

uint32_t ResourceRecordValue() {
    // Builds the value little-endian from bytes 8 to 11: the bytes 00 10 00 00 give 4096.
    return static_cast<uint32_t>(kavrin_ks_res_record[8]) | static_cast<uint32_t>(kavrin_ks_res_record[9]) << 8 |
           static_cast<uint32_t>(kavrin_ks_res_record[10]) << 16 | static_cast<uint32_t>(kavrin_ks_res_record[11]) << 24;
}

void DetectAppendedData(Engine& engine) {
    engine.paths.appendedBase = engine.options.resourceValueOverride ? *engine.options.resourceValueOverride
                                                               : ResourceRecordValue();
    uint64_t size = 0;
    bool blockFound = false;
    if (std::FILE* file = std::fopen(engine.paths.exePath.c_str(), "rb")) {
        // A base of zero means no size was written, so no header is looked for; otherwise the
        // header is read at the base, the first byte behind the program.
        if (engine.paths.appendedBase != 0 && std::fseek(file, static_cast<long>(engine.paths.appendedBase), SEEK_SET) == 0) {
            uint8_t header[kAppendedHeaderSize];
            if (std::fread(header, 1, sizeof header, file) == sizeof header) {
                AppendedHeader h;
                if (ReadAppendedHeader(header, sizeof header, h)) {
                    blockFound = true;
                    engine.paths.appendedPackOffset = h.packOffset;
                    engine.paths.previewPictureSize = h.previewSize;
                    // A nonzero preview size alone switches the run to screen-saver mode.
                    engine.paths.screenSaverMode = h.previewSize != 0;
                }
            }
        }
        if (std::fseek(file, 0, SEEK_END) == 0) {
            long end = std::ftell(file);
            size = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
        std::fclose(file);
    }
    if (engine.paths.appendedBase == 0) {
        engine.platform->ShowMessageBox(-1, "FS", "", platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::None);
    }
    // Appended data counts only when a valid header was found and the file's size differs from the
    // base, that is, something lies behind the program.
    if (blockFound && size != 0 && engine.paths.appendedBase != 0 && size != engine.paths.appendedBase) {
        engine.paths.packedScripts = true;
        engine.paths.appendedData = true;
    }
}

}  // namespace kavrin
