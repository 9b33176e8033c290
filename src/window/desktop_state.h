// What the engine keeps of its presence on the desktop beside the windows: dropped files, the drag map,
// full screen and the reported DirectX version.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kavrin {

struct EngineNode;

// A drop keeps at most this many names.
inline constexpr size_t kDroppedFileLimit = 65536;
// Longest dropped name kept, in bytes of the title's code page.
inline constexpr size_t kDroppedNameLimit = 260;

struct DesktopState {
    // The last drop; the window events write it while scripts read it (with a frame thread, another thread).
    mutable std::mutex droppedMutex;
    std::vector<std::string> droppedFiles;  // code-page texts
    int32_t droppedCount = 0;               // system variable 15: scripts may write it

    // Left clicks on pixels of this image layer that are not black drag the window by its caption.
    EngineNode* dragMap = nullptr;
    bool dragMapEnabled = false;
    // The last left click, noted by the window events and tested against the drag map by the next sampling,
    // which runs where the layers are used.
    std::mutex clickMutex;
    int32_t clickWindow = -1;  // -1: none pending
    int32_t clickX = 0, clickY = 0;

    // System variable 3. Everything a DirectX 9 title asks of its graphics and sound is there: 9.
    int32_t directXVersion = 9;
};

}  // namespace kavrin
