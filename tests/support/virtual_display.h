// Test support: a private X server (Xvfb) and grabs of what it shows, for tests of real windows.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kavrin::test {

// True when `program` can be found on PATH.
bool OnPath(const std::string& program);
// What a shell command writes to standard output.
std::string CaptureOutput(const std::string& command);

// A private X server for one test. Xvfb picks a free display itself and reports its number once it accepts
// connections (-displayfd): tests that run at the same time never end up on one server, as they could when
// each probed for a free number and took a socket that a parallel test's server had just made for its own.
class VirtualDisplay {
public:
    // The tools the X tests need; empty when all are installed, else the first one missing.
    static std::string MissingTool();
    bool Start();
    void Stop();
    ~VirtualDisplay() { Stop(); }
    const std::string& Name() const { return display_; }
    // Points this process's environment (and so the programs it starts) at the server, with SDL's X11 video
    // and its software renderer (a virtual server has no graphics card).
    void UseForSdl() const;

    // The client area (width × height from its top-left corner) of the window titled `title`, as RGB bytes
    // top-down; empty when no such window is shown (yet).
    std::vector<uint8_t> GrabWindow(const std::string& title, int width, int height) const;

private:
    bool Launch();

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace kavrin::test
