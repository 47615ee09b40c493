#pragma once
// Training material for the Chinese and Japanese models, drawn from the language data: spelled
// words paired with their phonemes or readings. Stateless.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/language/environment.h"
#include "engine/language/table_resources.h"

namespace clf_tools {

// The keys of entries in sorted order.
std::vector<std::string> sorted_keys(const clf::multidictionary_entries& entries);

// Romanised words and their phonemes for the romanised road of a Chinese environment: every
// syllable of the syllable dictionary alone, then the first reading of every word of at most
// `limit` words (in key order), its toneless syllables joined, its phonemes those of the
// syllables. Words with a syllable the dictionary lacks are left out.
clf::multidictionary_entries chinese_romanised_words(const clf::multidictionary_entries& words,
                                                     const clf::multidictionary_entries& syllables, std::size_t limit);

// "word reading" lines into words and their readings as kana characters.
clf::multidictionary_entries kanji_readings(const std::vector<std::string>& lines);

// Readings into romaji words and their phonemes, through the environment's kana tables and
// romaji dictionary; readings it cannot romanise are left out.
clf::multidictionary_entries romaji_words(clf::environment& japanese, const clf::multidictionary_entries& readings);

// Splits entries into training and held-out words: every `every`-th key in sorted order is held out.
std::pair<clf::multidictionary_entries, std::vector<std::string>> hold_out(const clf::multidictionary_entries& entries,
                                                                           std::size_t every);

} // namespace clf_tools
