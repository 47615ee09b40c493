// The studio's own pitch network ("f0.hnni"), read and parsed once for the session and shared by
// Auto Pitch Tuning and every instant-mode processor: users borrow a loaded generator and give
// it back, and a second copy is parsed only while two of them run at the same time.
// Any thread; lending goes through the pool's lock.
#pragma once

#include "editing/APGInstancePool.h"

class SharedPitchNetwork
{
public:
    // Null when the file cannot be loaded or its network offers no singing style.
    static std::shared_ptr<SharedPitchNetwork> load (const juce::File& file, AutoPitchGenerator::Services services);

    std::shared_ptr<AutoPitchGenerator> acquire();
    void release (const std::shared_ptr<AutoPitchGenerator>& generator) { pool.release (generator, key); }
    // A handle that gives the generator back when its last share goes.
    std::shared_ptr<APGInstancePool::RAII> makeRAII();

    int getLoadCount() const noexcept { return loads.load(); }

private:
    SharedPitchNetwork (const juce::File& file, AutoPitchGenerator::Services services);

    const juce::File file;
    const juce::String name;
    const juce::String key;
    APGInstancePool pool;
    std::atomic<int> loads { 0 };
};
