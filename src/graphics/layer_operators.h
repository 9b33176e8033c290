// The operators LAYER applies to its numeric arguments: the argument's operator code (0 =, 1 +=, 2 -=, 3 *=,
// 4 /=) combines the layer's current value with the given one. Other codes leave the value as it is.
#pragma once

#include <cstdint>

namespace kavrin {

// Opacity and mask level: = stores the value as given; + caps at 256; - raises to at least 0; * and / keep
// the result within 0..256; / 0 leaves the value.
int64_t ClampedOperator(int64_t current, uint8_t op, int64_t value);
// The same rule with another upper limit (text colour 0xffffff, text size 256, flags 1).
int64_t LimitedOperator(int64_t current, uint8_t op, int64_t value, int64_t limit);
// x, y and frame: the plain result (wrapping like the script's integers); / 0 leaves the value.
int64_t PlainOperator(int64_t current, uint8_t op, int64_t value);
// Order keys: = takes the value, + adds; -, * and / turn a result of 0 or less into 1; / 0 leaves the key.
int64_t OrderOperator(int64_t current, uint8_t op, int64_t value);

}  // namespace kavrin
