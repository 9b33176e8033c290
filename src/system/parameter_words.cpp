// Cutting a parameter text into arguments, the way programs of the title's platform read their command line.
#include "system/parameter_words.h"

#include "formats/dbcs.h"

namespace kavrin {

std::vector<std::string> SplitParameterText(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    const size_t size = text.size();
    while (i < size) {
        while (i < size && (text[i] == ' ' || text[i] == '\t')) ++i;
        // Trailing blanks end the scan here without adding a word, but an empty quoted pair still
        // adds an empty word.
        if (i >= size) break;
        std::string word;
        bool quoted = false;
        while (i < size) {
            const char c = text[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            // The whole run of backslashes is counted first. Before a quote, three give one
            // backslash and a literal quote, which is consumed here. Two give one backslash and
            // leave the quote to toggle grouping.
            if (c == '\\') {
                size_t count = 0;
                while (i < size && text[i] == '\\') ++count, ++i;
                if (i < size && text[i] == '"') {
                    word.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        word += '"';
                        ++i;
                    }
                } else {
                    word.append(count, '\\');
                }
                continue;
            }
            if (c == '"') {
                // Only inside quotes does a doubled quote give a literal one; outside, the pair
                // opens and closes a group and adds nothing.
                if (quoted && i + 1 < size && text[i + 1] == '"') {
                    word += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            // Copying whole characters keeps a second byte out of the checks above.
            const size_t length = dbcs::CharLength(text, i);
            word.append(text.substr(i, length));
            i += length;
        }
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace kavrin
