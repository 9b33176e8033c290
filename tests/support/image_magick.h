// ImageMagick as an outside reference for the picture decoders: it makes fixtures and decodes pictures into
// raw RGBA samples to compare against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavrin::test {

// One word for the shell, single-quoted.
std::string Quote(const std::string& word);

// True when ImageMagick's `convert` can be run.
bool HaveImageMagick();

// Runs `convert` with the given arguments (each passed as one word); true on success.
bool Convert(const std::vector<std::string>& args);

// A picture as ImageMagick decodes it: 4 samples (red, green, blue, alpha) per pixel, rows top-down.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    int depth = 8;  // bits per sample: 8 or 16
    std::vector<uint16_t> samples;

    uint16_t At(int x, int y, int channel) const { return samples[(static_cast<size_t>(y) * width + x) * 4 + channel]; }
};

// Decodes `path` (a frame may be selected with "file.gif[2]") with ImageMagick at 8 or 16 bits per sample.
// The samples are those stored in the file: a picture tagged as linear is not converted for the screen.
std::optional<RgbaPicture> DecodeWithImageMagick(const std::string& path, int depth = 8);

// What `identify -verbose` says about a picture; nullopt when it cannot be run.
std::optional<std::string> IdentifyVerbose(const std::string& path);

// The bytes of a file as a vector.
std::vector<uint8_t> ReadBytes(const std::string& path);

}  // namespace kavrin::test
