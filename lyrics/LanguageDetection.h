// The statistical classifier behind LanguageManager::detectLangauge: CJK code points decide a
// word at once; Latin-script words are scored by the constant word and byte-bigram tables.
// Scores are in the class order japanese, mandarin, english. Reentrant, allocation-free lookups.
#pragma once

#include "lyrics/LanguageScoreTable.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>

using LanguageScores = std::array<float, 3>;

// Shifts the three values so that their exponentials sum to one.
void logSoftmax3 (LanguageScores& scores);
// The index of the entry whose key equals `key`, or the entry count when there is none.
int findTableEntry (const LanguageScoreTable& table, std::string_view key);
// Sums the scores of the words `nextWord` yields until it yields an empty one. Invalid UTF-8
// words are skipped.
LanguageScores classifyLyricsLanguage (const std::function<std::string()>& nextWord);
