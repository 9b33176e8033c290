/*
 * Combines a layer's current numeric value with a script-given one under an operator code, in
 * three forms: saturating and clamped to 0..limit, wrapping like script integers, and wrapping
 * with a floor of 1 for order keys.
 */
#include "graphics/layer_operators.h"

#include <algorithm>
#include <limits>

namespace kavrin {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Doing the arithmetic on unsigned values and converting back gives two's-complement wrapping
// without signed overflow.
int64_t Wrap(uint64_t v) { return static_cast<int64_t>(v); }

// a / b for b != 0 without the one overflowing case.
int64_t Quotient(int64_t a, int64_t b) { return b == -1 ? Wrap(0 - static_cast<uint64_t>(a)) : a / b; }

// Sums and products that cannot wrap, for the operators whose results are limited anyway.
int64_t SaturatedAdd(int64_t a, int64_t b) {
    int64_t r;
    // On overflow the sign of b gives the direction: kMax + 1 stays kMax, and kMin + -1 stays
    // kMin.
    return __builtin_add_overflow(a, b, &r) ? (b > 0 ? kMax : kMin) : r;
}
int64_t SaturatedSub(int64_t a, int64_t b) {
    int64_t r;
    return __builtin_sub_overflow(a, b, &r) ? (b < 0 ? kMax : kMin) : r;
}
int64_t SaturatedMul(int64_t a, int64_t b) {
    int64_t r;
    return __builtin_mul_overflow(a, b, &r) ? ((a < 0) != (b < 0) ? kMin : kMax) : r;
}

}  // namespace

int64_t LimitedOperator(int64_t current, uint8_t op, int64_t value, int64_t limit) {
    switch (op) {
    case 0: return value;
    case 1: return std::min<int64_t>(SaturatedAdd(current, value), limit);
    case 2: return std::max<int64_t>(SaturatedSub(current, value), 0);
    case 3: return std::clamp<int64_t>(SaturatedMul(current, value), 0, limit);
    // Division by -1 goes through Quotient, so kMin / -1 wraps to kMin, which the clamp then
    // raises to 0.
    case 4: return value == 0 ? current : std::clamp<int64_t>(Quotient(current, value), 0, limit);
    default: return current;
    }
}

int64_t ClampedOperator(int64_t current, uint8_t op, int64_t value) { return LimitedOperator(current, op, value, 256); }

int64_t PlainOperator(int64_t current, uint8_t op, int64_t value) {
    const uint64_t a = static_cast<uint64_t>(current), b = static_cast<uint64_t>(value);
    switch (op) {
    case 0: return value;
    case 1: return Wrap(a + b);
    case 2: return Wrap(a - b);
    case 3: return Wrap(a * b);
    case 4: return value == 0 ? current : Quotient(current, value);
    default: return current;
    }
}

int64_t OrderOperator(int64_t current, uint8_t op, int64_t value) {
    if (op == 0 || op == 1 || op > 4 || (op == 4 && value == 0)) return PlainOperator(current, op, value);
    const int64_t result = PlainOperator(current, op, value);
    // Example: current 3 with -= 5 gives -2, which becomes 1.
    return result <= 0 ? 1 : result;
}

}  // namespace kavrin
