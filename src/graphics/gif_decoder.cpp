// GIF pictures and animations, decoded by the engine itself from the whole file held in memory.
#include "graphics/gif_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/error.h"

namespace kavrin {

namespace {

// The indices of all frames together may take at most this much memory; a file claiming more (thousands of
// screen-sized frames made of a few bytes each) is refused as if memory had run out.
constexpr uint64_t kMaxFrameBytes = uint64_t{1} << 30;
// Codes are at most 12 bits wide, so the string tables hold 4096 entries.
constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits;

// Reads the file; past the end every byte is 0, so a cut-off file ends in the unknown block introducer 0.
class GifReader {
public:
    explicit GifReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint8_t U8() { return position_ < bytes_.size() ? bytes_[position_++] : 0; }
    // Little-endian: the bytes 0x40 0x01 give 320.
    uint16_t U16() {
        uint16_t low = U8();
        return static_cast<uint16_t>(low | U8() << 8);
    }
    // Clamped to the bytes left, so position_ never passes the end.
    void Skip(size_t count) { position_ += std::min(count, bytes_.size() - position_); }
    // A run of sub-blocks up to and including its terminator.
    void SkipSubBlocks() {
        while (uint8_t size = U8()) Skip(size);
    }
    // `count` palette entries of red, green, blue.
    void Palette(std::array<uint8_t, 768>& palette, size_t count) {
        // Entries past `count` stay 0; count is at most 256, so count * 3 never exceeds 768.
        palette.fill(0);
        for (size_t i = 0; i < count * 3; ++i) palette[i] = U8();
    }

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

// Where decoded indices go: rows in file order or in the four interlace passes, kept only inside the part of
// the image that lies on the screen.
class RowSink {
public:
    // `width` and `height` are the image's declared size, which lays out the code stream, while
    // frame's size is clipped to the screen; indices outside the clipped part are decoded and
    // dropped.
    RowSink(int32_t width, int32_t height, bool interlaced, GifFrame& frame)
        : width_(width), height_(height), interlaced_(interlaced), frame_(frame) {
        // A zero-sized image is done at once, so DecodeLzw reads no codes and only skips the data.
        done_ = width == 0 || height == 0;
        SelectRow();
    }
    bool Done() const { return done_; }
    void Put(uint8_t index) {
        // row_ is null for rows below the clipped height, and columns past the clipped width are
        // dropped.
        if (row_ && x_ < frame_.width) row_[x_] = index;
        if (++x_ == width_) NextRow();
    }

private:
    // Pass 0 takes rows 0, 8, 16 and so on; pass 1 rows 4, 12 and so on; pass 2 rows 2, 6 and so
    // on; pass 3 the odd rows.
    static constexpr int32_t kPassStart[4] = {0, 4, 2, 1};
    static constexpr int32_t kPassStep[4] = {8, 8, 4, 2};

    // Past the last row of a pass, the next pass whose start lies inside is chosen. For height 3:
    // row 0; then 8 is out, pass 1's start 4 is out, so pass 2 gives row 2; 6 is out, pass 3 gives
    // row 1; 3 is out with no pass left, so it is done.
    void NextRow() {
        x_ = 0;
        if (!interlaced_) {
            ++y_;
        } else {
            y_ += kPassStep[pass_];
            while (y_ >= height_ && pass_ < 3) y_ = kPassStart[++pass_];
        }
        if (y_ >= height_) done_ = true;
        SelectRow();
    }
    void SelectRow() {
        row_ = !done_ && y_ < frame_.height ? frame_.indices.data() + static_cast<size_t>(y_) * frame_.width : nullptr;
    }

    int32_t width_, height_;
    bool interlaced_;
    GifFrame& frame_;
    int32_t x_ = 0, y_ = 0;
    int pass_ = 0;
    uint8_t* row_ = nullptr;
    bool done_ = false;
};

// The GIF variant of LZW over the sub-blocks that follow the minimum code size. False for a code that cannot
// occur in a sound stream. A stream that ends early leaves the rest of the image at index 0.
bool DecodeLzw(GifReader& reader, int minCodeSize, RowSink& sink) {
    // For minCodeSize 8: clear is 256, end is 257, the first new code is 258 and codes start 9
    // bits wide.
    const int clear = 1 << minCodeSize, end = clear + 1;
    // Only codes below clear have their suffix set here; prefix and suffix of higher codes are
    // written as each code is made.
    uint16_t prefix[kTableSize];
    uint8_t suffix[kTableSize];
    uint8_t stack[kTableSize + 1];
    for (int i = 0; i < clear; ++i) suffix[i] = static_cast<uint8_t>(i);

    int codeBits = minCodeSize + 1, next = clear + 2, previous = -1;
    uint8_t previousFirst = 0;
    uint32_t bitBuffer = 0;
    int bitCount = 0;
    size_t blockLeft = 0;
    bool dataEnded = false;
    bool sound = true;
    while (!sink.Done()) {
        // Bits fill the buffer lowest first across sub-block boundaries; a size byte of 0 ends the
        // data.
        while (bitCount < codeBits) {
            if (blockLeft == 0) {
                blockLeft = reader.U8();
                if (blockLeft == 0) {
                    dataEnded = true;
                    break;
                }
            }
            bitBuffer |= static_cast<uint32_t>(reader.U8()) << bitCount;
            bitCount += 8;
            --blockLeft;
        }
        if (dataEnded) break;
        const int code = static_cast<int>(bitBuffer & ((1u << codeBits) - 1));
        bitBuffer >>= codeBits;
        bitCount -= codeBits;

        // After a clear, the table and width restart and the next code must be a literal.
        if (code == clear) {
            codeBits = minCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) break;
        if (previous < 0) {
            // Codes above clear are invalid here, because no string exists yet to build on.
            if (code > clear) {
                sound = false;
                break;
            }
            sink.Put(static_cast<uint8_t>(code));
            previous = code;
            previousFirst = static_cast<uint8_t>(code);
            continue;
        }
        // Only an existing code, or the one about to be made, can be valid.
        if (code > next || (code == next && next >= kTableSize)) {
            sound = false;
            break;
        }
        // The string of `code` (or, for the code about to be made, the previous string plus its first byte),
        // unwound backwards onto the stack.
        int depth = 0, walk = code;
        // The code not yet in the table stands for the previous string followed by that string's
        // own first byte.
        if (code == next) {
            stack[depth++] = previousFirst;
            walk = previous;
        }
        // Walks prefixes back to a literal, stacking bytes last first, so popping emits them in
        // order.
        while (walk >= clear) {
            stack[depth++] = suffix[walk];
            walk = prefix[walk];
        }
        stack[depth++] = static_cast<uint8_t>(walk);
        const uint8_t first = static_cast<uint8_t>(walk);
        while (depth > 0 && !sink.Done()) sink.Put(stack[--depth]);

        // With all 4096 entries made, nothing more is added and the width stays 12 until a clear
        // code.
        if (next < kTableSize) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = first;
            ++next;
            // Width grows when next reaches a power of two; for example, with 9-bit codes, next
            // reaching 512 makes codes 10 bits.
            if (next == (1 << codeBits) && codeBits < kMaxCodeBits) ++codeBits;
        }
        previous = code;
        previousFirst = first;
    }
    // Whatever the image did not use is skipped up to the terminator.
    if (!dataEnded) {
        reader.Skip(blockLeft);
        reader.SkipSubBlocks();
    }
    return sound;
}

// Holds the last graphic control extension; nothing resets it, so its values apply to every later
// image until another replaces them.
struct GraphicControl {
    uint8_t disposal = 0;
    bool transparent = false;
    uint16_t delay = 0;
    uint8_t transparentIndex = 0;
};

enum class Result { Done, Corrupt, TooLarge, OutOfMemory };

Result ParseGif(GifReader& reader, DecodedImage& image) {
    const uint8_t s0 = reader.U8(), s1 = reader.U8(), s2 = reader.U8();
    // Only the signature is checked; the three version bytes are skipped.
    if (s0 != 'G' || s1 != 'I' || s2 != 'F') return Result::Corrupt;
    reader.Skip(3);
    const int32_t screenWidth = reader.U16(), screenHeight = reader.U16();
    const uint8_t packed = reader.U8();
    reader.U8();  // background index
    reader.U8();  // aspect
    std::array<uint8_t, 768> globalPalette{};
    if (packed & 0x80) reader.Palette(globalPalette, size_t{1} << ((packed & 7) + 1));
    // Too large is tested before zero, so a zero side alongside an oversized one reports as too
    // large.
    if (screenWidth > kMaxPictureSide || screenHeight > kMaxPictureSide) return Result::TooLarge;
    if (screenWidth == 0 || screenHeight == 0) return Result::Corrupt;

    GraphicControl control;
    // 1 unless an application extension's sub-block with id 1 sets it; each frame records the
    // value current when it was read.
    int32_t loopCount = 1;
    uint64_t frameBytes = 0;
    for (;;) {
        const uint8_t introducer = reader.U8();
        if (introducer == ';') break;
        if (introducer == '!') {
            const uint8_t label = reader.U8();
            if (label == 0xF9) {
                // Zeroed, so a short extension yields 0 for the fields it lacks; a size of 0 was
                // itself the terminator, so nothing is skipped.
                uint8_t block[255] = {};
                const uint8_t size = reader.U8();
                for (int i = 0; i < size; ++i) block[i] = reader.U8();
                control.disposal = (block[0] >> 2) & 7;
                control.transparent = block[0] & 1;
                control.delay = static_cast<uint16_t>(block[1] | block[2] << 8);
                control.transparentIndex = block[3];
                if (size) reader.SkipSubBlocks();
            } else if (label == 0xFF) {
                // Only the first 11 bytes are kept; the twelfth char stays 0.
                char identifier[12] = {};
                const uint8_t size = reader.U8();
                for (int i = 0; i < size; ++i) {
                    uint8_t c = reader.U8();
                    if (i < 11) identifier[i] = static_cast<char>(c);
                }
                bool looping = size == 11 && (std::memcmp(identifier, "NETSCAPE2.0", 11) == 0 ||
                                              std::memcmp(identifier, "ANIMEXTS1.0", 11) == 0);
                if (size && looping) {
                    const uint8_t dataSize = reader.U8();
                    if (dataSize >= 3) {
                        const uint8_t id = reader.U8();
                        const uint16_t count = reader.U16();
                        if (id == 1) loopCount = count;
                        reader.Skip(dataSize - 3);
                    } else {
                        reader.Skip(dataSize);
                    }
                    if (dataSize) reader.SkipSubBlocks();
                } else if (size) {
                    reader.SkipSubBlocks();
                }
            } else {
                reader.SkipSubBlocks();  // comment, plain text and any other extension: every sub-block
            }
            continue;
        }
        // Any other introducer is corrupt, including the 0 read past the end of a cut-off file.
        if (introducer != ',') return Result::Corrupt;

        if (image.gifFrames.size() >= kMaxGifFrames) return Result::Corrupt;
        const int32_t left = reader.U16(), top = reader.U16();
        const int32_t width = reader.U16(), height = reader.U16();
        const uint8_t imagePacked = reader.U8();
        GifFrame frame;
        frame.left = left;
        frame.top = top;
        // Clipped to the screen: screen width 100, left 90 and width 30 give 10; a frame starting
        // at or past the edge gets 0, but its data is still decoded.
        frame.width = left < screenWidth ? std::min(width, screenWidth - left) : 0;
        frame.height = top < screenHeight ? std::min(height, screenHeight - top) : 0;
        frame.disposal = control.disposal;
        frame.transparent = control.transparent;
        frame.delay = control.delay;
        frame.transparentIndex = control.transparentIndex;
        frame.loopCount = loopCount;
        if (imagePacked & 0x80)
            reader.Palette(frame.palette, size_t{1} << ((imagePacked & 7) + 1));
        else
            frame.palette = globalPalette;
        // frameBytes sums the clipped sizes of all frames.
        const uint64_t bytes = static_cast<uint64_t>(frame.width) * static_cast<uint64_t>(frame.height);
        frameBytes += bytes;
        if (frameBytes > kMaxFrameBytes) return Result::OutOfMemory;
        try {
            frame.indices.assign(bytes, 0);
        } catch (const std::bad_alloc&) {
            return Result::OutOfMemory;
        }
        const int minCodeSize = reader.U8();
        if (minCodeSize < 1 || minCodeSize > 8) return Result::Corrupt;
        RowSink sink(width, height, (imagePacked & 0x40) != 0, frame);
        if (!DecodeLzw(reader, minCodeSize, sink)) return Result::Corrupt;
        try {
            image.gifFrames.push_back(std::move(frame));
        } catch (const std::bad_alloc&) {
            return Result::OutOfMemory;
        }
    }
    if (image.gifFrames.empty()) return Result::Corrupt;

    try {
        image.pixels.assign(static_cast<size_t>(screenWidth) * static_cast<size_t>(screenHeight), 0);
    } catch (const std::bad_alloc&) {
        return Result::OutOfMemory;
    }
    image.width = screenWidth;
    image.height = screenHeight;
    // Taken from the last control extension in the file, not from frame 0's.
    image.hasAlpha = control.transparent;
    // Only frame 0 is drawn, over a buffer of 0s.
    ShowGifFrame(image.gifFrames[0], image.width, image.height, image.pixels);
    return Result::Done;
}

}  // namespace

int DecodeGif(Engine& engine, std::span<const uint8_t> bytes, const std::string& name, DecodedImage& image) {
    // The image is reset on entry and again on failure, so a failed decode leaves it empty.
    image = DecodedImage{};
    GifReader reader(bytes);
    Result result = ParseGif(reader, image);
    if (result == Result::Done) return 0;
    image = DecodedImage{};
    // Too large and out of memory report their own error, and 100215 follows for every failure.
    if (result == Result::TooLarge) ReportErrorAt(engine, 100091, ErrorLevel::Command, {name});
    if (result == Result::OutOfMemory) ReportErrorAt(engine, 104030, ErrorLevel::Ends, {name});
    ReportErrorAt(engine, 100215, ErrorLevel::Command, {name});
    return -1;
}

void ShowGifFrame(const GifFrame& frame, int32_t width, int32_t height, std::span<uint32_t> pixels) {
    std::array<uint32_t, 256> colours;
    // All 256 indices get a colour, so any index byte is a valid lookup.
    for (int i = 0; i < 256; ++i) {
        const uint8_t* c = &frame.palette[3 * i];
        bool clear = frame.transparent && i == frame.transparentIndex;
        colours[i] = BgraPixel(c[0], c[1], c[2], clear ? 0 : 255);
    }
    // Clipped to the buffer; a left past the width gives 0 columns and nothing is drawn.
    const int32_t columns = std::max(0, std::min(frame.width, width - frame.left));
    const int32_t rows = std::max(0, std::min(frame.height, height - frame.top));
    // Nothing is drawn when the indices are shorter than the rectangle or the buffer is smaller
    // than width × height.
    if (frame.indices.size() < static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) ||
        pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height) || columns == 0)
        return;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* source = frame.indices.data() + static_cast<size_t>(y) * frame.width;
        // Frame rows run top-down and the buffer runs bottom-up: with height 100 and top 0, frame
        // row 0 lands in buffer row 99.
        uint32_t* target = pixels.data() + static_cast<size_t>(height - 1 - (frame.top + y)) * width + frame.left;
        for (int32_t x = 0; x < columns; ++x) target[x] = colours[source[x]];
    }
}

}  // namespace kavrin
