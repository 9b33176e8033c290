#include "formats/file_kind.h"

namespace kavrin {

namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool HasEnding(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    std::string_view tail = text.substr(text.size() - ending.size());
    for (size_t i = 0; i < ending.size(); ++i)
        if (FoldAscii(tail[i]) != FoldAscii(ending[i])) return false;
    return true;
}

uint8_t FileKindByName(std::string_view name) {
    struct Row {
        const char* ending;
        uint8_t kind;
    };
    // ".jpeg" never ends in ".jpg", so the order only matters for speed; it is kept as the engine tests it.
    static const Row kRows[] = {{".bmp", kKindBmp},  {".png", kKindPng}, {".jpg", kKindJpeg}, {".jpeg", kKindJpeg},
                                {".jpe", kKindJpeg}, {".gif", kKindGif}, {".psd", kKindPsd},  {".wav", kKindWav},
                                {".ogg", kKindOgg},  {".avi", kKindAvi}};
    for (const Row& row : kRows)
        if (HasEnding(name, row.ending)) return row.kind;
    return kKindUnknown;
}

}  // namespace kavrin
