// Development aids: opening the failing script line in the user's editor.
#pragma once

namespace kavrin {

struct Engine;

// Starts the user's editor on the script and line of the last located error; true when it started.
bool OpenInEditor(Engine& engine);

}  // namespace kavrin
