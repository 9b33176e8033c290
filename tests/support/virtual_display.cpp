#include "support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/test_engine.h"


// Tests that open SDL's X11 video in the test program itself meet the system libraries' own leaks and races
// there (the session bus, Xlib, Mesa): the same suppressions by name as for the programs they start, also when
// the test program runs without the settings of `make test-asan` or `make test-tsan`.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_options() {
    return "suppressions=" KAVRIN_SOURCE_DIR "/tests/lsan_suppressions.txt:print_suppressions=0";
}
#endif
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() {
    return "suppressions=" KAVRIN_SOURCE_DIR "/tests/tsan_suppressions.txt";
}
#endif

namespace kavrin::test {

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string CaptureOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::string VirtualDisplay::MissingTool() {
    for (const char* tool : {"Xvfb", "import", "xwininfo"})
        if (!OnPath(tool)) return tool;
    return {};
}

void VirtualDisplay::UseForSdl() const {
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
}

bool VirtualDisplay::Start() {
    // Two servers that start at the same moment can both pick the same free number, and one of them then
    // listens on half its sockets only ("server already running"). Starts are taken one at a time, across
    // every test program on the machine, until the server is ready.
    const std::string lockPath = (std::filesystem::temp_directory_path() / "kavrin-xvfb-start.lock").string();
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    const bool started = Launch();
    if (lock >= 0) ::close(lock);
    return started;
}

bool VirtualDisplay::Launch() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        // No reset when the last client leaves: a test's probe (xwininfo while it waits for a window) is often
        // the only client, and a program connecting while the server resets had its connection reset with it.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "640x480x24", "-nolisten",
                 "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c;
    // The number and a newline, within ten seconds.
    while (::poll(&ready, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (pid_ < 0 || number.empty()) {
        Stop();
        return false;
    }
    display_ = ":" + number;
    return true;
}

void VirtualDisplay::Stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::vector<uint8_t> VirtualDisplay::GrabWindow(const std::string& title, int width, int height) const {
    const std::string env = "DISPLAY=" + display_ + " ";
    const std::string info = CaptureOutput(env + "xwininfo -name '" + title + "' 2>&1");
    auto field = [&](const char* name) {
        size_t at = info.find(name);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::string(name).size());
    };
    // An unmapped window has no place on the screen to grab from.
    if (info.find("IsViewable") == std::string::npos) return {};
    const int x = field("Absolute upper-left X:"), y = field("Absolute upper-left Y:");
    if (x < 0 || y < 0) return {};
    const std::string file = MakeTempDir("grab") + "/grab.rgb";
    CaptureOutput(env + "import -window root -crop " + std::to_string(width) + "x" + std::to_string(height) + "+" +
                  std::to_string(x) + "+" + std::to_string(y) + " +repage -depth 8 rgb:" + file + " 2>&1");
    const std::string bytes = ReadFile(file);
    if (bytes.size() != static_cast<size_t>(width) * height * 3) return {};
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace kavrin::test
