// SDL's audio device for the SDL backend.
#pragma once

#include <memory>

#include "platform/audio.h"

namespace kavrin::platform {

// Opens SDL's default audio device; null when there is none (the engine then plays without sound).
std::unique_ptr<AudioDevice> OpenSdlAudio();

}  // namespace kavrin::platform
