// Source errors of one compilation, gathered so that a run reports every error it finds, not only the first.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace kavrin::kscom {

// Thrown once more errors were found than are worth reading; the compilation stops there.
struct TooManyErrors {};

class Diagnostics {
public:
    static constexpr size_t kLimit = 100;

    // Records "file:line: message" for the source file at `order` (its script number). Throws TooManyErrors
    // for the first error beyond the limit.
    void Add(size_t order, const std::string& file, int line, const std::string& message);
    bool Empty() const { return errors_.empty(); }
    size_t Count() const { return errors_.size(); }
    bool Overflowed() const { return overflowed_; }

    // Every error in file order, then by line (errors of one line in the order found), one per line, then a
    // closing line when the limit cut the list short.
    void Print(std::ostream& out) const;

private:
    struct Entry {
        size_t order = 0;
        std::string file;
        int line = 0;
        std::string message;
    };
    std::vector<Entry> errors_;
    bool overflowed_ = false;
};

}  // namespace kavrin::kscom
