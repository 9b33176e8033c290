// Fuzz target: an Ogg Vorbis file as the sound engine gets it, opened through vorbisfile over memory and
// decoded for one half-buffer from its start (the stream opened, positioned, read and closed again).
#include <cstddef>
#include <cstdint>

#include "fuzz_target.h"
#include "platform/headless/headless_audio.h"
#include "sound/sound_stream.h"

KAVRIN_FUZZ_TARGET(ogg) {
    static kavrin::platform::HeadlessAudio device;
    kavrin::SoundChannel channel;
    channel.format = kavrin::kSoundOgg;
    channel.fileImage.assign(data, data + size);
    if (kavrin::OpenChannelImage(&device, channel) != 0) return 0;
    channel.remainingPlays = 1;
    if (kavrin::PositionChannel(channel, 0) == 0) kavrin::FillHalf(channel);
    return 0;
}
