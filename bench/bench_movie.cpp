// Decoding a movie through the engine's decoder (every frame decoded and converted to the layer's BGRA layout)
// against the ffmpeg program decoding the same file to nothing (`ffmpeg -benchmark -i FILE -f null -`). Both
// are measured as user CPU time of the whole process, all decoder threads included, over the whole movie: a
// 10-second 1280 x 720 H.264 movie at 25 frames a second, made by ffmpeg when the benchmark starts.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/movie_decoder.h"

namespace {

namespace fs = std::filesystem;
using kavrin::MovieDecoder;
using kavrin::MovieError;
using kavrin::MovieFrame;

struct CpuTimes {
    double user = 0, system = 0;
};

CpuTimes ProcessTimes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6, usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6};
}

std::string Run(const std::string& line) {
    std::string out;
    FILE* pipe = popen((line + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// ffmpeg's own figures for decoding the file to nothing: "bench: utime=…s stime=…s rtime=…s".
bool FfmpegTimes(const std::string& movie, CpuTimes& times, double& real) {
    const std::string out = Run("ffmpeg -nostdin -hide_banner -benchmark -i '" + movie + "' -f null -");
    const size_t at = out.find("bench: utime=");
    if (at == std::string::npos) return false;
    return std::sscanf(out.c_str() + at, "bench: utime=%lfs stime=%lfs rtime=%lfs", &times.user, &times.system,
                       &real) == 3;
}

// Every frame of the movie decoded and converted; false when the movie cannot be played.
bool EngineDecode(const std::string& movie, int threads, int64_t& frames) {
    MovieError error = MovieError::None;
    kavrin::MovieOptions options;
    options.threads = threads;
    auto decoder = MovieDecoder::OpenFile(movie, error, options);
    if (!decoder) {
        std::fprintf(stderr, "bench_movie: %s\n", kavrin::MovieErrorText(error));
        return false;
    }
    MovieFrame frame;
    frames = 0;
    while (decoder->NextFrame(frame, error)) ++frames;
    return error == MovieError::None;
}

}  // namespace

int main(int argc, char** argv) {
    // bench_movie [ROUNDS [DECODER_THREADS]]; 0 threads: the decoder's default.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int threads = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    const fs::path dir = fs::temp_directory_path() / ("kavrin-bench-movie-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string movie = (dir / "testsrc2-720p.mp4").string();
    const std::string made =
        Run("ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=s=1280x720:r=25:d=10 "
            "-c:v libx264 -preset veryfast -pix_fmt yuv420p '" +
            movie + "'");
    if (!fs::exists(movie)) {
        std::fprintf(stderr, "bench_movie: ffmpeg could not make the movie: %s\n", made.c_str());
        return 1;
    }
    std::printf("movie: 10 s, 1280 x 720, H.264 (libx264 veryfast), %ju bytes; %d rounds\n",
                static_cast<uintmax_t>(fs::file_size(movie)), rounds);
    double bestFfmpeg = 1e9, bestFfmpegSystem = 0, bestFfmpegReal = 0;
    double bestEngine = 1e9, bestEngineSystem = 0, bestEngineReal = 0;
    int64_t frames = 0;
    std::vector<double> ratios;  // of each round's pair, run one right after the other
    for (int round = 0; round < rounds; ++round) {
        CpuTimes theirs;
        double real = 0;
        if (!FfmpegTimes(movie, theirs, real)) {
            std::fprintf(stderr, "bench_movie: no figures from ffmpeg -benchmark\n");
            return 1;
        }
        if (theirs.user < bestFfmpeg) bestFfmpeg = theirs.user, bestFfmpegSystem = theirs.system, bestFfmpegReal = real;

        const CpuTimes before = ProcessTimes();
        const auto start = std::chrono::steady_clock::now();
        if (!EngineDecode(movie, threads, frames)) return 1;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const CpuTimes after = ProcessTimes();
        const double user = after.user - before.user;
        ratios.push_back(user / theirs.user);
        if (user < bestEngine)
            bestEngine = user, bestEngineSystem = after.system - before.system, bestEngineReal = elapsed;
    }
    std::printf("frames decoded by the engine: %jd\n", static_cast<intmax_t>(frames));
    std::printf("ffmpeg -f null : user %.3f s  system %.3f s  real %.3f s\n", bestFfmpeg, bestFfmpegSystem,
                bestFfmpegReal);
    std::printf("engine (BGRA)  : user %.3f s  system %.3f s  real %.3f s\n", bestEngine, bestEngineSystem,
                bestEngineReal);
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "engine / ffmpeg user CPU time = %.2f (best of each); median of the rounds' ratios %.2f (%.2f to %.2f)\n",
        bestEngine / bestFfmpeg, ratios[ratios.size() / 2], ratios.front(), ratios.back());
    fs::remove_all(dir);
    return 0;
}
