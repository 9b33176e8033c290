/*
 * Decodes a movie, from a file or from bytes in memory, with FFmpeg and hands out pictures as
 * bottom-up BGRA frames and sound as interleaved 16-bit stereo samples. A Source names the bytes,
 * and each Demuxer builds its own Reader and AVIOContext over it, so the picture side, the sound
 * side and the frame counter each read at their own position. FfmpegMovie::Open finds the video
 * stream, derives frame count, rate and duration, and opens the video codec. DecodeFrame seeks or
 * decodes onward to a numbered frame, NextFrame streams frames in order, and NextSound opens a
 * second StreamDecoder for sound on its first call and resamples it. Frame numbers come from
 * timestamps divided by ticksPerFrame_, or from counting when a frame has none.
 */
#include "graphics/movie_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace kavrin {

namespace {

// Only these demuxers may claim a movie: the containers titles ship movies in. Probing everything FFmpeg knows
// would let a file pass itself off as a playlist, a concatenation list or an image sequence.
constexpr const char* kFormatWhitelist = "avi,mov,mp4,matroska,webm,mpeg,mpegts,mpegvideo,ogg,flv,asf,swf,nut";

// Sound streams wider than this, or at rates outside these bounds, are not played.
constexpr int kMaxChannels = 16;
// These bounds are checked on the stream's parameters when Open sets hasAudio, on each decoded
// frame in MakeResampler, and on the output rate NextSound is asked for.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 768000;
// A frame this close ahead is reached by decoding on rather than seeking back to a key frame.
constexpr int64_t kForwardWithoutSeek = 16;

// Every Demuxer::Open calls this; call_once sets the global log level only the first time, even
// when several threads open movies at once.
void QuietLibraries() {
    static std::once_flag once;
    // FFmpeg writes every complaint about a damaged file to stderr; the caller reports the failure instead.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Where a movie's bytes come from. Each reader keeps its own position, so the frame and sound demuxers of one
// movie (and several movies on several threads) read the same source independently.
struct Source {
    // Used only when image is null; OpenMemory leaves it empty.
    std::string path;
    std::shared_ptr<const std::vector<uint8_t>> image;  // null for a file
};

// The byte interface FFmpeg's AVIOContext calls through ReadPacket and SeekPacket: Read returns a
// byte count or a negative AVERROR, and Seek returns the new position, the total size for
// AVSEEK_SIZE, or a negative AVERROR.
class Reader {
public:
    virtual ~Reader() = default;
    virtual int Read(uint8_t* buffer, int size) = 0;
    virtual int64_t Seek(int64_t offset, int whence) = 0;
};

class MemoryReader final : public Reader {
public:
    explicit MemoryReader(std::shared_ptr<const std::vector<uint8_t>> image) : image_(std::move(image)) {}
    int Read(uint8_t* buffer, int size) override {
        const size_t total = image_->size();
        // The end is reported as AVERROR_EOF, not as a count of 0.
        if (position_ >= total) return AVERROR_EOF;
        // No more than what remains is copied: with 100 bytes in total, position 90 and size 64,
        // count is 10 and the next call returns EOF.
        const size_t count = std::min(static_cast<size_t>(size), total - position_);
        std::memcpy(buffer, image_->data() + position_, count);
        position_ += count;
        return static_cast<int>(count);
    }
    int64_t Seek(int64_t offset, int whence) override {
        const auto total = static_cast<int64_t>(image_->size());
        int64_t base = 0;
        // AVSEEK_FORCE is masked off so the switch sees only the plain origin or AVSEEK_SIZE.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return total;
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = static_cast<int64_t>(position_); break;
        case SEEK_END: base = total; break;
        default: return AVERROR(EINVAL);
        }
        // The target must stay within [0, total]. Position total is allowed and makes the next
        // Read return EOF. Example: total 100 and SEEK_CUR from 40 with offset -50 is refused,
        // while offset 60 lands at 100.
        if (offset < -base || offset > total - base) return AVERROR(EINVAL);
        position_ = static_cast<size_t>(base + offset);
        return base + offset;
    }

private:
    std::shared_ptr<const std::vector<uint8_t>> image_;
    size_t position_ = 0;
};

class FileReader final : public Reader {
public:
    explicit FileReader(std::FILE* file) : file_(file) {}
    // The reader owns the FILE opened in Demuxer::Open and closes it when the Demuxer drops the
    // reader.
    ~FileReader() override { std::fclose(file_); }
    int Read(uint8_t* buffer, int size) override {
        const size_t count = std::fread(buffer, 1, static_cast<size_t>(size), file_);
        // A read of 0 bytes is an error when ferror is set, and otherwise the end of the file.
        if (count == 0) return std::ferror(file_) ? AVERROR(EIO) : AVERROR_EOF;
        return static_cast<int>(count);
    }
    int64_t Seek(int64_t offset, int whence) override {
        if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) {
            // AVSEEK_SIZE must not move the stream. The size is taken by seeking to the end, and
            // then the old position is restored. Any failure along the way becomes EIO.
            const off_t here = ftello(file_);
            if (here < 0 || fseeko(file_, 0, SEEK_END) != 0) return AVERROR(EIO);
            const off_t size = ftello(file_);
            if (fseeko(file_, here, SEEK_SET) != 0) return AVERROR(EIO);
            return size;
        }
        // SEEK_SET, SEEK_CUR and SEEK_END pass straight to fseeko. The result is the new position
        // from ftello.
        if (fseeko(file_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE) != 0) return AVERROR(EINVAL);
        return ftello(file_);
    }

private:
    std::FILE* file_;
};

// Trampolines from FFmpeg's C callbacks: opaque is the Reader that Demuxer::Open passed to
// avio_alloc_context.
int ReadPacket(void* opaque, uint8_t* buffer, int size) { return static_cast<Reader*>(opaque)->Read(buffer, size); }
int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
    return static_cast<Reader*>(opaque)->Seek(offset, whence);
}
// A movie never opens other files or URLs (external references, playlists).
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// These deleters let unique_ptr release the FFmpeg objects on every return path, each through the
// library's own free function.
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct ScalerDeleter {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
struct ResamplerDeleter {
    void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

// One demuxer over a source, with its own reader and I/O context.
class Demuxer {
public:
    // The input is closed first. Then the I/O buffer is freed through io_->buffer, the pointer the
    // context currently holds, before the context itself is freed.
    ~Demuxer() {
        if (format_) avformat_close_input(&format_);
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }

    // Each call builds a new reader over the source. On any failure, the members already set are
    // released by the destructor.
    MovieError Open(const Source& source) {
        QuietLibraries();
        if (source.image) {
            reader_ = std::make_unique<MemoryReader>(source.image);
        } else {
            std::FILE* file = std::fopen(source.path.c_str(), "rb");
            if (!file) return MovieError::OpenFailed;
            reader_ = std::make_unique<FileReader>(file);
        }
        constexpr int kBufferSize = 64 * 1024;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
        if (!buffer) return MovieError::NoMemory;
        // Write flag 0 and no write callback: the context only reads, and it seeks through
        // SeekPacket.
        io_ = avio_alloc_context(buffer, kBufferSize, 0, reader_.get(), ReadPacket, nullptr, SeekPacket);
        if (!io_) {
            av_free(buffer);
            return MovieError::NoMemory;
        }
        format_ = avformat_alloc_context();
        if (!format_) return MovieError::NoMemory;
        // With a custom pb, avformat_open_input reads through the reader instead of opening a URL,
        // which is why the URL argument below is null.
        format_->pb = io_;
        format_->io_open = RefuseNestedOpen;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        // max_streams caps how many streams the container may declare.
        av_dict_set(&options, "max_streams", "64", 0);
        const int opened = avformat_open_input(&format_, nullptr, nullptr, &options);
        av_dict_free(&options);
        if (opened < 0) {
            format_ = nullptr;  // freed by avformat_open_input
            return opened == AVERROR(ENOMEM) ? MovieError::NoMemory : MovieError::OpenFailed;
        }
        // Reads ahead to fill in codec parameters that headers alone may lack, such as size and
        // frame rate; FfmpegMovie::Open relies on them.
        if (avformat_find_stream_info(format_, nullptr) < 0) return MovieError::NoStreamInfo;
        return MovieError::None;
    }

    AVFormatContext* format() const { return format_; }

    // The first stream of the type that is not a cover picture; -1 when there is none.
    int FindStream(AVMediaType type) const {
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            const AVStream* stream = format_->streams[i];
            if (stream->codecpar->codec_type == type && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
                return static_cast<int>(i);
        }
        return -1;
    }

    // To the start of the stream; false when the container cannot seek there.
    bool SeekToStart(int streamIndex) {
        const AVStream* stream = format_->streams[streamIndex];
        // A stream without a start time is taken to start at 0. AVSEEK_FLAG_BACKWARD picks the key
        // frame at or before the target, so decoding from there reaches the first frame.
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        return av_seek_frame(format_, streamIndex, start, AVSEEK_FLAG_BACKWARD) >= 0;
    }

private:
    std::unique_ptr<Reader> reader_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
};

// When no decoder is found, the result is NoVideoStream; OpenSound maps that to DecoderFailed for
// the sound side.
MovieError OpenCodec(const AVStream* stream, int threads, CodecPtr& codec) {
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) return MovieError::NoVideoStream;
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec) return MovieError::NoMemory;
    if (avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) return MovieError::DecoderFailed;
    // The decoder is told that timestamps are in the stream's time base, the same units that
    // startTime_ and ticksPerFrame_ use.
    codec->pkt_timebase = stream->time_base;
    // No picture of the stream may be larger than a layer can hold, whatever its later headers say.
    codec->max_pixels = static_cast<int64_t>(kMaxMovieSide) * kMaxMovieSide;
    codec->thread_count = threads;
    // Both frame and slice threading are allowed; the codec uses whichever it supports.
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    const int opened = avcodec_open2(codec.get(), decoder, nullptr);
    if (opened < 0) return opened == AVERROR(ENOMEM) ? MovieError::NoMemory : MovieError::DecoderFailed;
    return MovieError::None;
}

// A positive request is used as given. Otherwise the core count is clamped to 1..8: a reported 0
// becomes 1, and 32 cores become 8.
int DecoderThreads(int asked) {
    if (asked > 0) return asked;
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 8u));
}

// A demuxer reads only the packets of the stream it serves.
void DiscardOthers(AVFormatContext* format, int keep) {
    // av_read_frame can then skip those packets; Receive and CountFrames still check stream_index
    // themselves.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != keep) format->streams[i]->discard = AVDISCARD_ALL;
}

// True when the pixel format stores alpha; an unknown format has no descriptor and gives false.
bool HasAlpha(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
}

// Reads packets of one stream into its codec and hands out decoded frames; the common part of the picture and
// the sound sides.
class StreamDecoder {
public:
    Demuxer demuxer;
    CodecPtr codec;
    int streamIndex = -1;
    PacketPtr packet{av_packet_alloc()};
    FramePtr frame{av_frame_alloc()};
    // Set once the demuxer ran dry and a null packet was sent; from then on only frames the codec
    // still holds come out.
    bool draining = false;
    // Set when the codec reports AVERROR_EOF; Receive then returns false until Restart.
    bool finished = false;

    // Next decoded frame into `frame`; false at the end (error None) or on a failure.
    bool Receive(MovieError& error) {
        error = MovieError::None;
        // packet and frame are allocated in the member initialisers; if either is null, every call
        // reports NoMemory.
        if (!packet || !frame) {
            error = MovieError::NoMemory;
            return false;
        }
        // Each turn first tries to take a frame, and only on EAGAIN or a tolerated failure feeds
        // another packet.
        while (!finished) {
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received >= 0) {
                // The count is of consecutive failures: a good frame resets it, so scattered bad
                // frames in a long movie never add up to 64.
                failures_ = 0;
                return true;
            }
            if (received == AVERROR_EOF) {
                finished = true;
                break;
            }
            if (received != AVERROR(EAGAIN)) {
                // A damaged frame: skip it as a player would, but not forever.
                if (++failures_ > 64) {
                    error = MovieError::DecoderFailed;
                    return false;
                }
            }
            if (draining) {
                // EAGAIN while draining cannot happen; treat it as the end.
                if (received == AVERROR(EAGAIN)) finished = true;
                continue;
            }
            const int read = av_read_frame(demuxer.format(), packet.get());
            if (read < 0) {
                // A read error and the end of the file both start draining. The null packet asks
                // the codec to release the frames it buffered, and later turns take them until
                // AVERROR_EOF.
                draining = true;
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            // Packets of other streams are dropped. A rejected packet counts against the same
            // limit of 64 as a failed receive.
            if (packet->stream_index == streamIndex) {
                const int sent = avcodec_send_packet(codec.get(), packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN) && ++failures_ > 64) {
                    av_packet_unref(packet.get());
                    error = MovieError::DecoderFailed;
                    return false;
                }
            }
            // Each packet is unreferenced after use so the next av_read_frame can fill it again.
            av_packet_unref(packet.get());
        }
        return false;
    }

    // Called after the demuxer was moved. Flushing drops frames decoded from the old position, and
    // the flags allow packets to be read again.
    void Restart() {
        avcodec_flush_buffers(codec.get());
        draining = false;
        finished = false;
        failures_ = 0;
    }

private:
    // Consecutive decode failures since the last good frame or Restart.
    int failures_ = 0;
};

// The MovieDecoder over one source. video_ decodes pictures, and audio_ decodes sound from its own
// demuxer once NextSound first asks for it; the two sides share source_ and startTime_.
class FfmpegMovie final : public MovieDecoder {
public:
    FfmpegMovie(Source source, const MovieOptions& options) : source_(std::move(source)), options_(options) {}

    // Must succeed before any other call, or the free function Open drops the object. Stream info
    // and the frame count come first because ticksPerFrame_ is derived from them, and the codec
    // opens only after the size checks pass.
    MovieError Open() {
        MovieError error = video_->demuxer.Open(source_);
        if (error != MovieError::None) return error;
        AVFormatContext* format = video_->demuxer.format();
        video_->streamIndex = video_->demuxer.FindStream(AVMEDIA_TYPE_VIDEO);
        if (video_->streamIndex < 0) return MovieError::NoVideoStream;
        stream_ = format->streams[video_->streamIndex];
        const AVCodecParameters* parameters = stream_->codecpar;
        if (parameters->width <= 0 || parameters->height <= 0) return MovieError::NoStreamInfo;
        // The header is checked here; OpenCodec's max_pixels limits the pictures that follow.
        if (parameters->width > kMaxMovieSide || parameters->height > kMaxMovieSide) return MovieError::TooLarge;
        if (!avcodec_find_decoder(parameters->codec_id)) return MovieError::NoVideoStream;
        info_.width = parameters->width;
        info_.height = parameters->height;

        // Example: a guessed rate of 30000/1001 gives about 29.97 frames per second. When neither
        // the guess nor the average rate is usable, the rate stays 0 and is derived below.
        AVRational rate = av_guess_frame_rate(format, stream_, nullptr);
        if (rate.num <= 0 || rate.den <= 0) rate = stream_->avg_frame_rate;
        info_.framesPerSecond = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        // format->duration is in AV_TIME_BASE units, microseconds, hence the division by 1000;
        // otherwise the stream's own duration is rescaled to milliseconds.
        if (format->duration > 0)
            info_.durationMs = format->duration / 1000;
        else if (stream_->duration > 0)
            info_.durationMs = av_rescale_q(stream_->duration, stream_->time_base, {1, 1000});
        startTime_ = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;

        // A container that records no frame count costs a full pass over its packets in
        // CountFrames.
        info_.frameCount = stream_->nb_frames > 0 ? stream_->nb_frames : 0;
        if (info_.frameCount == 0) {
            error = CountFrames(info_.frameCount);
            if (error != MovieError::None) return error;
        }
        if (info_.frameCount <= 0) return MovieError::NoFrames;
        // Example: 300 frames over 12000 ms give 25 frames per second. With neither rate nor
        // duration known, 25 is assumed.
        if (info_.framesPerSecond <= 0)
            info_.framesPerSecond = info_.durationMs > 0 ? info_.frameCount * 1000.0 / info_.durationMs : 25.0;
        // Example: 300 frames at 25 frames per second give 12000 ms.
        if (info_.durationMs <= 0) info_.durationMs = std::llround(info_.frameCount * 1000.0 / info_.framesPerSecond);
        // Timestamps of the stream per frame, to tell a frame's number by its time.
        ticksPerFrame_ = 1.0 / (info_.framesPerSecond * av_q2d(stream_->time_base));
        // Example: 25 frames per second and a time base of 1/90000 give 1/(25/90000) = 3600 ticks
        // per frame. A zero time base makes the quotient infinite, so 1 is used instead.
        if (!std::isfinite(ticksPerFrame_) || ticksPerFrame_ <= 0) ticksPerFrame_ = 1;

        error = OpenCodec(stream_, DecoderThreads(options_.threads), video_->codec);
        if (error != MovieError::None) return error;
        // The pixel format can be AV_PIX_FMT_NONE until the first frame is decoded; Convert then
        // fails if swscale cannot build a context for the real format.
        const AVPixelFormat pixels = video_->codec->pix_fmt;
        info_.hasAlphaChannel = HasAlpha(pixels);
        if (pixels != AV_PIX_FMT_NONE && !sws_isSupportedInput(pixels)) return MovieError::NoConverter;

        const int audio = video_->demuxer.FindStream(AVMEDIA_TYPE_AUDIO);
        // hasAudio only says a decodable stream lies within the channel and rate bounds; the sound
        // decoder opens on the first NextSound.
        if (audio >= 0) {
            const AVCodecParameters* sound = format->streams[audio]->codecpar;
            info_.hasAudio = avcodec_find_decoder(sound->codec_id) && sound->ch_layout.nb_channels > 0 &&
                             sound->ch_layout.nb_channels <= kMaxChannels && sound->sample_rate >= kMinSampleRate &&
                             sound->sample_rate <= kMaxSampleRate;
        }
        // The picture side needs no sound packets.
        DiscardOthers(format, video_->streamIndex);
        return MovieError::None;
    }

    const MovieInfo& Info() const override { return info_; }

    // Decoding onward is used when index lies in [nextIndex_, nextIndex_ + 16); otherwise it
    // seeks. Example: after frame 10, nextIndex_ is 11, so a request for 20 decodes on, while a
    // request for 30 or 5 seeks.
    MovieError DecodeFrame(int64_t index, MovieFrame& frame) override {
        // A frame number out of range is refused rather than clamped.
        if (index < 0 || index >= info_.frameCount) return MovieError::DecoderFailed;
        const bool seek = index < nextIndex_ || index >= nextIndex_ + kForwardWithoutSeek;
        if (seek) {
            const MovieError sought = SeekBefore(index);
            if (sought != MovieError::None) return sought;
        }
        MovieError error = DecodeUpTo(index, frame);
        if (seek && index > 0 && error == MovieError::None && frame.index > index) {
            // The seek landed past the frame (an index that points too far): decode from the start.
            error = Restart();
            if (error == MovieError::None) error = DecodeUpTo(index, frame);
        }
        return error;
    }

    // Returns the next decoded frame in stream order, whatever its number. It shares video_ and
    // the frame counters with DecodeFrame, so mixing the two continues from wherever the last call
    // stopped.
    bool NextFrame(MovieFrame& frame, MovieError& error) override {
        error = MovieError::None;
        if (!video_->Receive(error)) return false;
        const int64_t index = FrameIndex();
        error = Convert(video_->frame.get(), index, frame);
        return error == MovieError::None;
    }

    bool NextSound(uint32_t sampleRate, MovieSound& sound, MovieError& error) override {
        error = MovieError::None;
        sound.samples.clear();
        // A failed sound open sets soundFailed_, so later calls return false at once instead of
        // reopening; Rewind leaves that flag as it is.
        if (!info_.hasAudio || soundFailed_) return false;
        // The requested output rate must lie within the same bounds as an input rate.
        if (sampleRate < static_cast<uint32_t>(kMinSampleRate) || sampleRate > static_cast<uint32_t>(kMaxSampleRate)) {
            error = MovieError::DecoderFailed;
            return false;
        }
        if (!audio_) {
            error = OpenSound();
            if (error != MovieError::None) {
                soundFailed_ = true;
                audio_.reset();
                return false;
            }
        }
        // Growing the sample vector in Resample can throw; that becomes NoMemory here.
        try {
            return ReadSound(sampleRate, sound, error);
        } catch (const std::bad_alloc&) {
            error = MovieError::NoMemory;
            return false;
        }
    }

    // Video goes back through Restart. Sound seeks its own demuxer, and if that demuxer cannot
    // seek, sound is reopened on the next read.
    MovieError Rewind() override {
        const MovieError error = Restart();
        if (error != MovieError::None) return error;
        if (audio_) {
            if (audio_->demuxer.SeekToStart(audio_->streamIndex))
                audio_->Restart();
            else
                audio_.reset();  // opened afresh by the next read
        }
        // Samples the resampler still holds belong to the old position.
        resampler_.reset();
        // The sound clock and end flags are reset, so the next stretch counts from 0 ms again.
        soundNextMs_ = 0;
        soundEnded_ = false;
        soundDrained_ = false;
        return MovieError::None;
    }

private:
    // Frame number of the decoded frame by its timestamp; by counting where the stream gives none.
    int64_t FrameIndex() {
        const AVFrame* decoded = video_->frame.get();
        // Without a timestamp, the frame number is the previous one plus one.
        int64_t index = lastIndex_ + 1;
        const int64_t time =
            decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
        if (time != AV_NOPTS_VALUE) {
            // Example: time 7200 with startTime_ 0 and 3600 ticks per frame gives frame 2, and
            // time 5300 rounds 1.47 to frame 1. The clamp keeps an absurd timestamp from
            // overflowing the conversion to int64_t.
            const double number = std::round(static_cast<double>(time - startTime_) / ticksPerFrame_);
            index = std::isfinite(number) ? static_cast<int64_t>(std::clamp(number, -1e15, 1e15)) : index;
        }
        // Both counters follow the frame just taken, so DecodeFrame's seek test and the next
        // untimed frame count from it.
        lastIndex_ = index;
        nextIndex_ = index + 1;
        return index;
    }

    // Decodes forward until a frame numbered index or later appears and converts that one; earlier
    // frames are passed over.
    MovieError DecodeUpTo(int64_t index, MovieFrame& frame) {
        bool any = false;
        for (;;) {
            MovieError error = MovieError::None;
            if (!video_->Receive(error)) {
                if (error != MovieError::None) return error;
                // The stream ended before the frame (the container counted more than it holds): the last frame
                // decoded stands in for the missing ones.
                if (!any) return MovieError::NoFrames;
                return Convert(held_.get(), heldIndex_, frame);
            }
            const int64_t got = FrameIndex();
            // A frame numbered past the wanted one is still returned; DecodeFrame checks
            // frame.index to tell that a seek landed too far.
            if (got >= index) return Convert(video_->frame.get(), got, frame);
            // Kept (a reference, not a copy) in case the stream ends before the wanted frame.
            av_frame_unref(held_.get());
            if (av_frame_ref(held_.get(), video_->frame.get()) < 0) return MovieError::NoMemory;
            heldIndex_ = got;
            any = true;
        }
    }

    // Frame 0 is reached by restarting. Example: frame 50 at 3600 ticks per frame with startTime_
    // 0 targets timestamp 180000. The backward flag lands on the key frame at or before it, and
    // DecodeUpTo then decodes forward.
    MovieError SeekBefore(int64_t index) {
        if (index == 0) return Restart();
        const int64_t target = startTime_ + static_cast<int64_t>(std::floor(index * ticksPerFrame_));
        if (av_seek_frame(video_->demuxer.format(), video_->streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0)
            return Restart();
        video_->Restart();
        // Until a frame says its time, the frame number is not known.
        lastIndex_ = index - 1;
        nextIndex_ = index;
        return MovieError::None;
    }

    // Returns the picture side to frame 0. If the demuxer cannot seek, a new StreamDecoder is
    // built over the same source. It must have as many streams as the first one, since it takes
    // over the stream index that Open found.
    MovieError Restart() {
        if (!video_->demuxer.SeekToStart(video_->streamIndex)) {
            // Not seekable: open the source again.
            auto fresh = std::make_unique<StreamDecoder>();
            MovieError error = fresh->demuxer.Open(source_);
            if (error != MovieError::None) return error;
            AVFormatContext* format = fresh->demuxer.format();
            if (format->nb_streams != video_->demuxer.format()->nb_streams) return MovieError::DecoderFailed;
            fresh->streamIndex = video_->streamIndex;
            error = OpenCodec(format->streams[fresh->streamIndex], DecoderThreads(options_.threads), fresh->codec);
            if (error != MovieError::None) return error;
            DiscardOthers(format, fresh->streamIndex);
            // Replacing video_ frees the old demuxer and codec; stream_ is set right after because
            // it pointed into the old format context.
            video_ = std::move(fresh);
            stream_ = video_->demuxer.format()->streams[video_->streamIndex];
        } else {
            video_->Restart();
        }
        lastIndex_ = -1;
        nextIndex_ = 0;
        return MovieError::None;
    }

    // Counts the video packets, for containers that do not record the frame count.
    MovieError CountFrames(int64_t& count) {
        // A separate Demuxer is used so the picture side's position is untouched. Empty packets
        // are not counted.
        Demuxer counter;
        const MovieError error = counter.Open(source_);
        if (error != MovieError::None) return error;
        AVFormatContext* format = counter.format();
        // The stream index found on video_'s demuxer is applied to this second demuxer of the same
        // source.
        DiscardOthers(format, video_->streamIndex);
        PacketPtr packet(av_packet_alloc());
        if (!packet) return MovieError::NoMemory;
        count = 0;
        while (av_read_frame(format, packet.get()) >= 0) {
            if (packet->stream_index == video_->streamIndex && packet->size > 0) ++count;
            av_packet_unref(packet.get());
        }
        return MovieError::None;
    }

    // The decoded picture into `frame` as bottom-up BGRA.
    MovieError Convert(const AVFrame* decoded, int64_t index, MovieFrame& out) {
        // The output always has the size the stream header announced, whatever the decoded frame's
        // own size.
        const int width = info_.width;
        const int height = info_.height;
        try {
            out.pixels.resize(static_cast<size_t>(width) * height);
        } catch (const std::bad_alloc&) {
            return MovieError::NoMemory;
        }
        out.index = index;
        const int64_t time = decoded->best_effort_timestamp;
        // With a timestamp, the time counts from the stream start. Otherwise it is derived from
        // the number: frame 50 at 25 frames per second is 2000 ms.
        out.presentationMs = time != AV_NOPTS_VALUE ? av_rescale_q(time - startTime_, stream_->time_base, {1, 1000})
                                                    : std::llround(index * 1000.0 / info_.framesPerSecond);
        const auto format = static_cast<AVPixelFormat>(decoded->format);
        auto* bytes = reinterpret_cast<uint8_t*>(out.pixels.data());
        const int rowBytes = width * 4;
        // The copying paths apply only when the frame has the announced size.
        if (decoded->width == width && decoded->height == height) {
            // Pictures already in the layer's byte order are copied as they are.
            if (format == AV_PIX_FMT_BGRA) {
                // Row y of the top-down source goes to row height-1-y: with height 3, row 0 lands
                // in row 2.
                for (int y = 0; y < height; ++y)
                    std::memcpy(bytes + static_cast<size_t>(height - 1 - y) * rowBytes,
                                decoded->data[0] + static_cast<ptrdiff_t>(y) * decoded->linesize[0], rowBytes);
                return MovieError::None;
            }
            // BGR0's fourth byte carries nothing, so it is replaced by opaque alpha 255.
            if (format == AV_PIX_FMT_BGR0) {
                for (int y = 0; y < height; ++y) {
                    const uint8_t* source = decoded->data[0] + static_cast<ptrdiff_t>(y) * decoded->linesize[0];
                    uint8_t* target = bytes + static_cast<size_t>(height - 1 - y) * rowBytes;
                    for (int x = 0; x < width; ++x) {
                        target[x * 4] = source[x * 4];
                        target[x * 4 + 1] = source[x * 4 + 1];
                        target[x * 4 + 2] = source[x * 4 + 2];
                        target[x * 4 + 3] = 255;
                    }
                }
                return MovieError::None;
            }
        }
        if (format == AV_PIX_FMT_NONE || decoded->width <= 0 || decoded->height <= 0) return MovieError::DecoderFailed;
        // One conversion; a picture whose size changed mid-stream is scaled to the size the movie announced.
        scaler_.reset(sws_getCachedContext(scaler_.release(), decoded->width, decoded->height, format, width, height,
                                           AV_PIX_FMT_BGRA, SwsFlags(), nullptr, nullptr, nullptr));
        // sws_getCachedContext reuses the previous context when sizes, formats and flags match, so
        // the scaler is rebuilt only when they change. release and reset keep ownership in scaler_
        // either way.
        if (!scaler_) return MovieError::DecoderFailed;
        // swscale's vector code writes whole blocks of 16 pixels, past the end of a row that is not a multiple of
        // them. Such rows go through a scratch buffer with room behind every row; others go straight into the
        // bottom-up buffer: start at the last row and step backwards.
        const bool direct = decoded->width == width && decoded->height == height && width % 16 == 0;
        // Example: width 100 gives rowBytes 400, which is rounded up to 448 and padded by 64 to a
        // 512-byte stride.
        const int scratchStride = (rowBytes + 63) / 64 * 64 + 64;
        if (!direct) {
            try {
                // 64 more bytes leave room behind the last row as well.
                scratch_.resize(static_cast<size_t>(scratchStride) * height + 64);
            } catch (const std::bad_alloc&) {
                return MovieError::NoMemory;
            }
        }
        // Direct writing starts at the last output row with a negative stride, so swscale's
        // top-down rows fill the buffer bottom-up without a copy.
        uint8_t* target[4] = {direct ? bytes + static_cast<size_t>(height - 1) * rowBytes : scratch_.data(), nullptr,
                              nullptr, nullptr};
        const int strides[4] = {direct ? -rowBytes : scratchStride, 0, 0, 0};
        // A conversion that yields fewer than height rows is a failure.
        if (sws_scale(scaler_.get(), decoded->data, decoded->linesize, 0, decoded->height, target, strides) != height)
            return MovieError::DecoderFailed;
        if (!direct) {
            // Scratch rows are flipped into place the same way as in the copying paths.
            for (int y = 0; y < height; ++y)
                std::memcpy(bytes + static_cast<size_t>(height - 1 - y) * rowBytes,
                            scratch_.data() + static_cast<size_t>(y) * scratchStride, rowBytes);
        }
        // swscale fills the alpha of an opaque source with 255.
        return MovieError::None;
    }

    // swscale's unscaled converters: exact for RGB sources (a reordering of bytes), and for YUV its vectorised
    // converter, within 3 steps of the exact BT.601/709 result. The accurate-rounding paths (within 1 step) cost
    // 5 to 35 times as much per frame, more than decoding the frame; lossy pictures do not carry that precision.
    static int SwsFlags() { return SWS_BILINEAR | SWS_BITEXACT; }

    // Sound gets its own demuxer and a single-threaded codec, so reading sound never moves the
    // picture side. On failure, NextSound drops audio_.
    MovieError OpenSound() {
        audio_ = std::make_unique<StreamDecoder>();
        MovieError error = audio_->demuxer.Open(source_);
        if (error != MovieError::None) return error;
        audio_->streamIndex = audio_->demuxer.FindStream(AVMEDIA_TYPE_AUDIO);
        if (audio_->streamIndex < 0) return MovieError::DecoderFailed;
        AVFormatContext* format = audio_->demuxer.format();
        DiscardOthers(format, audio_->streamIndex);
        error = OpenCodec(format->streams[audio_->streamIndex], 1, audio_->codec);
        return error == MovieError::NoVideoStream ? MovieError::DecoderFailed : error;
    }

    // Each call returns one non-empty stretch of stereo samples. Frames go through the resampler
    // until the stream ends; then the resampler's buffered samples are flushed once, and after
    // that every call returns false until Rewind.
    bool ReadSound(uint32_t sampleRate, MovieSound& sound, MovieError& error) {
        for (;;) {
            if (soundDrained_) return false;
            if (!soundEnded_) {
                if (!audio_->Receive(error)) {
                    if (error != MovieError::None) return false;
                    soundEnded_ = true;
                    // A stream that ended before any frame leaves nothing to flush.
                    if (!resampler_) return false;
                } else {
                    const AVFrame* decoded = audio_->frame.get();
                    // The resampler is rebuilt when none exists, when the caller asks for a new
                    // output rate, or when the frame's rate, sample format or channel layout
                    // differs from the last one.
                    if (!resampler_ || resampledRate_ != sampleRate || LayoutChanged(decoded)) {
                        error = MakeResampler(sampleRate, decoded);
                        if (error != MovieError::None) return false;
                    }
                    const AVStream* stream = audio_->demuxer.format()->streams[audio_->streamIndex];
                    const int64_t time = decoded->best_effort_timestamp;
                    // On the frames' clock: both count from the video stream's start.
                    // On the frames' clock: both count from the video stream's start. Without a time, the sound
                    // follows on from the last stretch.
                    sound.startMs = time != AV_NOPTS_VALUE ? av_rescale_q(time, stream->time_base, {1, 1000}) -
                                                                 av_rescale_q(startTime_, stream_->time_base, {1, 1000})
                                                           : soundNextMs_;
                    if (!Resample(decoded->extended_data, decoded->nb_samples, sound, error)) return false;
                    // A frame that yields no output yet, because the resampler is still buffering,
                    // is not returned; the loop decodes the next one.
                    if (sound.samples.empty()) continue;
                    // samples holds interleaved left and right values, so size/2 is the frame
                    // count. Example: 4410 values at 44100 Hz are 2205 frames, 50 ms past startMs.
                    soundNextMs_ = sound.startMs + static_cast<int64_t>(sound.samples.size() / 2) * 1000 / sampleRate;
                    return true;
                }
            }
            // The resampler's last samples.
            soundDrained_ = true;
            // The flush has no timestamp of its own; it follows on from the last stretch.
            sound.startMs = soundNextMs_;
            if (!Resample(nullptr, 0, sound, error)) return false;
            return !sound.samples.empty();
        }
    }

    bool LayoutChanged(const AVFrame* decoded) const {
        return decoded->sample_rate != inputRate_ || decoded->format != inputFormat_ ||
               av_channel_layout_compare(&decoded->ch_layout, &inputLayout_) != 0;
    }

    // The output is always interleaved signed 16-bit stereo at sampleRate; the input side is taken
    // from the decoded frame.
    MovieError MakeResampler(uint32_t sampleRate, const AVFrame* decoded) {
        if (decoded->sample_rate < kMinSampleRate || decoded->sample_rate > kMaxSampleRate ||
            decoded->ch_layout.nb_channels <= 0 || decoded->ch_layout.nb_channels > kMaxChannels)
            return MovieError::DecoderFailed;
        av_channel_layout_uninit(&inputLayout_);
        // An unspecified order gets the default layout for its channel count, so swresample knows
        // where each channel goes.
        if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inputLayout_, decoded->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&inputLayout_, &decoded->ch_layout) < 0)
            return MovieError::NoMemory;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext* resampler = nullptr;
        if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, static_cast<int>(sampleRate), &inputLayout_,
                                static_cast<AVSampleFormat>(decoded->format), decoded->sample_rate, 0, nullptr) < 0)
            return MovieError::NoMemory;
        resampler_.reset(resampler);
        if (swr_init(resampler) < 0) {
            resampler_.reset();
            return MovieError::DecoderFailed;
        }
        resampledRate_ = sampleRate;
        inputRate_ = decoded->sample_rate;
        inputFormat_ = decoded->format;
        // The frame's own layout stays what it was (an unspecified one compares different from the default).
        av_channel_layout_uninit(&inputLayout_);
        if (av_channel_layout_copy(&inputLayout_, &decoded->ch_layout) < 0) return MovieError::NoMemory;
        return MovieError::None;
    }

    // A null input with count 0 flushes the resampler. swr_get_out_samples gives an upper bound on
    // output frames for count input frames plus what is buffered. The vector is sized to that
    // bound, then trimmed to what swr_convert made.
    bool Resample(uint8_t** input, int count, MovieSound& sound, MovieError& error) {
        // Without a resampler there is nothing to produce, and that is not an error.
        if (!resampler_) return true;
        const int room = swr_get_out_samples(resampler_.get(), count);
        if (room < 0) {
            error = MovieError::DecoderFailed;
            return false;
        }
        if (room == 0) return true;
        // Two 16-bit values per output frame, one per channel.
        sound.samples.resize(static_cast<size_t>(room) * 2);
        auto* output = reinterpret_cast<uint8_t*>(sound.samples.data());
        const int made = swr_convert(resampler_.get(), &output, room, const_cast<const uint8_t**>(input), count);
        if (made < 0) {
            error = MovieError::DecoderFailed;
            sound.samples.clear();
            return false;
        }
        sound.samples.resize(static_cast<size_t>(made) * 2);
        return true;
    }

    Source source_;
    MovieOptions options_;
    MovieInfo info_;
    std::unique_ptr<StreamDecoder> video_ = std::make_unique<StreamDecoder>();
    // Points into video_'s format context, and is reset whenever video_ is replaced.
    AVStream* stream_ = nullptr;
    // The video stream's first timestamp, in its own time base; frame numbers and sound times
    // count from it.
    int64_t startTime_ = 0;
    double ticksPerFrame_ = 1;
    // The last frame DecodeUpTo passed over, returned if the stream ends short of the wanted
    // frame.
    FramePtr held_{av_frame_alloc()};
    int64_t heldIndex_ = -1;
    int64_t lastIndex_ = -1;
    // The number the next decoded frame is expected to carry; DecodeFrame chooses between seeking
    // and decoding on by it.
    int64_t nextIndex_ = 0;
    std::unique_ptr<SwsContext, ScalerDeleter> scaler_;
    std::vector<uint8_t> scratch_;

    // Null until the first NextSound, and null again after a failed open or an unseekable Rewind.
    std::unique_ptr<StreamDecoder> audio_;
    std::unique_ptr<SwrContext, ResamplerDeleter> resampler_;
    uint32_t resampledRate_ = 0;
    int inputRate_ = 0;
    int inputFormat_ = -1;
    AVChannelLayout inputLayout_{};
    // Where an untimed stretch or the final flush starts.
    int64_t soundNextMs_ = 0;
    bool soundFailed_ = false;
    bool soundEnded_ = false;
    bool soundDrained_ = false;
};

// A failed open and a failed allocation both come back as a null pointer with error set.
std::unique_ptr<MovieDecoder> Open(Source source, const MovieOptions& options, MovieError& error) {
    try {
        auto movie = std::make_unique<FfmpegMovie>(std::move(source), options);
        error = movie->Open();
        if (error != MovieError::None) return nullptr;
        return movie;
    } catch (const std::bad_alloc&) {
        error = MovieError::NoMemory;
        return nullptr;
    }
}

}  // namespace

std::unique_ptr<MovieDecoder> MovieDecoder::OpenFile(const std::string& path, MovieError& error,
                                                     const MovieOptions& options) {
    return Open(Source{path, nullptr}, options, error);
}

std::unique_ptr<MovieDecoder> MovieDecoder::OpenMemory(std::vector<uint8_t> image, MovieError& error,
                                                       const MovieOptions& options) {
    try {
        // The image moves into one shared buffer that every MemoryReader of the movie holds a
        // reference to.
        return Open(Source{{}, std::make_shared<const std::vector<uint8_t>>(std::move(image))}, options, error);
    } catch (const std::bad_alloc&) {
        error = MovieError::NoMemory;
        return nullptr;
    }
}

// Returns fixed English text for each error; a value outside the enum reaches the last line.
const char* MovieErrorText(MovieError error) {
    switch (error) {
    case MovieError::None: return "no error";
    case MovieError::OpenFailed: return "the movie could not be opened";
    case MovieError::NoVideoStream: return "the movie has no video stream that can be decoded";
    case MovieError::NoStreamInfo: return "the movie's stream information could not be read";
    case MovieError::NoFrames: return "the movie has no frames";
    case MovieError::TooLarge: return "the movie's pictures are too large";
    case MovieError::DecoderFailed: return "the movie could not be decoded";
    case MovieError::NoConverter: return "the movie's pictures cannot be converted";
    case MovieError::NoMemory: return "out of memory for the movie";
    }
    return "unknown movie error";
}

}  // namespace kavrin
