#pragma once
// Builds the two score tables of the lyrics language detector from the word lists: whole-word
// scores and byte-bigram scores per class (japanese, mandarin, english), as thousandths of the
// natural log of the class's smoothed probability relative to the likeliest class. A few rows
// are fixed by hand where they decide common cases. Writes them as the studio's source file.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace language_tables {

struct entry {
    std::string key;
    std::array<std::int16_t, 3> scores;
};

struct tables {
    std::vector<entry> words;   // sorted: longer keys first, then memcmp order
    std::vector<entry> bigrams; // the same order
};

tables build();
// The source file lyrics/LanguageScoreTables.cpp holding the tables.
std::string write_source(const tables& built);

} // namespace language_tables
