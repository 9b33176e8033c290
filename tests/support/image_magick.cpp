/*
 * Drives ImageMagick's command-line tools through the shell. Quote wraps each argument in single
 * quotes and CommandLine joins them into one line. That line runs with std::system when only
 * success matters, or through a pipe when its output is needed. DecodeWithImageMagick asks convert
 * for a PAM stream on standard output. It checks the stream's header and length, then spreads its
 * 1 to 4 channels into four samples per pixel.
 */
#include "support/image_magick.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kavrin::test {

// Inside single quotes only the quote itself is special, so each quote closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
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

namespace {

std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
    std::string line = program;
    for (const auto& a : args) line += " " + Quote(a);
    return line;
}

// Runs a command and collects its standard output; nullopt when it fails.
std::optional<std::string> Capture(const std::string& line) {
    // Standard error is discarded; a command that cannot start or exits non-zero gives nullopt,
    // whatever it wrote.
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
    // Checked once per process and then cached.
    static const bool present = std::system("convert -version >/dev/null 2>&1") == 0;
    return present;
}

std::optional<std::string> IdentifyVerbose(const std::string& path) {
    return Capture(CommandLine("identify", {"-verbose", path}));
}

bool Convert(const std::vector<std::string>& args) {
    return std::system((CommandLine("convert", args) + " >/dev/null 2>&1").c_str()) == 0;
}

// One process per picture: ImageMagick writes a PAM file (a small text header, then the samples, 16-bit ones
// most significant byte first) with 1 to 4 channels: grey, grey and alpha, RGB or RGBA.
std::optional<RgbaPicture> DecodeWithImageMagick(const std::string& path, int depth) {
    auto raw =
        Capture(CommandLine("convert", {path, "-set", "colorspace", "sRGB", "-depth", std::to_string(depth), "pam:-"}));
    if (!raw) return std::nullopt;
    const size_t headerEnd = raw->find("ENDHDR\n");
    // A PAM stream starts with "P7\n" and its header ends with "ENDHDR\n".
    if (raw->compare(0, 3, "P7\n") != 0 || headerEnd == std::string::npos) return std::nullopt;
    RgbaPicture picture;
    picture.depth = depth;
    int channels = 0, maxValue = 0;
    std::istringstream header(raw->substr(3, headerEnd - 3));
    std::string key;
    // Reads the header as key and value words; other lines, such as the tuple type, are skipped to
    // their end.
    while (header >> key) {
        if (key == "WIDTH")
            header >> picture.width;
        else if (key == "HEIGHT")
            header >> picture.height;
        else if (key == "DEPTH")
            header >> channels;
        else if (key == "MAXVAL")
            header >> maxValue;
        else
            header.ignore(1000, '\n');
    }
    const size_t sampleBytes = depth == 16 ? 2 : 1;
    // The largest sample must match the depth asked for: 255 for 8 bits, 65535 for 16.
    if (channels < 1 || channels > 4 || maxValue != (1 << depth) - 1) return std::nullopt;
    const size_t count = static_cast<size_t>(picture.width) * picture.height;
    // Skips the 7 bytes of "ENDHDR\n" to reach the samples.
    const auto* data = reinterpret_cast<const uint8_t*>(raw->data()) + headerEnd + 7;
    // The samples must fill the rest exactly: a 2×2 RGBA picture at 16 bits is 4 × 4 × 2 = 32
    // bytes.
    if (raw->size() - headerEnd - 7 != count * channels * sampleBytes) return std::nullopt;
    auto sample = [&](size_t i) {
        const uint8_t* p = data + i * sampleBytes;
        return depth == 16 ? static_cast<uint16_t>(p[0] << 8 | p[1]) : uint16_t{p[0]};
    };
    picture.samples.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
        uint16_t* out = &picture.samples[i * 4];
        const size_t in = i * channels;
        if (channels <= 2) {
            // Grey is copied into red, green and blue.
            out[0] = out[1] = out[2] = sample(in);
        } else {
            for (int c = 0; c < 3; ++c) out[c] = sample(in + c);
        }
        // With 2 or 4 channels the last one is alpha; otherwise the pixel is made opaque at the
        // maximum value.
        out[3] = channels == 2 || channels == 4 ? sample(in + channels - 1) : static_cast<uint16_t>(maxValue);
    }
    return picture;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as binary; a file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kavrin::test
