/*
 * Registers the language data before the phonemizer cache can be reached through the singleton,
 * and sorts characters and language names into fixed answers without touching that instance.
 */
#include "lyrics/LanguageManager.h"

#include "engine/language/codepoint_class.h"
#include "lyrics/LanguageResources.h"

JUCE_IMPLEMENT_SINGLETON (LanguageManager)

LanguageManager::LanguageManager()
{
    registerLanguageResources();
}

LanguageManager::~LanguageManager()
{
    cache.clear();
    // Without this the singleton pointer would outlive the object when JUCE deletes it at
    // shutdown.
    clearSingletonInstance();
}

int LanguageManager::getCharacterCategory (const juce::String& text)
{
    if (text.isEmpty())
        return 8;
    const auto flags = clf::codepoint_class ((uint32_t) text[0]);
    if ((flags & clf::cp_letter) != 0)
        return 0;
    if ((flags & clf::cp_digit) != 0)
        return 1;
    if ((flags & clf::cp_space) != 0)
        return 2;
    // Equality, not a bit test: a small kana carries cp_kana as well and has to fall through to
    // the next test.
    if (flags == clf::cp_kana)
        return 3;
    if (flags == (clf::cp_kana | clf::cp_small_kana))
        return 4;
    if (flags == clf::cp_ideograph)
        return 5;
    if (flags == clf::cp_basic)
        return 6;
    return 7;
}

juce::String LanguageManager::getDefaultPhoneset (const juce::String& language)
{
    if (language == "japanese")
        return "romaji";
    if (language == "english")
        return "arpabet";
    if (language == "mandarin" || language == "cantonese")
        return "xsampa";
    return {};
}
