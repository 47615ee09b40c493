/*
 * Wraps one instance pool around one file: load borrows a first generator to prove the network
 * usable, then gives it back so that later users find it parsed.
 */
#include "editing/SharedPitchNetwork.h"

SharedPitchNetwork::SharedPitchNetwork (const juce::File& f, AutoPitchGenerator::Services services)
    : file (f), name ("file:" + f.getFullPathName()), key (APGInstancePool::keyOf (name, {})), pool (services)
{
}

std::shared_ptr<SharedPitchNetwork> SharedPitchNetwork::load (const juce::File& file, AutoPitchGenerator::Services services)
{
    std::shared_ptr<SharedPitchNetwork> network (new SharedPitchNetwork (file, services));
    auto first = network->acquire();
    if (first == nullptr || first->getStyles().isEmpty())
        return nullptr;
    network->release (first);
    return network;
}

std::shared_ptr<AutoPitchGenerator> SharedPitchNetwork::acquire()
{
    return pool.acquire (key, [this] {
        // Counted before the parse, so a failed attempt counts too.
        ++loads;
        return AutoPitchGenerator::createFromFile (file, pool.getServices());
    });
}

std::shared_ptr<APGInstancePool::RAII> SharedPitchNetwork::makeRAII()
{
    auto generator = acquire();
    if (generator == nullptr)
        return nullptr;
    // The handle keeps a plain pointer to this object's pool, so the network must outlive it.
    auto handle = std::make_shared<APGInstancePool::RAII> (std::move (generator));
    handle->pool = &pool;
    handle->name = name;
    return handle;
}
