/*
 * Script side of video. One VideoPlayer record holds the rectangle, volume, player kind and two
 * players: the default player, used when the kind is not 0, is opened only when play is asked,
 * while the simple player for kind 0 is opened as soon as its file is given. MOVIE applies its
 * arguments in a fixed order so one call can place, open and start a video. The frame loop
 * advances the players and collects their ends. NoteAreas copies each player's screen area under a
 * mutex, so hit tests read those copies instead of the players.
 */
#include "window/movie_commands.h"

#include "core/engine.h"
#include "formats/dbcs.h"
#include "resource/file_access.h"
#include "script/arguments.h"
#include "script/variable_commands.h"
#include "sound/sound_stream.h"

namespace kavrin {

namespace {

// Ids kX..kX+3 (2 to 5) are x, y, width and height.
constexpr int kFile = 0, kPlay = 1, kX = 2, kVolume = 6, kPlayer = 7;

// Position and size become edges: x 10 with width 320 gives left 10, right 330.
platform::Rect Rectangle(const VideoPlayer& video) {
    return {video.x, video.y, video.x + video.width, video.y + video.height};
}

// A missing player gives an empty rectangle, which VideoWindowAt never matches.
void NoteAreas(VideoPlayer& video) {
    std::lock_guard<std::mutex> lock(video.areasMutex);
    video.graphArea = video.graph ? video.graph->Area() : platform::Rect{};
    video.simpleArea = video.simpleWindow ? video.simpleWindow->Area() : platform::Rect{};
}

// A player for a disk file; null when it cannot be decoded.
std::unique_ptr<VideoPlayback> OpenPlayback(Engine& engine, const std::string& name, int slot) {
    MovieError error = MovieError::None;
    MovieOptions options;
    options.threads = kVideoDecoderThreads;
    // The decoder's error value is not examined; any failure just gives a null player.
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::OpenFile(DiskPath(engine, name), error, options);
    if (!decoder) return nullptr;
    // The picture goes to window 0 in the overlay slot given, one slot for each player kind.
    return std::make_unique<VideoPlayback>(WindowVideoOutput(*engine.platform, 0, slot), std::move(decoder));
}

int32_t Hundredths(const VideoPlayer& video) { return VolumeHundredths(video.volume, true); }

void ReleaseGraph(VideoPlayer& video) {
    video.graph.reset();
    NoteAreas(video);
}

void CloseSimpleWindow(VideoPlayer& video) {
    video.simpleWindow.reset();
    NoteAreas(video);
}

// The default player's play: built afresh for the remembered file, placed, and started from its beginning.
int BuildGraph(Engine& engine) {
    VideoPlayer& video = engine.video;
    if (video.fileName.empty()) {
        ReportErrorAt(engine, 101510, ErrorLevel::GoesOn);
        return -1;
    }
    // Destroying the old player hides its overlay before the new one opens.
    ReleaseGraph(video);
    video.graph = OpenPlayback(engine, video.fileName, platform::kVideoOverlay);
    if (!video.graph) {
        ReportErrorAt(engine, 101520, ErrorLevel::GoesOn);
        // This returns -3, unlike the -1 elsewhere, and HandleMovie passes it on as its result.
        return -3;
    }
    video.graph->SetArea(Rectangle(video));
    video.graph->SetVolume(Hundredths(video));
    video.graph->Play();
    NoteAreas(video);
    return 0;
}

// The simple player's play: at the rectangle, on from where it stopped; after its end, from the start again.
int PlaySimpleWindow(Engine& engine) {
    VideoPlayer& video = engine.video;
    if (!video.simpleWindow) return -1;
    // An ended player is replaced by a new one opened from the remembered file. If that fails, the
    // ended one stays and the call returns -1 without a report.
    if (video.simpleWindow->Ended()) {
        std::unique_ptr<VideoPlayback> again = OpenPlayback(engine, video.simpleFile, platform::kSimpleVideoOverlay);
        if (!again) return -1;
        video.simpleWindow = std::move(again);
    }
    video.simpleWindow->SetArea(Rectangle(video));
    // A stopped player resumes from its held position.
    video.simpleWindow->Play();
    video.simpleWindow->SetVolume(Hundredths(video));
    NoteAreas(video);
    return 0;
}

}  // namespace

int HandleMovie(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    VideoPlayer& video = engine.video;
    // 1. The rectangle, each value with its operator, and the player kind.
    int32_t* const rectangle[] = {&video.x, &video.y, &video.width, &video.height};
    for (int i = 0; i < 4; ++i) {
        if (!ArgGiven(engine, kX + i)) continue;
        // Each value is combined with its current value through the given operator: x at 10 with
        // += 5 becomes 15. The result is narrowed to 32 bits.
        int64_t value = *rectangle[i];
        ApplyIntegerAssignOp(ArgOperator(engine, kX + i), value, ArgInteger(engine, kX + i));
        *rectangle[i] = static_cast<int32_t>(value);
    }
    if (ArgGiven(engine, kPlayer)) video.playerKind = static_cast<int32_t>(ArgInteger(engine, kPlayer));

    // 2. The file: only a disk file plays; a new file takes the whole client area where this command placed
    // nothing.
    if (ArgGiven(engine, kFile)) {
        const std::string name = dbcs::NormalisePath(ArgText(engine, kFile));
        // For example, if only x is given, y becomes 0 and width and height take the main window's
        // client size.
        const int32_t fallback[] = {0, 0, engine.windows[0].width, engine.windows[0].height};
        for (int i = 0; i < 4; ++i)
            if (!ArgGiven(engine, kX + i)) *rectangle[i] = fallback[i];
        FileInfo info;
        // Only a result of 1 counts as found.
        if (LocateDiskFile(engine, info, name, false) != 1) {
            ReportErrorAt(engine, 104060, ErrorLevel::Command, {name});
            return -1;
        }
        // Any kind but 0 only remembers the name until play is asked. Kind 0 opens at once, and
        // its first picture shows at the rectangle.
        if (video.playerKind != 0) {
            video.fileName = name;
        } else {
            CloseSimpleWindow(video);
            video.simpleWindow = OpenPlayback(engine, name, platform::kSimpleVideoOverlay);
            if (!video.simpleWindow) {
                ReportErrorAt(engine, 101530, ErrorLevel::GoesOn);
                return -1;
            }
            video.simpleFile = name;
            video.simpleWindow->SetArea(Rectangle(video));
            video.simpleWindow->SetVolume(Hundredths(video));
            NoteAreas(video);
        }
        // A new file never counts as playing until play 1 is given.
        video.playing = false;
    }

    // 3. The volume, for whichever player the kind names.
    if (ArgGiven(engine, kVolume)) {
        video.volume = static_cast<int32_t>(ArgInteger(engine, kVolume));
        // Kind 1 picks the default player and any other kind the simple one, which here differs
        // from the != 0 test above.
        VideoPlayback* player = video.playerKind == 1 ? video.graph.get() : video.simpleWindow.get();
        if (player) player->SetVolume(Hundredths(video));
    }

    // 4. and 5. Play or stop.
    if (ArgGiven(engine, kPlay)) {
        const int64_t play = ArgInteger(engine, kPlay);
        // 1 plays, 0 stops, and other values do nothing. A failed play leaves playing unchanged
        // and returns the error.
        if (play == 1) {
            const int result = video.playerKind == 1 ? BuildGraph(engine) : PlaySimpleWindow(engine);
            if (result != 0) return result;
            video.playing = true;
        } else if (play == 0) {
            // Stop only pauses; the player stays until MOVIESTOP, or until its end for the default
            // player.
            VideoPlayback* player = video.playerKind == 1 ? video.graph.get() : video.simpleWindow.get();
            if (player) player->Stop();
            video.playing = false;
        }
    }
    return 0;
}

int HandleMovieStop(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    VideoPlayer& video = engine.video;
    // Only the player named by the current kind is released. Kind 0 keeps simpleFile.
    if (video.playerKind != 0) {
        ReleaseGraph(video);
        video.fileName.clear();
    } else {
        CloseSimpleWindow(video);
    }
    video.playing = false;
    video.volume = 256;
    return 0;
}

int HandleMovieState(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    const VideoPlayer& video = engine.video;
    // The values are in id order 0..5. The first given id picks one, and it is stored only when
    // the output reference, id 6, is given as well.
    const int64_t values[] = {video.playing ? 1 : 0, video.x, video.y, video.width, video.height, video.volume};
    for (int id = 0; id < 6; ++id)
        if (ArgGiven(engine, id)) {
            if (!ArgGiven(engine, 6)) return 0;
            return StoreCommandNumber(engine, ArgReference(engine, 6), values[id]);
        }
    return 0;
}

void ServeVideoPlayers(Engine& engine) {
    VideoPlayer& video = engine.video;
    // The end of the default player's video releases it; the simple player's window stays with its last picture.
    if (video.graph && video.graph->TakeEnd()) {
        ReleaseGraph(video);
        video.playing = false;
    }
    if (video.simpleWindow && video.simpleWindow->TakeEnd()) video.playing = false;
}

void AdvanceVideoPlayers(Engine& engine) {
    if (engine.video.graph) engine.video.graph->Advance();
    if (engine.video.simpleWindow) engine.video.simpleWindow->Advance();
}

bool VideoCoversMainWindow(const Engine& engine) {
    const VideoPlayer& video = engine.video;
    // Kind 0 covers the window while its player exists, even when stopped or ended. Other kinds
    // cover it only while playing.
    if (video.playerKind == 0) return video.simpleWindow != nullptr;
    return video.playing && video.graph != nullptr;
}

bool VideoAllowsFullScreen(const Engine& engine) { return engine.video.playerKind == 1 && !engine.video.playing; }

bool VideoWindowAt(const Engine& engine, int x, int y) {
    const VideoPlayer& video = engine.video;
    std::lock_guard<std::mutex> lock(video.areasMutex);
    // Right and bottom edges are outside: a 0,0,320,240 area holds x 319 but not x 320.
    for (const platform::Rect& area : {video.graphArea, video.simpleArea})
        if (x >= area.left && x < area.right && y >= area.top && y < area.bottom) return true;
    return false;
}

void ReleaseVideoPlayers(Engine& engine) {
    ReleaseGraph(engine.video);
    CloseSimpleWindow(engine.video);
    engine.video.playing = false;
}

}  // namespace kavrin
