#include "diagnostics.h"

#include <algorithm>

namespace kavrin::kscom {

void Diagnostics::Add(size_t order, const std::string& file, int line, const std::string& message) {
    if (errors_.size() >= kLimit) {
        overflowed_ = true;
        throw TooManyErrors{};
    }
    errors_.push_back({order, file, line, message});
}

void Diagnostics::Print(std::ostream& out) const {
    // The declarations of every file are read before any statement is compiled, so errors arrive out of
    // order; a reader wants them by place.
    std::vector<Entry> sorted = errors_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        return a.order != b.order ? a.order < b.order : a.line < b.line;
    });
    for (const Entry& e : sorted) out << e.file << ":" << e.line << ": " << e.message << "\n";
    if (overflowed_) out << "kscom: too many errors; stopped after " << kLimit << "\n";
}

}  // namespace kavrin::kscom
