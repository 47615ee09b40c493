#pragma once
// Offline tool kit of the joint-sequence model: expectation maximisation of the graphone table
// over every alignment of each word with each pronunciation, a final alignment of every pair,
// and graphone bigrams counted over the aligned sequences. Runs on the calling thread only.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/jsm_model.h"
#include "engine/language/table_resources.h"

namespace clf {

struct jsm_settings {
    bool allow_empty_graphemes = false;
    bool allow_empty_phonemes = true;
    std::int32_t max_graphemes = 2;
    std::int32_t max_phonemes = 2;
};

// A new model (not loaded: it is meant to be written and loaded as language data). Progress lines
// ("Epoch", "Total likelihood", "Delta") go to `progress`.
std::unique_ptr<jsm_model> train(const multidictionary_entries& dictionary, std::int32_t epochs,
                                 const jsm_settings& settings, std::ostream& progress);

// The graphone table after the given number of epochs, starting from a uniform table.
jsm_table train_graphones(const multidictionary_entries& dictionary, std::int32_t epochs,
                          const jsm_settings& settings, std::ostream& progress);

// The most probable graphone sequence of one pair under `graphones`; `probability` receives the
// best path's probability.
std::vector<graphone> align(const std::vector<std::string>& letters, const std::vector<std::string>& phonemes,
                            const jsm_settings& settings, const jsm_table& graphones, double& probability);

// Bigram probabilities of neighbouring graphones, "#" standing for the start and end of a word.
jsm_table estimate_bigrams(const std::vector<std::vector<graphone>>& sequences);

// The key of a graphone: its letters joined by "_", ",", its phonemes joined by "_" or "#".
std::string graphone_key(const graphone& unit);

} // namespace clf
