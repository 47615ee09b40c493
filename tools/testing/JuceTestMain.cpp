// Entry point of application-side test executables: JUCE's GUI and message-loop machinery
// is initialised once for the whole run, on the main thread, before any test starts, with the
// studio's delivery of the window system's queued events; what a test leaves in the message queue
// is delivered before the next starts, and a test that changes the studio's data folders beside
// the executable fails.
#include "tools/testing/ApplicationFolderWatch.h"
#include "tools/testing/MessageLoop.h"
#include "ui/windowsystem/WindowSystemEventDelivery.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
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

// Delivers what a test left in the message queue once its fixture has gone, so that nothing it
// posted reaches the next test (a listener that hears every model event would take it for its own).
class LeftMessagesDelivery final : public ::testing::EmptyTestEventListener
{
public:
    void OnTestEnd(const ::testing::TestInfo&) override { ql::testing::dispatchPostedMessages(); }
};
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment);
    using ql::testing::ApplicationFolderWatch;
    const auto folder = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    // Appended after the result printer, so it is told of a test's end before the printer.
    ::testing::UnitTest::GetInstance()->listeners().Append(new ApplicationFolderWatch(folder));
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeftMessagesDelivery);
    const auto atStart = ApplicationFolderWatch::describe(folder);
    const auto result = RUN_ALL_TESTS();
    if (const auto changed = ApplicationFolderWatch::describeChange(atStart, ApplicationFolderWatch::describe(folder)); changed.isNotEmpty())
    {
        std::cerr << "The data folders beside the test executable, in " << folder.getFullPathName()
                  << ", changed during the run (written as the framework shut down, by this run or one beside it):" << changed << "\n";
        return 1;
    }
    return result;
}
