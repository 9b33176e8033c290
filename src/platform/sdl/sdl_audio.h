// SDL's audio device for the SDL backend.
#pragma once

#include <memory>

#include "platform/audio.h"

namespace kavrin::platform {

// Opens SDL's default audio device; null when there is none (the engine then plays without sound).
std::unique_ptr<AudioDevice> OpenSdlAudio();
// Gives a device OpenSdlAudio made back to the system; its buffers stay valid, unheard.
void CloseSdlAudio(AudioDevice& device);

}  // namespace kavrin::platform
