// ksdis's expression listing: any ExpressionCode turned back into infix text, as far as it reads, with a note
// of what is damaged. The code is in an allocation of its own size, so that a read past its end is caught.
#include <string>
#include <vector>

#include "expression_listing.h"
#include "fuzz_target.h"

using namespace kavrin;

KAVRIN_FUZZ_TARGET(ksdis_expression) {
    const std::vector<uint8_t> code(data, data + size);
    const std::string text = ksdis::ListExpression(code, [](uint16_t number) { return "v" + std::to_string(number); });
    volatile size_t length = text.size();
    (void)length;
    return 0;
}
