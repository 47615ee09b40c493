// Fails a test that changed the studio's data folders beside the test executable (settings,
// voices, scripts, recovery files, the voice cache). Those folders outlive the run:
// what one test left there would be found by every later run, and a test that passed only with
// it would pass only on a used build tree. Tests keep such data in a scratch application folder.
// Installed once by the test main, which also compares the folders after the framework's shut-down
// (settings are written then); runs on the main thread between tests.
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <set>

namespace ql::testing
{
class ApplicationFolderWatch final : public ::testing::EmptyTestEventListener
{
public:
    explicit ApplicationFolderWatch(juce::File applicationFolder);

    void OnTestStart(const ::testing::TestInfo&) override;
    void OnTestEnd(const ::testing::TestInfo&) override;

    // Every file and folder below the data folders of applicationFolder, with its size and time.
    // (Plain containers: the watch outlives the framework's count of its own objects.)
    using Entries = std::set<juce::String>;
    static Entries describe(const juce::File& applicationFolder);
    // One line per entry added or gone; empty when nothing changed.
    static juce::String describeChange(const Entries& before, const Entries& after);

private:
    juce::File folder;
    Entries atStart;
};
} // namespace ql::testing
