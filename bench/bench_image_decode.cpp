// Decoding a 1280 × 720 picture: the engine's PNG, JPEG and GIF decoders against the libraries' own minimal
// loops (libpng, libjpeg) and against giflib, in the same run. Prints the ratios at the end.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

// libjpeg's header uses FILE and size_t without including their headers.
#include <jpeglib.h>

#include "core/engine.h"
#include "graphics/gif_decoder.h"
#include "graphics/jpeg_decoder.h"
#include "graphics/png_decoder.h"

namespace {

// Every decoder gets one picture of this size, and throughput is counted as 4 bytes per pixel of
// it.
constexpr int kWidth = 1280, kHeight = 720;

// A picture with smooth areas, edges and some noise, so that no format gets an unusually easy time.
std::vector<uint8_t> MakeRgb() {
    // Packed RGB, 3 bytes per pixel, row after row with no padding.
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    std::mt19937 random(7);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            double dx = x - 640.0, dy = y - 360.0;
            // Inside a disc of radius 200 around the centre (640, 360), red and green are flat at
            // 230 and 180. Outside it, red rises with x and green with y.
            bool disc = dx * dx + dy * dy < 200.0 * 200.0;
            // random() % 9 - 4 adds noise from -4 to 4 to every channel. The clamp then keeps
            // channels at the ramps' ends within 0..255.
            int noise = static_cast<int>(random() % 9) - 4;
            p[0] = static_cast<uint8_t>(std::clamp((disc ? 230 : x * 255 / kWidth) + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp((disc ? 180 : y * 255 / kHeight) + noise, 0, 255));
            // Blue follows a sine of period about 251 pixels (2 pi * 40) around 128, swinging by
            // 100.
            p[2] = static_cast<uint8_t>(std::clamp(static_cast<int>(128 + 100 * std::sin(x / 40.0)) + noise, 0, 255));
        }
    }
    return rgb;
}

std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng hands encoded bytes to this callback, which appends them to the vector given as the
    // io pointer. No flush function is set.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    // 8-bit RGB, not interlaced, written one row at a time at a stride of kWidth * 3.
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y) png_write_row(png, &rgb[static_cast<size_t>(y) * kWidth * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest has libjpeg allocate and grow buffer, with size updated as it goes. That is
    // why the bytes are copied into out before the compressor is destroyed, and buffer is freed
    // afterwards.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // Quality 90, with TRUE forcing baseline quantization tables.
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    // next_scanline is advanced by libjpeg, so each pass feeds the row it expects next.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&rgb[static_cast<size_t>(c.next_scanline) * kWidth * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

// 3-3-2 bits of red, green, blue as the 256 palette entries.
std::vector<uint8_t> EncodeGif(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> out;
    int error = 0;
    // Encoded bytes go through the callback into out, which is reached through the file's
    // UserData. Returning n reports every byte as written.
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* g, const GifByteType* data, int n) {
            auto* v = static_cast<std::vector<uint8_t>*>(g->UserData);
            v->insert(v->end(), data, data + n);
            return n;
        },
        &error);
    GifColorType colours[256];
    // Palette entry i takes red from bits 5 to 7, green from bits 2 to 4 and blue from bits 0 and
    // 1, each scaled to 0..255. For example, 177 gives (182, 145, 85).
    for (int i = 0; i < 256; ++i)
        colours[i] = {static_cast<GifByteType>((i >> 5) * 255 / 7), static_cast<GifByteType>((i >> 2 & 7) * 255 / 7),
                      static_cast<GifByteType>((i & 3) * 255 / 3)};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    // The screen uses colour resolution 8, background index 0 and the 256-entry global map. The
    // one image below covers the whole screen, is not interlaced and has no local map.
    EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
    std::vector<GifPixelType> line(kWidth);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            // The index keeps the top 3 bits of red and green and the top 2 of blue. For example,
            // the disc colour (230, 180, 128) becomes 224 | 20 | 2 = 246.
            line[x] = static_cast<GifPixelType>((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6);
        }
        EGifPutLine(gif, line.data(), kWidth);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

struct Fixtures {
    std::vector<uint8_t> png, jpeg, gif;
    // All three files are encoded from the same picture, so the formats differ only in how they
    // store it.
    Fixtures() {
        auto rgb = MakeRgb();
        png = EncodePng(rgb);
        jpeg = EncodeJpeg(rgb);
        gif = EncodeGif(rgb);
    }
};
const Fixtures& Files() {
    // Built on the first call. main calls Files() before running anything, so no benchmark's time
    // includes the encoding.
    static const Fixtures fixtures;
    return fixtures;
}

// Shared by the three engine benchmarks. One Engine and one DecodedImage are reused across
// iterations, and a nonzero return from the decoder marks the run as failed.
void DecodeWith(benchmark::State& state,
                int (*decode)(kavrin::Engine&, std::span<const uint8_t>, const std::string&, kavrin::DecodedImage&),
                const std::vector<uint8_t>& file) {
    kavrin::Engine engine;
    kavrin::DecodedImage image;
    for (auto _ : state) {
        if (decode(engine, file, "bench", image) != 0) state.SkipWithError("decoding failed");
        // Keeps the decoded pixels observable, so the decode cannot be optimized away.
        benchmark::DoNotOptimize(image.pixels.data());
    }
    // Counted as 4 bytes per pixel for the engine and the baselines alike, even though the PNG and
    // JPEG baselines write 3. The byte rates therefore compare whole pictures per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

void BM_Png_Engine(benchmark::State& state) { DecodeWith(state, kavrin::DecodePng, Files().png); }
void BM_Jpeg_Engine(benchmark::State& state) { DecodeWith(state, kavrin::DecodeJpeg, Files().jpeg); }
void BM_Gif_Engine(benchmark::State& state) { DecodeWith(state, kavrin::DecodeGif, Files().gif); }

// libpng's minimal loop: no transformations, rows in the file's own layout.
void BM_Png_Baseline(benchmark::State& state) {
    const auto& file = Files().png;
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
    std::vector<png_bytep> rows(kHeight);
    // The row pointers are set up once outside the timed loop. Each iteration still creates and
    // destroys its own libpng read structures.
    for (int y = 0; y < kHeight; ++y) rows[y] = &pixels[static_cast<size_t>(y) * kWidth * 3];
    for (auto _ : state) {
        struct Source {
            const uint8_t* data;
            size_t offset;
        } source{file.data(), 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // The callback copies exactly the n bytes libpng asks for and moves the offset on.
        png_set_read_fn(png, &source, [](png_structp p, png_bytep out, size_t n) {
            auto* s = static_cast<Source*>(png_get_io_ptr(p));
            std::memcpy(out, s->data + s->offset, n);
            s->offset += n;
        });
        png_read_info(png, info);
        png_read_image(png, rows.data());
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

// libjpeg's minimal loop: default parameters, RGB scanlines.
void BM_Jpeg_Baseline(benchmark::State& state) {
    const auto& file = Files().jpeg;
    // Sized for 3 components per pixel, which is what decoding this RGB-encoded file produces by
    // default.
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
    for (auto _ : state) {
        jpeg_decompress_struct d{};
        jpeg_error_mgr errors{};
        d.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&d, TRUE);
        jpeg_start_decompress(&d);
        // output_scanline tells which row of pixels the next scanline goes to.
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = &pixels[static_cast<size_t>(d.output_scanline) * kWidth * 3];
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

// giflib: the whole file read, then the first image turned into 32-bit pixels as the engine does.
void BM_Gif_Baseline(benchmark::State& state) {
    const auto& file = Files().gif;
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        struct Source {
            const uint8_t* data;
            size_t size, offset;
        } source{file.data(), file.size(), 0};
        int error = 0;
        GifFileType* gif = DGifOpen(
            &source,
            [](GifFileType* g, GifByteType* out, int n) {
                auto* s = static_cast<Source*>(g->UserData);
                // Returns fewer bytes than asked for once the file runs out, and never reads past
                // its end.
                size_t count = std::min(static_cast<size_t>(n), s->size - s->offset);
                std::memcpy(out, s->data + s->offset, count);
                s->offset += count;
                return static_cast<int>(count);
            },
            &error);
        // A failed open or read ends the benchmark at once, so the loop stops instead of repeating
        // the failure.
        if (!gif || DGifSlurp(gif) != GIF_OK) {
            state.SkipWithError("giflib failed");
            break;
        }
        const SavedImage& image = gif->SavedImages[0];
        const ColorMapObject* map = gif->SColorMap;
        for (int y = 0; y < kHeight; ++y) {
            // Rows are stored bottom-up: source row 0 lands in the last row of pixels, and source
            // row kHeight - 1 in the first.
            uint32_t* row = &pixels[static_cast<size_t>(kHeight - 1 - y) * kWidth];
            const GifByteType* indices = &image.RasterBits[static_cast<size_t>(y) * kWidth];
            for (int x = 0; x < kWidth; ++x) {
                const GifColorType& c = map->Colors[indices[x]];
                // Each palette index becomes an opaque BGRA word through the global colour map.
                row[x] = kavrin::BgraPixel(c.Red, c.Green, c.Blue, 255);
            }
        }
        // Frees everything DGifSlurp read, so each iteration starts from a freshly opened file.
        DGifCloseFile(gif, &error);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

// Each format's baseline is registered just before its engine benchmark, and all are reported in
// milliseconds.
BENCHMARK(BM_Png_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif_Engine)->Unit(benchmark::kMillisecond);

// Keeps each run's processor time per iteration (steadier than wall time on a busy machine) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Forces the fixtures to be encoded now, before any timing, so their sizes can be printed
    // first.
    Files();
    std::printf("fixtures: PNG %zu bytes, JPEG %zu bytes, GIF %zu bytes (1280 x 720)\n", Files().png.size(),
                Files().jpeg.size(), Files().gif.size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* format : {"Png", "Jpeg", "Gif"}) {
        // Names are built from the BENCHMARK names, for example "BM_Png_Engine" paired with
        // "BM_Png_Baseline".
        auto engine = reporter.seconds.find(std::string("BM_") + format + "_Engine");
        auto baseline = reporter.seconds.find(std::string("BM_") + format + "_Baseline");
        // A ratio above 1 means the engine is slower; for example, 12 ms against 10 ms prints
        // 1.20. A format with a missing or zero baseline is skipped, so there is no division by
        // zero.
        if (engine != reporter.seconds.end() && baseline != reporter.seconds.end() && baseline->second > 0)
            std::printf("%-4s engine / baseline = %.2f\n", format, engine->second / baseline->second);
    }
    benchmark::Shutdown();
    return 0;
}
