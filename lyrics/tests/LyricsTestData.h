// Shared by the lyrics tests: the language data they convert with, and a scratch folder.
#pragma once

#include "lyrics/LanguageManager.h"

#include <gtest/gtest.h>

namespace juce
{
inline void PrintTo (const StringArray& strings, std::ostream* os)
{
    *os << "{ " << strings.joinIntoString (" / ") << " }";
}
} // namespace juce

namespace lyrics_test
{
// Whether the language data of every language these tests convert is generated (scripts/setup).
::testing::AssertionResult languageDataIsGenerated();

// The cached phonemizer of a language and phoneme set, from the studio's language data.
Phonemizer* phonemizerFor (const juce::String& language, const juce::String& phoneset);
// Syllables as "text:number:phonemes" joined by " | ", for compact expectations.
juce::String describe (const Phonemizer::Word& word);

// A fresh empty folder, deleted with everything in it at the end of the test.
struct ScratchFolder
{
    ScratchFolder();
    ~ScratchFolder();
    juce::File folder;
};
} // namespace lyrics_test
