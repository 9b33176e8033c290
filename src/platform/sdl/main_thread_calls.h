// Work that must run on one thread, asked for from any thread. SDL's windows, renderers and message boxes
// belong to the thread that started its video system (the main thread); the frame thread's calls are handed
// over and waited for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>

namespace kavrin::platform {

class MainThreadCalls {
public:
    // The thread that makes this object is the main thread.
    MainThreadCalls() : mainThread_(std::this_thread::get_id()) {}

    bool OnMainThread() const { return std::this_thread::get_id() == mainThread_; }

    // Runs `work` on the main thread and returns its result: at once on the main thread, else once the main
    // thread takes it up (RunPending, Pause), the caller waiting meanwhile.
    template <typename Work>
    auto Run(Work work) const -> decltype(work()) {
        using Result = decltype(work());
        if (OnMainThread()) return work();
        if constexpr (std::is_void_v<Result>) {
            Hand([&] { work(); });
        } else {
            Result result{};
            Hand([&] { result = work(); });
            return result;
        }
    }

    // Main thread: runs the work other threads handed over.
    void RunPending() const {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!calls_.empty()) {
            Call* call = calls_.front();
            calls_.pop_front();
            lock.unlock();
            (*call->work)();
            lock.lock();
            call->done = true;
            signal_.notify_all();
        }
    }

    // Any thread: wakes a main thread that pauses, which then calls its `woken` (a picture waits to be drawn).
    void Wake() const {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
        signal_.notify_all();
    }

    // Main thread: a pause of `milliseconds` during which handed-over work runs as it comes, and `woken` runs
    // after each Wake.
    template <typename Woken>
    void Pause(uint32_t milliseconds, Woken woken) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            RunPending();
            bool wake = false;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                signal_.wait_until(lock, end, [&] { return !calls_.empty() || woken_; });
                wake = woken_;
                woken_ = false;
            }
            if (wake) woken();
            if (std::chrono::steady_clock::now() >= end) break;
        }
        RunPending();
    }

private:
    struct Call {
        const std::function<void()>* work;
        bool done = false;  // under mutex_
    };

    void Hand(const std::function<void()>& work) const {
        Call call{&work};
        std::unique_lock<std::mutex> lock(mutex_);
        calls_.push_back(&call);
        signal_.notify_all();
        signal_.wait(lock, [&] { return call.done; });
    }

    std::thread::id mainThread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable signal_;
    mutable std::deque<Call*> calls_;
    mutable bool woken_ = false;
};

}  // namespace kavrin::platform
