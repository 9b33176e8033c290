// ksbin\kscfg.kbn: the title's fixed settings, written by kscom and read once at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kavrin {

struct ConfigFile {
    uint32_t signature = 0x4746434B;  // "KCFG"
    uint32_t version = 287;
    int32_t windowWidth = 800;
    int32_t windowHeight = 600;
    std::array<uint8_t, 8> pictureOrder{2, 3, 1, 4, 5, 0, 0, 0};  // .png .jpg .bmp .gif .avi
    std::array<uint8_t, 4> soundOrder{2, 1, 0, 0};                // .ogg .wav
    uint32_t frameThread = 0;
    uint32_t debugBuild = 0;
    uint32_t sound = 1;
    uint32_t resizable = 0;
    uint32_t framed = 1;
    uint16_t titleLength = 0;  // as stored; may exceed the limit in a damaged or foreign file
    std::string title;         // code page 932; empty when titleLength exceeds the limit
};

inline constexpr size_t kConfigTitleLimit = 128;

inline constexpr size_t kConfigHeaderSize = 66;  // everything before the title bytes

// Decodes the file. False when it is shorter than its header or its title; every range check is the caller's.
bool ReadConfigFile(const uint8_t* data, size_t size, ConfigFile& out);
std::string WriteConfigFile(const ConfigFile& config);

}  // namespace kavrin
