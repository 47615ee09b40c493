#pragma once
// Phonemes into word records, one per syllable, with every silence phoneme in a record of its
// own. Stateless; the environment's phoneme table must be loaded first.

#include <memory>
#include <string>
#include <vector>

#include "engine/language/records.h"

namespace clf {

std::vector<word_record> group_phonemes(const std::shared_ptr<environment>& env,
                                        const std::vector<std::vector<std::string>>& syllables);

// Cuts phonemes into syllables by role (onset, nucleus, coda), then groups them.
std::vector<word_record> syllabify(const std::shared_ptr<environment>& env, const std::vector<std::string>& phonemes);

} // namespace clf
