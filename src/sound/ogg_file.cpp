/*
 * Lets vorbisfile decode an Ogg Vorbis image held in memory. MemorySource tracks a position inside
 * the image, and four callbacks read, seek, tell and close over it. InspectOggImage opens a
 * temporary decoder, checks that the image is one seekable stream with stream information, fills
 * the layout and clears the decoder. OggStream owns a decoder that stays open from Open until the
 * next Open or destruction, and its seek, tell and read calls act only while it is open.
 */
#include "sound/ogg_file.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kavrin {

namespace {

// vorbisfile's view of the image: reads copy from it, seeks move within it (clamped to it), closing does nothing.
struct MemorySource {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

// Like fread, this returns whole items while the bytes of a partial item still advance the
// position: with size 4, count 3 and 10 bytes left, it copies 10 bytes, moves 10 and returns 2.
size_t ReadSource(void* into, size_t size, size_t count, void* source) {
    auto* s = static_cast<MemorySource*>(source);
    if (size == 0) return 0;
    // Saturates instead of letting size * count overflow.
    const size_t wanted = count > SIZE_MAX / size ? SIZE_MAX : size * count;
    // The position never exceeds size, because seeks clamp and reads stop at the end, so this
    // subtraction does not wrap.
    const size_t n = std::min(wanted, s->size - s->position);
    if (n > 0) std::memcpy(into, s->data + s->position, n);
    s->position += n;
    return n / size;
}

int SeekSource(void* source, ogg_int64_t offset, int whence) {
    auto* s = static_cast<MemorySource*>(source);
    // SEEK_SET and any other whence count from the start of the image.
    int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(s->position)
                   : whence == SEEK_END ? static_cast<int64_t>(s->size)
                                        : 0;
    int64_t target = base + offset;
    // Targets outside the image are clamped instead of failing, and this callback always returns
    // 0.
    s->position = static_cast<size_t>(std::clamp<int64_t>(target, 0, static_cast<int64_t>(s->size)));
    return 0;
}

// The image belongs to the caller, so closing releases nothing.
int CloseSource(void*) { return 1; }

long TellSource(void* source) { return static_cast<long>(static_cast<MemorySource*>(source)->position); }

// The order is read, seek, close, tell, as ov_callbacks lays out its fields.
const ov_callbacks kCallbacks = {&ReadSource, &SeekSource, &CloseSource, &TellSource};

}  // namespace

struct OggStream::State {
    MemorySource source;
    OggVorbis_File file{};
    bool open = false;
};

OggStream::OggStream() : state_(std::make_unique<State>()) {}

OggStream::~OggStream() {
    // ov_clear is called only on a decoder that ov_open_callbacks set up.
    if (state_->open) ov_clear(&state_->file);
}

bool OggStream::Open(std::span<const uint8_t> image) {
    // Reopening clears the previous decoder first.
    if (state_->open) {
        ov_clear(&state_->file);
        state_->open = false;
    }
    // source lives inside State, so the address handed to vorbisfile stays fixed while the decoder
    // uses it; the image itself must outlive the open stream.
    state_->source = MemorySource{image.data(), image.size(), 0};
    if (ov_open_callbacks(&state_->source, &state_->file, nullptr, 0, kCallbacks) != 0) return false;
    state_->open = true;
    return true;
}

bool OggStream::SeekTime(double seconds) { return state_->open && ov_time_seek(&state_->file, seconds) == 0; }

bool OggStream::SeekSample(int64_t sample) { return state_->open && ov_pcm_seek(&state_->file, sample) == 0; }

int64_t OggStream::TellSample() { return state_->open ? ov_pcm_tell(&state_->file) : 0; }

long OggStream::Read(uint8_t* into, int bytes) {
    if (!state_->open) return OV_EINVAL;
    int section = 0;
    // The arguments ask for little-endian (0), 16-bit (2), signed (1) samples, and the section
    // number is discarded.
    return ov_read(&state_->file, reinterpret_cast<char*>(into), bytes, 0, 2, 1, &section);
}

int InspectOggImage(std::span<const uint8_t> image, OggLayout& out) {
    // The layout is reset first, so a failed check leaves it at its defaults.
    out = OggLayout{};
    MemorySource source{image.data(), image.size(), 0};
    OggVorbis_File file{};
    if (ov_open_callbacks(&source, &file, nullptr, 0, kCallbacks) != 0) return 1030;
    int result = 0;
    const vorbis_info* info = nullptr;
    if (!ov_seekable(&file)) {
        result = 1040;
    } else if (ov_streams(&file) != 1) {
        result = 1045;
    } else if (!(info = ov_info(&file, -1))) {
        result = 1050;
    } else {
        const double seconds = ov_time_total(&file, -1);
        // 2.5 s becomes 2500 ms, and a total that is not positive gives 0.
        out.duration = seconds > 0 ? static_cast<int64_t>(seconds * 1000.0) : 0;
        out.format.channels = static_cast<uint16_t>(std::clamp(info->channels, 0, 0xFFFF));
        out.format.sampleRate = info->rate > 0 ? static_cast<uint32_t>(std::min<long>(info->rate, INT32_MAX)) : 0;
        out.format.bitsPerSample = 16;
        // With two bytes per channel per frame, stereo gives 4.
        out.format.blockAlign = static_cast<uint16_t>(out.format.channels * 2);
    }
    // Reached on every path after a successful open.
    ov_clear(&file);
    return result;
}

}  // namespace kavrin
