// Allocations whose failure the engine reports (100010) rather than letting std::bad_alloc escape a command or
// a thread: the caller runs the allocating work through TryAllocate and reports when it answers false.
#pragma once

#include <new>

#include "core/engine.h"

namespace kavrin {

// Runs `work`; false when it ran out of memory (or the engine's allocation seam refused it first). Work that
// fails must leave what it touched as it was, or at least valid.
template <typename Work>
bool TryAllocate(Engine& engine, Work&& work) noexcept {
    try {
        if (engine.refuseAllocation && engine.refuseAllocation()) throw std::bad_alloc();
        work();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace kavrin
