/*
 * Ties a callback to the framework's shutdown by running it from the destructor of an object the
 * framework deletes.
 */
#include "model/ShutdownRelease.h"

#include <juce_events/juce_events.h>

namespace
{
struct Release final : juce::DeletedAtShutdown
{
    explicit Release (std::function<void()> f) : release (std::move (f)) {}
    ~Release() override { release(); }

    std::function<void()> release;
};
} // namespace

void ShutdownRelease::atFrameworkShutdown (std::function<void()> release)
{
    // The base class's constructor registers the object for deletion, so no pointer is kept here.
    new Release (std::move (release));
}
