#pragma once
// The word lists the lyrics language detector is trained on: romanised Japanese, pinyin
// (Mandarin, without tone digits) and English, as singers type them into notes.

#include <string_view>
#include <vector>

namespace language_tables {

// In the detector's class order: japanese, mandarin, english.
const std::vector<std::vector<std::string_view>>& word_lists();

} // namespace language_tables
