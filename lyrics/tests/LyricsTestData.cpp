#include "lyrics/tests/LyricsTestData.h"

#include "tools/testing/LanguageData.h"

namespace lyrics_test
{
::testing::AssertionResult languageDataIsGenerated()
{
    return ql::testing::languageDataIsGenerated ({ "cmudict-07b.txt", "english-arpabet-phones.txt", "japanese-romaji-dict.txt",
                                                    "japanese-romaji-phones.txt", "japanese-hira2romaji-dict.txt", "japanese-kata2romaji-dict.txt",
                                                    "japanese-sute2romaji-dict.txt", "mandarin-xsampa-dict.txt", "mandarin-xsampa-phones.txt",
                                                    "cantonese-xsampa-dict.txt", "cantonese-xsampa-phones.txt" });
}

Phonemizer* phonemizerFor (const juce::String& language, const juce::String& phoneset)
{
    EXPECT_TRUE (languageDataIsGenerated());
    return LanguageManager::getInstance()->getCache().get ({ language, phoneset, false });
}

juce::String describe (const Phonemizer::Word& word)
{
    juce::StringArray parts;
    for (const auto& syllable : word.syllables)
        parts.add (syllable.text + ":" + juce::String (syllable.number) + ":" + syllable.phonemes.joinIntoString (" "));
    return parts.joinIntoString (" | ");
}

// Named uniquely: suites run in parallel processes, and a name merely free when asked for could be
// taken by two of them, one deleting the folder the other is reading.
ScratchFolder::ScratchFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ql-lyrics-test-" + juce::Uuid().toDashedString()))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}
} // namespace lyrics_test
