// The process-wide owner of the phonemizer cache. Its creation registers the language data, so
// the data is registered exactly once, by whichever thread asks first. Also the home of the
// static lyric helpers: character categories, default phoneme sets and language detection.
#pragma once

#include "lyrics/PhonemizerCache.h"

#include <juce_events/juce_events.h>

class LanguageManager : private juce::DeletedAtShutdown
{
public:
    LanguageManager();
    ~LanguageManager();

    PhonemizerCache& getCache() noexcept { return cache; }

    // Category of the first character: 0 ASCII letter, 1 digit, 2 blank, 3 kana, 4 small kana,
    // 5 CJK ideograph, 6 other ASCII, 7 anything else, 8 empty text.
    static int getCharacterCategory (const juce::String& text);
    // "romaji", "arpabet", "xsampa" for the four languages; empty for any other name.
    static juce::String getDefaultPhoneset (const juce::String& language);
    // "japanese", "mandarin" or "english", whichever the words most look like.
    static juce::String detectLangauge (const juce::StringArray& words);

    JUCE_DECLARE_SINGLETON (LanguageManager, false)

private:
    PhonemizerCache cache;

    JUCE_DECLARE_NON_COPYABLE (LanguageManager)
};
