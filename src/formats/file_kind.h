// A file's kind by the end of its name: shared by the file access layer and the pack writer,
// whose directory records the same kind byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace kavrin {

// 0 unknown, 1 BMP, 2 PNG, 3 JPEG, 4 GIF, 5 AVI, 6 WAV, 7 Ogg Vorbis, 8 PSD.
enum FileKind : uint8_t {
    kKindUnknown = 0,
    kKindBmp = 1,
    kKindPng = 2,
    kKindJpeg = 3,
    kKindGif = 4,
    kKindAvi = 5,
    kKindWav = 6,
    kKindOgg = 7,
    kKindPsd = 8,
};

// True when `text` is at least as long as `ending` and ends in it, ASCII case ignored.
bool HasEnding(std::string_view text, std::string_view ending);
// The kind by the name's ending; the endings are tried in a fixed order and the first match wins.
uint8_t FileKindByName(std::string_view name);

}  // namespace kavrin
