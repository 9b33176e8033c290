// Movies: the one module that talks to FFmpeg. Movie layers, the video window and the Flash window decode
// through it; nothing else includes an FFmpeg header. Every byte of a movie is untrusted: sizes are checked
// before anything is allocated, and every library failure comes back as a MovieError, never a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kavrin {

// Why a movie could not be opened or decoded. The callers map these to their own error numbers.
enum class MovieError {
    None,
    OpenFailed,     // not a container FFmpeg can read, or the file is unreadable
    NoVideoStream,  // no video stream, or no decoder for it
    NoStreamInfo,   // the stream's parameters could not be read
    NoFrames,       // the video stream has no frames
    TooLarge,       // wider or higher than kMaxMovieSide
    DecoderFailed,  // the codec could not be opened, or a frame could not be decoded or converted
    NoConverter,    // the stream's pixel format cannot be converted to BGRA
    NoMemory,
};

// Movie frames obey the picture size limit.
inline constexpr int kMaxMovieSide = 8192;

struct MovieInfo {
    int width = 0;
    int height = 0;
    int64_t frameCount = 0;      // from the container, or counted when it does not say
    double framesPerSecond = 0;  // average rate of the video stream
    int64_t durationMs = 0;      // of the whole movie
    bool hasAudio = false;
    // The pictures carry alpha (BGRA or RGBA raw video, PNG with alpha, ...): the fourth byte of a frame is the
    // source's alpha. Otherwise it is 255.
    bool hasAlphaChannel = false;
};

struct MovieOptions {
    int threads = 0;  // decoder threads; 0: as many as the machine has cores, at most 8
};

// One decoded picture: width * height BGRA pixels, rows bottom-up (the layer buffer's order).
struct MovieFrame {
    int64_t index = -1;  // frame number from 0
    int64_t presentationMs = 0;
    std::vector<uint32_t> pixels;
};

// Sound of a movie as the mixer takes it: 16-bit signed little-endian, interleaved stereo, at `sampleRate`.
struct MovieSound {
    int64_t startMs = 0;  // on the clock of MovieFrame::presentationMs
    std::vector<int16_t> samples;
};

class MovieDecoder {
public:
    virtual ~MovieDecoder() = default;

    // From a file on disk, or from a whole-file image in memory (packs); null with `error` set on failure.
    static std::unique_ptr<MovieDecoder> OpenFile(const std::string& path, MovieError& error,
                                                  const MovieOptions& options = {});
    static std::unique_ptr<MovieDecoder> OpenMemory(std::vector<uint8_t> image, MovieError& error,
                                                    const MovieOptions& options = {});

    virtual const MovieInfo& Info() const = 0;

    // Frame `index` (0-based) into `frame`; seeks to the key frame before it unless it is the next one.
    // Lossless codecs give their bytes unchanged; others are converted once by the scaler.
    virtual MovieError DecodeFrame(int64_t index, MovieFrame& frame) = 0;
    // The next frame in presentation order; false at the end, or with `error` set on a failure.
    virtual bool NextFrame(MovieFrame& frame, MovieError& error) = 0;
    // The next stretch of the movie's sound, resampled to `sampleRate`, read independently of the frames (the
    // video window plays both at once); false at the end of the sound or when there is none.
    virtual bool NextSound(uint32_t sampleRate, MovieSound& sound, MovieError& error) = 0;
    // Frames and sound back to the start, for playing again.
    virtual MovieError Rewind() = 0;
};

// Text of an error for messages and logs (English; the engine's own numbered messages come from its tables).
const char* MovieErrorText(MovieError error);

}  // namespace kavrin
