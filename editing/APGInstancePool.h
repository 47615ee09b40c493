// Loaded pitch generators kept per voice version and lent to one holder at a time: a returned
// generator waits for the next borrower of the same key; nothing is evicted. Any thread: the lock
// is held across every map operation, also while a new generator loads.
#pragma once

#include "editing/PitchVoiceCatalogue.h"

#include <functional>
#include <map>

class APGInstancePool
{
public:
    // Lends a generator and gives it back when the last share of the handle goes.
    struct RAII
    {
        RAII (APGInstancePool* pool, const PitchVoice& voice);
        // A generator that does not belong to any pool.
        explicit RAII (std::shared_ptr<AutoPitchGenerator> generator);
        ~RAII();
        RAII (const RAII&) = delete;
        RAII& operator= (const RAII&) = delete;

        juce::String name, version;
        std::shared_ptr<AutoPitchGenerator> generator;
        APGInstancePool* pool = nullptr;
    };

    explicit APGInstancePool (AutoPitchGenerator::Services services);
    APGInstancePool (const APGInstancePool&) = delete;
    APGInstancePool& operator= (const APGInstancePool&) = delete;

    static juce::String keyOf (const juce::String& name, const juce::String& version) { return name + "/" + version; }

    // An idle generator of the voice version, else a new one; null when the voice has no network.
    std::shared_ptr<AutoPitchGenerator> acquire (const PitchVoice& voice);
    // The same for any key, a new generator coming from `create`.
    std::shared_ptr<AutoPitchGenerator> acquire (const juce::String& key, const std::function<std::shared_ptr<AutoPitchGenerator>()>& create);
    void release (const std::shared_ptr<AutoPitchGenerator>& generator, const juce::String& name, const juce::String& version);
    void release (const std::shared_ptr<AutoPitchGenerator>& generator, const juce::String& key);

    // Null when the voice has no pitch network.
    static std::shared_ptr<RAII> makeRAII (APGInstancePool* pool, const PitchVoice& voice);

    int countIdle (const juce::String& key) const;
    AutoPitchGenerator::Services getServices() const noexcept { return services; }

private:
    mutable juce::CriticalSection lock;
    AutoPitchGenerator::Services services;
    std::map<juce::String, std::vector<std::shared_ptr<AutoPitchGenerator>>> idle;
};
