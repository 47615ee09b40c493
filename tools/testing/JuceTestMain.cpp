// Entry point of application-side test executables: JUCE's GUI and message-loop machinery
// is initialised once for the whole run, on the main thread, before any test starts, with the
// studio's delivery of the window system's queued events.
#include "ui/windowsystem/WindowSystemEventDelivery.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
class JuceEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        delivery = std::make_unique<WindowSystemEventDelivery>();
    }
    void TearDown() override
    {
        delivery.reset();
        juce.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    std::unique_ptr<WindowSystemEventDelivery> delivery;
};
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment);
    return RUN_ALL_TESTS();
}
