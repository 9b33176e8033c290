// The session's requests to end the program (SIGTERM, SIGINT, SIGHUP), taken on a thread of their own. The run
// ends as on the window's close; while a box waits for the player it cannot, so the program ends at once then,
// once no save is half written.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace kavrin::platform {

class SessionSignals {
public:
    SessionSignals() = default;
    ~SessionSignals() { Stop(); }
    SessionSignals(const SessionSignals&) = delete;
    SessionSignals& operator=(const SessionSignals&) = delete;

    // Blocks the signals in the calling thread, and so in every thread started after it, and watches for them.
    // `askToEnd` runs on the watching thread for the first signal that finds no box open.
    bool Start(std::function<void()> askToEnd);
    // Ends the watching and unblocks the signals in the calling thread.
    void Stop();

    // Around every box that waits for the player. A signal while one is open, or one that came before it
    // opened, ends the program at once.
    void BoxOpened();
    void BoxClosed() { boxes_.fetch_sub(1); }

private:
    void Watch();

    std::function<void()> askToEnd_;
    std::thread watcher_;
    int signalFd_ = -1;
    int stopFd_ = -1;
    std::atomic<int> boxes_{0};
    std::atomic<int> ending_{0};  // the signal that asked the run to end, 0 while none did
};

// Ends the program by signal `number`, as if nobody had caught it, after any save being written is complete.
[[noreturn]] void EndBySignal(int number);

}  // namespace kavrin::platform
