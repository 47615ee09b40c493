#pragma once
// Registers tiny English language data in memory under the names the English environment uses.

#include <string>

namespace clf_test {

// ARPAbet classes of the phonemes the fixtures use.
extern const char* const english_phonemes;

// "cmudict" with the given dictionary text (pronouncing-dictionary format), the phoneme table
// above and a text model that spells "z" as z, "q" as k w and "e" as iy1.
void register_english_data(const std::string& dictionary);

} // namespace clf_test
