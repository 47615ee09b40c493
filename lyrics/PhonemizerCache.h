// Every phonemizer made so far, one per key, kept until the LanguageManager is deleted. Making
// one loads a language's dictionaries and models, so it happens once per key. Any thread: the
// lock is held for a whole lookup, including the making of a missing phonemizer.
#pragma once

#include "lyrics/Phonemizer.h"

class PhonemizerCache
{
public:
    PhonemizerCache() = default;
    ~PhonemizerCache() { clear(); }

    // The cached phonemizer of the key, made on a miss; null when none can be made for it
    // (failures are not remembered, so the next call tries again).
    Phonemizer* get (const Phonemizer::Key& key);
    void clear();

private:
    juce::OwnedArray<Phonemizer> phonemizers;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (PhonemizerCache)
};
