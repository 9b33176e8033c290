// The engine's error messages that kscom writes into kse.kbn (code page 932).
#pragma once

#include <vector>

#include "formats/script_formats.h"

namespace kavrin::kscom {

std::vector<formats::ErrorMessageEntry> EngineErrorMessages();

}  // namespace kavrin::kscom
