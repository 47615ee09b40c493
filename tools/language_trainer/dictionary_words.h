#pragma once
// Training material for the Japanese kanji reading model and word tokenizer drawn from a
// morphological dictionary's word list ("word reading cost kind" lines, as
// tools/japanese_converter/ipadic.mjs writes them): readings weighted by how common the
// dictionary says they are, and a stream of words in phrase order. Stateless.

#include <cstddef>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/language/table_resources.h"

namespace clf_tools {

struct dictionary_word {
    std::string word;
    std::string reading; // hiragana
    int cost = 0;        // lower is more common
    std::string kind;    // "noun", "verb:cont", "particle" ...
};

std::vector<dictionary_word> read_dictionary_words(const std::vector<std::string>& lines);

// How many times a reading of the given cost is repeated in training (1 to 16), so that common
// readings outweigh rare ones in the model's counts.
int reading_weight(int cost);

// Kanji words and their readings as kana characters: every reading of the dictionary's words
// with kanji, most common first and repeated by its weight (a lone kanji's readings many times
// more); verb and adjective forms with an ending; then the first reading of every word of
// `extra` (edict's) that the dictionary lacks; then, for every single-kanji noun K read r that
// has no word K々, K々 read r r, so that the iteration mark learns to repeat the reading before
// it. Words of `held_out` are left out.
clf::multidictionary_entries weighted_kanji_readings(const std::vector<dictionary_word>& words,
                                                     const clf::multidictionary_entries& extra,
                                                     const std::set<std::string>& held_out);

// The words of one pass of tokenizer training: every dictionary word once, in random order,
// each followed by the particles, endings or auxiliaries that its kind takes in a phrase (a
// noun by a case particle, a verb's continuative form by て or ます ...), so that the tokenizer
// learns to part kana endings from the word before them.
std::vector<std::string> phrase_stream(const std::vector<dictionary_word>& words, std::mt19937& random);

// The words that edict's held-out evaluation uses: every twentieth word, in sorted order, of the
// "word reading" lines (first reading of each word), mapped to that reading.
clf::multidictionary_entries edict_held_out(const std::vector<std::string>& lines);

} // namespace clf_tools
