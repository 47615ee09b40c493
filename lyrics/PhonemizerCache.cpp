/*
 * Finds a phonemizer by its key or makes and keeps a new one; callers get a pointer the cache
 * still owns, valid until the cache is cleared.
 */
#include "lyrics/PhonemizerCache.h"

Phonemizer* PhonemizerCache::get (const Phonemizer::Key& key)
{
    const juce::ScopedLock sl (lock);
    for (auto* phonemizer : phonemizers)
        if (phonemizer->getKey() == key)
            return phonemizer;

    auto made = std::make_unique<Phonemizer> (key);
    if (! made->isValid())
        return nullptr;
    return phonemizers.add (made.release());
}

void PhonemizerCache::clear()
{
    const juce::ScopedLock sl (lock);
    while (! phonemizers.isEmpty())
        delete phonemizers.removeAndReturn (phonemizers.size() - 1);
}
