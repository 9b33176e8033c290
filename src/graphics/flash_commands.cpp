/*
 * Serves the Flash window commands and the per-frame and shut-down hooks, all over the one
 * FlashWindow record held in the engine. HandleFlashOpen updates the placement from the script's
 * arguments and records a new file name once that file is found on disk. When the open flag is 1,
 * it replaces any open window with a black overlay and then tries HostMovie. HostMovie reads the
 * file, takes the frame count from the SWF header and expands the body for a memory-based video
 * decoder, whose playback draws into that same overlay. AdvanceFlashWindow moves playback on each
 * frame, and HandleFlashClose and ReleaseFlashWindow both tear down through CloseWindow.
 */
#include "graphics/flash_commands.h"

#include <cstdio>
#include <vector>

#include "core/engine.h"
#include "formats/dbcs.h"
#include "formats/swf_header.h"
#include "graphics/layer_operators.h"
#include "resource/file_access.h"
#include "script/arguments.h"

namespace kavrin {

namespace {

// Argument slots: 0 file, 1 open flag, 2 to 5 x, y, width, height, 6 tag, 8 the variable
// HandleFlashGet stores into; in HandleFlashGet, slots 0 to 7 instead select which value is read.
constexpr int kFile = 0, kOpen = 1, kX = 2, kTag = 6, kVar = 8;
// A movie larger than this is not read (the window stays black).
constexpr size_t kMovieLimit = 256u << 20;

// The stored origin and the corner origin plus size; for example x 10 and width 100 give 10 and
// 110.
platform::Rect Placement(const FlashWindow& flash) {
    return {flash.x, flash.y, flash.x + flash.width, flash.y + flash.height};
}

// Finds the size by seeking to the end; fails on a missing file, a failed seek or tell, a size
// above kMovieLimit, or a short read.
bool ReadMovie(const std::string& path, std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && static_cast<unsigned long>(size) <= kMovieLimit && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    return ok;
}

// Removes the overlay only when one was set, so calling this with no window open only clears the
// control.
void CloseWindow(Engine& engine) {
    FlashWindow& flash = engine.flash;
    flash.control.reset();
    if (flash.windowShown) engine.platform->RemoveOverlay(0, platform::kFlashOverlay);
    flash.windowShown = false;
}

// The control's part: the frame count from the header, and the embedded video when the decoder plays it.
void HostMovie(Engine& engine) {
    FlashWindow& flash = engine.flash;
    // Cleared first, so any failed step below leaves 0 frames, no control and the window black.
    flash.totalFrames = 0;
    std::vector<uint8_t> file;
    if (!ReadMovie(DiskPath(engine, flash.fileName), file)) return;
    formats::SwfHeader header;
    if (formats::ReadSwfHeader(file, header) != formats::SwfError::None) return;
    flash.totalFrames = header.frameCount;
    std::vector<uint8_t> plain;
    if (formats::ExpandSwf(file, plain, kMovieLimit) != formats::SwfError::None) return;
    file.clear();
    MovieError error = MovieError::None;
    MovieOptions options;
    options.threads = kVideoDecoderThreads;
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::OpenMemory(std::move(plain), error, options);
    if (!decoder) return;
    // Playback draws into window 0's Flash overlay, the same overlay the black picture was set on.
    flash.control = std::make_unique<VideoPlayback>(WindowVideoOutput(*engine.platform, 0, platform::kFlashOverlay),
                                                    std::move(decoder));
    flash.control->SetArea(Placement(flash));
    flash.control->Play();
}

}  // namespace

int HandleFlashOpen(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    FlashWindow& flash = engine.flash;
    // Pointers let index i map to argument slot kX + i and combine with the current value through
    // PlainOperator.
    int32_t* const placement[] = {&flash.x, &flash.y, &flash.width, &flash.height};
    for (int i = 0; i < 4; ++i)
        if (ArgGiven(engine, kX + i))
            *placement[i] =
                static_cast<int32_t>(PlainOperator(*placement[i], ArgOperator(engine, kX + i), ArgInteger(engine, kX + i)));
    if (ArgGiven(engine, kFile)) {
        const std::string name = dbcs::NormalisePath(ArgText(engine, kFile));
        // With a new file, any placement value not given takes the whole client of window 0 rather
        // than its earlier value.
        const int32_t whole[] = {0, 0, engine.windows[0].width, engine.windows[0].height};
        for (int i = 0; i < 4; ++i)
            if (!ArgGiven(engine, kX + i)) *placement[i] = whole[i];
        FileInfo info;
        // A missing file reports 104060 and fails, but the placement changes above are already
        // stored.
        if (LocateDiskFile(engine, info, name, false) != 1) {
            ReportErrorAt(engine, 104060, ErrorLevel::Command, {name});
            return -1;
        }
        flash.fileName = name;
        flash.active = false;
    }
    // Without an open flag of 1, the command only updates placement and name.
    if (!ArgGiven(engine, kOpen) || ArgInteger(engine, kOpen) != 1) return 0;

    // A second movie takes the place of the first: there is one window.
    CloseWindow(engine);
    // The window is black until a picture of the movie covers it.
    platform::Overlay black;
    black.area = Placement(flash);
    engine.platform->SetOverlay(0, platform::kFlashOverlay, black);
    flash.windowShown = true;
    HostMovie(engine);
    flash.active = true;
    flash.tag = ArgGiven(engine, kTag) ? ArgInteger(engine, kTag) : 0;
    return 0;
}

int HandleFlashClose(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    CloseWindow(engine);
    FlashWindow& flash = engine.flash;
    flash.fileName.clear();
    flash.active = false;
    flash.tag = 0;
    flash.totalFrames = 0;
    return 0;
}

// The first selector slot given picks the value; with no variable given nothing is stored. Frame,
// tag and frame count read 0 while no window is active.
int HandleFlashGet(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    const FlashWindow& flash = engine.flash;
    const bool active = flash.active;
    const int64_t values[] = {
        flash.control && flash.control->Running() ? 1 : 0,
        flash.x,
        flash.y,
        flash.width,
        flash.height,
        active && flash.control ? flash.control->FrameIndex() : 0,
        active ? flash.tag : 0,
        active ? flash.totalFrames : 0,
    };
    for (int slot = 0; slot < 8; ++slot) {
        if (!ArgGiven(engine, slot)) continue;
        if (!ArgGiven(engine, kVar)) return 0;
        return StoreCommandNumber(engine, ArgReference(engine, kVar), values[slot]) == 0 ? 0 : -1;
    }
    return 0;
}

void AdvanceFlashWindow(Engine& engine) {
    if (engine.flash.control) engine.flash.control->Advance();
}

// Unlike HandleFlashClose, this keeps the file name, tag and frame count.
void ReleaseFlashWindow(Engine& engine) {
    CloseWindow(engine);
    engine.flash.active = false;
}

}  // namespace kavrin
