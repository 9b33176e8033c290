// The parameter text of a program start, cut into the program's arguments without any shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavrin {

// Words are separated by blanks and tabs. Double quotes group blanks into a word and are removed; inside
// quotes "" stands for one quote. Backslashes count only before a quote: 2n of them and a quote give n
// backslashes and a grouping quote, 2n + 1 give n backslashes and a literal quote. The second byte of a
// two-byte character is never a blank, quote or backslash.
std::vector<std::string> SplitParameterText(std::string_view text);

}  // namespace kavrin
