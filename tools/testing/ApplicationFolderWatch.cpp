#include "tools/testing/ApplicationFolderWatch.h"

namespace ql::testing
{
ApplicationFolderWatch::ApplicationFolderWatch(juce::File applicationFolder) : folder(std::move(applicationFolder)) {}

void ApplicationFolderWatch::OnTestStart(const ::testing::TestInfo&) { atStart = describe(folder); }

void ApplicationFolderWatch::OnTestEnd(const ::testing::TestInfo&)
{
    // Suites of one executable run side by side, so the writer may be a test running beside this one.
    if (const auto changed = describeChange(atStart, describe(folder)); changed.isNotEmpty())
        ADD_FAILURE() << "the data folders beside the test executable, in " << folder.getFullPathName()
                      << ", changed while this test ran (this test or one running beside it wrote there):" << changed;
}

juce::String ApplicationFolderWatch::describeChange(const Entries& before, const Entries& after)
{
    juce::String changed;
    for (const auto& entry : after)
        if (before.count(entry) == 0)
            changed << "\n  " << entry;
    for (const auto& entry : before)
        if (after.count(entry) == 0)
            changed << "\n  gone: " << entry;
    return changed;
}

ApplicationFolderWatch::Entries ApplicationFolderWatch::describe(const juce::File& applicationFolder)
{
    Entries entries;
    // Not "dicts": the process's dictionary manager is bound to the executable's folder, and the
    // dictionary panel's test cleans up what it makes there.
    for (const auto* name : { "settings", "databases", "scripts", "recovery", "voice-cache" })
    {
        const auto dataFolder = applicationFolder.getChildFile(name);
        if (!dataFolder.exists())
            continue;
        entries.insert(juce::String(name) + "/");
        for (const auto& file : dataFolder.findChildFiles(juce::File::findFilesAndDirectories, true))
            entries.insert(file.getRelativePathFrom(applicationFolder) + (file.isDirectory() ? "/" : "")
                        + " " + juce::String(file.getSize()) + " " + juce::String(file.getLastModificationTime().toMilliseconds()));
    }
    return entries;
}
} // namespace ql::testing
