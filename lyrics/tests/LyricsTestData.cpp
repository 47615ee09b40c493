#include "lyrics/tests/LyricsTestData.h"

namespace lyrics_test
{
Phonemizer* phonemizerFor (const juce::String& language, const juce::String& phoneset)
{
    return LanguageManager::getInstance()->getCache().get ({ language, phoneset, false });
}

juce::String describe (const Phonemizer::Word& word)
{
    juce::StringArray parts;
    for (const auto& syllable : word.syllables)
        parts.add (syllable.text + ":" + juce::String (syllable.number) + ":" + syllable.phonemes.joinIntoString (" "));
    return parts.joinIntoString (" | ");
}

ScratchFolder::ScratchFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ql-lyrics-test", {}, false))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}
} // namespace lyrics_test
