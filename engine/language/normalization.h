#pragma once
// Items reduced to words and phrase breaks: chunks and currency signs become words, other items
// go, and each run of punctuation becomes one "period" or "comma". Stateless.

#include <memory>
#include <vector>

#include "engine/language/records.h"

namespace clf {

std::vector<item> normalize_items(const std::shared_ptr<environment>& env, const std::vector<item>& items);

// "period" when the run holds the end of a sentence, "comma" otherwise; at the run's position.
item summarize_punctuation(const std::shared_ptr<environment>& env, const std::vector<item>& run);

} // namespace clf
