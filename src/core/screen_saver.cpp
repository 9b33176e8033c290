#include "core/screen_saver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/engine.h"
#include "formats/appended_block.h"
#include "formats/preview_picture.h"

namespace kavrin {

namespace {

// The preview picture behind the "KSER" block of the program, or nothing when it cannot be read.
bool ReadPreviewBytes(const Engine& engine, std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(engine.paths.exePath.c_str(), "rb");
    if (!file) return false;
    bool ok = false;
    const long start = static_cast<long>(engine.paths.appendedBase) + static_cast<long>(kAppendedHeaderSize);
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        // The size comes from the file itself: never allocate more than the file holds.
        if (end >= start && static_cast<uint64_t>(end - start) >= engine.paths.previewPictureSize &&
            std::fseek(file, start, SEEK_SET) == 0) {
            bytes.resize(engine.paths.previewPictureSize);
            ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
        }
    }
    std::fclose(file);
    return ok;
}

// A window handle as the settings pass it: decimal, or hexadecimal with 0x as X tools print it.
bool ParseHandle(const std::string& text, uint64_t& handle) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value == 0) return false;
    handle = value;
    return true;
}

void ShowPreview(Engine& engine, const std::string& handleText) {
    uint64_t handle = 0;
    if (!ParseHandle(handleText, handle)) {
        std::fprintf(stderr, "kavrin: preview: \"%s\" is no window handle\n", handleText.c_str());
        return;
    }
    std::vector<uint8_t> bytes;
    PreviewPicture picture;
    std::string why = "cannot be read from the program";
    if (!ReadPreviewBytes(engine, bytes) || !ReadPreviewPicture(bytes, picture, &why)) {
        std::fprintf(stderr, "kavrin: preview picture: %s\n", why.c_str());
        return;
    }
    if (!engine.platform->ShowPreview(handle, picture.pixels, picture.width, picture.height))
        std::fprintf(stderr, "kavrin: preview: window %s cannot be drawn into\n", handleText.c_str());
}

}  // namespace

bool HandleScreenSaverArguments(Engine& engine) {
    // The words after the program name; a switch is "/x" or "-x" (at least two characters).
    const int count = engine.paths.commandArgCount;
    auto letter = [&](int word) -> char {
        const std::string& w = engine.paths.commandArgs[word];
        if (w.size() < 2 || (w[0] != '/' && w[0] != '-')) return 0;
        char c = w[1];
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    char first = count >= 1 ? letter(1) : 0;
    if (count == 2 && first == 'p') {
        // Whatever became of the preview, the start is handled: a settings dialog waits for no title.
        ShowPreview(engine, engine.paths.commandArgs[2]);
        return true;
    }
    if (count == 2 && first == 'a') return true;
    if ((count == 1 && first == 'c') || count == 0) {
        engine.platform->ShowMessageBox(-1, "スクリーンセーバー\n\nVersion 1.00", "情報", platform::MessageBoxButtons::Ok,
                                        platform::MessageBoxIcon::Information);
        return true;
    }
    return false;
}

void ApplyScreenSaverBlock(Engine& engine) {
    engine.platform->AllowScreenSaver(engine.paths.screenSaverMode || engine.run.screenSaverBlock == 0);
}

}  // namespace kavrin
