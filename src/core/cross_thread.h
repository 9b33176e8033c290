// A value that the main thread and the frame thread both use: the window's events are handled on the main thread
// while scripts run on the frame thread. Each such value is a flag or a sample of its own that no other field
// must be seen together with, so relaxed atomic access is all it needs. Copies copy the value, so a record that
// holds some stays copyable.
#pragma once

#include <atomic>

namespace kavrin {

template <typename T>
class CrossThread {
public:
    constexpr CrossThread() noexcept : value_(T{}) {}
    constexpr explicit CrossThread(T value) noexcept : value_(value) {}
    CrossThread(const CrossThread& other) noexcept : value_(other.Load()) {}
    CrossThread& operator=(const CrossThread& other) noexcept {
        Store(other.Load());
        return *this;
    }
    CrossThread& operator=(T value) noexcept {
        Store(value);
        return *this;
    }
    operator T() const noexcept { return Load(); }
    // Takes the value and leaves `value` in its place in one step, so that nothing written in between is lost.
    T Exchange(T value) noexcept { return value_.exchange(value, std::memory_order_relaxed); }

private:
    T Load() const noexcept { return value_.load(std::memory_order_relaxed); }
    void Store(T value) noexcept { value_.store(value, std::memory_order_relaxed); }

    std::atomic<T> value_;
};

}  // namespace kavrin
