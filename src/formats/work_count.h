// Steps of work counted by the readers of untrusted files: each counts its innermost steps (a comparison, a
// probe, a byte copied where copies could pile up), so that a test can feed a large input and see the work grow
// with the input and not faster, as it would with a scan of everything read so far inside the loop over the
// input. A count is an add to the counting thread's own counter; only tests read them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavrin {

enum class Work : uint8_t {
    PackIndex,     // pack directories indexed, duplicate names checked
    RegistryFile,  // value names of a registry file matched
    LabelTable,    // label look-ups by name
    Kinds,
};

inline thread_local uint64_t workCounts[static_cast<size_t>(Work::Kinds)] = {};

inline void CountWork(Work kind, uint64_t steps = 1) { workCounts[static_cast<size_t>(kind)] += steps; }
inline uint64_t WorkCounted(Work kind) { return workCounts[static_cast<size_t>(kind)]; }

}  // namespace kavrin
