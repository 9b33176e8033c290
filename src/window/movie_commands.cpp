#include "window/movie_commands.h"

#include "core/engine.h"
#include "script/arguments.h"

namespace kavrin {

int HandleMovieStop(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    VideoPlayer& video = engine.video;
    if (video.playerKind != 0) video.fileName.clear();
    video.playing = false;
    video.volume = 256;
    return 0;
}

int HandleMovieState(Engine& engine) {
    if (FetchArguments(engine) != 0) return -1;
    const VideoPlayer& video = engine.video;
    const int64_t values[] = {video.playing ? 1 : 0, video.x, video.y, video.width, video.height, video.volume};
    for (int id = 0; id < 6; ++id)
        if (ArgGiven(engine, id)) {
            if (!ArgGiven(engine, 6)) return 0;
            return StoreCommandNumber(engine, ArgReference(engine, 6), values[id]);
        }
    return 0;
}

}  // namespace kavrin
