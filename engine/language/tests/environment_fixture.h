#pragma once
// Tiny language data for the tests, in memory: text tables, and English data under the names
// the English environment uses.

#include "engine/language/table_resources.h"

#include <cstdint>
#include <memory>
#include <string>

namespace clf_test {

// An in-memory table resource named `name` holding `text`.
std::unique_ptr<clf::table_resource> text_table(const std::string& name, const std::string& text,
                                                std::uint32_t flags = clf::table_space);

// ARPAbet classes of the phonemes the fixtures use.
extern const char* const english_phonemes;

// "cmudict" with the given dictionary text (pronouncing-dictionary format), the phoneme table
// above and a text model that spells "z" as z, "q" as k w and "e" as iy1.
void register_english_data(const std::string& dictionary);

} // namespace clf_test
