/*
 * Turns the session's end signals into calls on a watching thread, by way of a signalfd. Start
 * blocks the set so the signals queue on that descriptor and not on a handler, then runs Watch.
 * Watch polls the signalfd alongside an eventfd that Stop writes to wake and join it. `ending_`
 * and `boxes_` are shared with BoxOpened: whichever side comes second sees the other and ends the
 * program through EndBySignal.
 */
#include "platform/session_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "platform/durable_file.h"

namespace kavrin::platform {

namespace {

sigset_t SessionSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

// The lock is never released, so no durable write starts afterwards. The default action is
// restored and the signal unblocked before raise, so the process dies as if the signal were
// uncaught; _exit is reached only if raise returns.
void EndBySignal(int number) {
    // A save being replaced is finished first; none begins after this.
    DurableWriteLock().lock();
    ::signal(number, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, number);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(number);
    ::_exit(128 + number);
}

bool SessionSignals::Start(std::function<void()> askToEnd) {
    // A second Start keeps the first callback and reports success.
    if (watcher_.joinable()) return true;
    askToEnd_ = std::move(askToEnd);
    const sigset_t set = SessionSet();
    // The set must be blocked before the signalfd exists, or a signal arriving in between would
    // take its default action.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || stopFd_ < 0) {
        Stop();
        return false;
    }
    watcher_ = std::thread(&SessionSignals::Watch, this);
    return true;
}

void SessionSignals::Stop() {
    if (watcher_.joinable()) {
        const uint64_t one = 1;
        // Retried on EINTR so the watcher is always woken before join.
        while (write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        watcher_.join();
    }
    if (signalFd_ >= 0) close(signalFd_);
    if (stopFd_ >= 0) close(stopFd_);
    if (signalFd_ >= 0 || stopFd_ >= 0) {
        const sigset_t set = SessionSet();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
    signalFd_ = stopFd_ = -1;
}

void SessionSignals::BoxOpened() {
    boxes_.fetch_add(1);
    // Either this sees the signal or the watcher sees the box.
    if (const int number = ending_.load(); number != 0) EndBySignal(number);
}

void SessionSignals::Watch() {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A stop request wins over a signal pending in the same poll.
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        signalfd_siginfo info{};
        if (read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        const int number = static_cast<int>(info.ssi_signo);
        // A second request, or one while a box waits for an answer that will not come: end now.
        if (ending_.exchange(number) != 0 || boxes_.load() > 0) EndBySignal(number);
        if (askToEnd_) askToEnd_();
    }
}

}  // namespace kavrin::platform
