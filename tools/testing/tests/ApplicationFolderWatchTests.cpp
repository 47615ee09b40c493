#include "tools/testing/ApplicationFolderWatch.h"

#include <gtest/gtest.h>

using ql::testing::ApplicationFolderWatch;

// What the watch compares: the data folders' files, each with what a write changes, and nothing
// else of the folder (screenshots and the test's own work folders stay out of it).
TEST(ApplicationFolderWatch, DescribesTheDataFoldersAndWhatAWriteChanges)
{
    juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    ASSERT_TRUE(folder.getChildFile("screenshots").getChildFile("view.png").create().wasOk());
    EXPECT_TRUE(ApplicationFolderWatch::describe(folder).empty());

    const auto settings = folder.getChildFile("settings").getChildFile("settings.xml");
    ASSERT_TRUE(settings.create().wasOk() && settings.replaceWithText("<ApplicationSettings/>"));
    ASSERT_TRUE(folder.getChildFile("recovery").createDirectory().wasOk());
    const auto written = ApplicationFolderWatch::describe(folder);
    EXPECT_EQ(written.size(), 3u);
    EXPECT_EQ(written.count("settings/"), 1u);
    EXPECT_EQ(written.count("recovery/"), 1u);

    ASSERT_TRUE(settings.replaceWithText("<ApplicationSettings><Editor/></ApplicationSettings>"));
    EXPECT_NE(ApplicationFolderWatch::describe(folder), written);
    EXPECT_TRUE(folder.deleteRecursively());
}
