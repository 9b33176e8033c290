#include "support/image_magick.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kavrin::test {

namespace {

// One word for the shell, single-quoted.
std::string Quote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
    std::string line = program;
    for (const auto& a : args) line += " " + Quote(a);
    return line;
}

// Runs a command and collects its standard output; nullopt when it fails.
std::optional<std::string> Capture(const std::string& line) {
    FILE* pipe = popen((line + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pclose(pipe) != 0) return std::nullopt;
    return out;
}

}  // namespace

bool HaveImageMagick() {
    static const bool present = std::system("convert -version >/dev/null 2>&1") == 0;
    return present;
}

bool Convert(const std::vector<std::string>& args) {
    return std::system((CommandLine("convert", args) + " >/dev/null 2>&1").c_str()) == 0;
}

std::optional<RgbaPicture> DecodeWithImageMagick(const std::string& path, int depth) {
    auto size = Capture(CommandLine("identify", {"-format", "%w %h\n", path}));
    if (!size) return std::nullopt;
    RgbaPicture picture;
    picture.depth = depth;
    std::istringstream words(*size);
    if (!(words >> picture.width >> picture.height)) return std::nullopt;
    auto raw = Capture(CommandLine(
        "convert", {path, "-set", "colorspace", "sRGB", "-depth", std::to_string(depth), "-endian", "LSB", "rgba:-"}));
    if (!raw) return std::nullopt;
    const size_t count = static_cast<size_t>(picture.width) * picture.height * 4;
    const size_t sampleBytes = depth == 16 ? 2 : 1;
    if (raw->size() != count * sampleBytes) return std::nullopt;
    picture.samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(raw->data()) + i * sampleBytes;
        picture.samples[i] = depth == 16 ? static_cast<uint16_t>(p[0] | p[1] << 8) : p[0];
    }
    return picture;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kavrin::test
