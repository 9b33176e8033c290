// ExpressionCode back to readable infix text, for listings.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kavrin::ksdis {

// Names a variable number (script variables, system variables).
using VariableNamer = std::function<std::string(uint16_t number)>;

// The expression as text (texts converted to UTF-8). Damaged code is shown as far as it reads, followed by
// a note of what is wrong; it never reads outside `code`.
std::string ListExpression(std::span<const uint8_t> code, const VariableNamer& name);

}  // namespace kavrin::ksdis
