// The listing of a title's compiled files (commands, arguments, expressions, labels, variables, messages).
#pragma once

#include <ostream>

#include "title_files.h"

namespace kavrin::ksdis {

// Lists every compiled file `files` holds on `out`; returns the number of problems found (files missing or
// damaged), each also listed where it was found.
int ListTitle(const TitleFiles& files, std::ostream& out);

}  // namespace kavrin::ksdis
