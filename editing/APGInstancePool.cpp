/*
 * Lends pitch generators by a key made of voice name and version. A borrowed generator leaves the
 * idle map entirely and returns to its key's list on release. An RAII handle ties the two
 * together, keeping its own copies of name and version for the return.
 */
#include "editing/APGInstancePool.h"

APGInstancePool::APGInstancePool (AutoPitchGenerator::Services s) : services (s) {}

std::shared_ptr<AutoPitchGenerator> APGInstancePool::acquire (const PitchVoice& voice)
{
    return acquire (keyOf (voice.getName(), voice.getVersionText()), [this, &voice] { return voice.createAutoPitchGenerator (services); });
}

std::shared_ptr<AutoPitchGenerator> APGInstancePool::acquire (const juce::String& key,
                                                              const std::function<std::shared_ptr<AutoPitchGenerator>()>& create)
{
    const juce::ScopedLock sl (lock);
    // Indexing creates the key's list even if create then yields null, so countIdle reports 0 for
    // a key once asked for and -1 for one never seen. The generator returned last is lent first.
    auto& waiting = idle[key];
    if (! waiting.empty())
    {
        auto generator = std::move (waiting.back());
        waiting.pop_back();
        return generator;
    }
    return create();
}

void APGInstancePool::release (const std::shared_ptr<AutoPitchGenerator>& generator, const juce::String& name, const juce::String& version)
{
    release (generator, keyOf (name, version));
}

void APGInstancePool::release (const std::shared_ptr<AutoPitchGenerator>& generator, const juce::String& key)
{
    const juce::ScopedLock sl (lock);
    idle[key].push_back (generator);
}

std::shared_ptr<APGInstancePool::RAII> APGInstancePool::makeRAII (APGInstancePool* pool, const PitchVoice& voice)
{
    auto handle = std::make_shared<RAII> (pool, voice);
    // The discarded handle's destructor returns nothing, as it holds no generator.
    if (handle->generator == nullptr)
        return nullptr;
    return handle;
}

int APGInstancePool::countIdle (const juce::String& key) const
{
    const juce::ScopedLock sl (lock);
    const auto found = idle.find (key);
    return found == idle.end() ? -1 : (int) found->second.size();
}

//==============================================================================
APGInstancePool::RAII::RAII (APGInstancePool* p, const PitchVoice& voice)
    : name (voice.getName()), version (voice.getVersionText()), generator (p != nullptr ? p->acquire (voice) : nullptr), pool (p)
{
}

APGInstancePool::RAII::RAII (std::shared_ptr<AutoPitchGenerator> g) : generator (std::move (g)) {}

APGInstancePool::RAII::~RAII()
{
    // The pool is held as a plain pointer and must outlive its handles.
    if (pool != nullptr && generator != nullptr)
        pool->release (generator, name, version);
    generator.reset();
}
