/*
 * Checks where the program looks for its resources, using a scratch tree in place of an
 * installation. The fixture builds the tree and redirects the application folder into it while a
 * test runs; the tests place files and folders there and compare the paths that come back. Shared
 * folders may lie in an ancestor of the application folder, whereas network files must come from
 * that folder or its AppData.
 */
#include "appmodel/ApplicationPaths.h"

#include <gtest/gtest.h>

namespace
{
// A scratch tree: root/install/bin is the application folder.
struct ResourceTree : ::testing::Test
{
    juce::TemporaryFile scratch;
    juce::File root, bin;
    std::unique_ptr<ApplicationPaths::ScopedApplicationFolder> scope;

    void SetUp() override
    {
        root = scratch.getFile();
        bin = root.getChildFile ("install/bin");
        bin.createDirectory();
        scope = std::make_unique<ApplicationPaths::ScopedApplicationFolder> (bin);
    }
    void TearDown() override
    {
        // The redirection ends before the tree it points into is deleted.
        scope.reset();
        root.deleteRecursively();
    }
    static juce::File make (const juce::File& f, bool folder)
    {
        if (folder)
            f.createDirectory();
        else
            f.create();
        return f;
    }
};
} // namespace

TEST_F (ResourceTree, SharedFoldersAreSearchedUpwardByKind)
{
    make (bin.getChildFile ("fonts"), false); // a file of that name is passed over
    const auto fonts = make (root.getChildFile ("install/fonts"), true);
    EXPECT_EQ (ApplicationPaths::getFontsFolder(), fonts);
    EXPECT_EQ (ApplicationPaths::getApplicationFontFile(), fonts.getChildFile ("NotoSansCJKjp-Regular.otf"));

    // A failed lookup gives an empty juce::File, so callers can tell that nothing was found.
    EXPECT_EQ (ApplicationPaths::getClfDataFolder(), juce::File());
    // This folder lies beside install, two levels above bin, so trying the direct parent alone
    // would miss it.
    const auto clf = make (root.getChildFile ("AppData/clf-data"), true);
    EXPECT_EQ (ApplicationPaths::getClfDataFolder(), clf);

    make (bin.getChildFile ("f0.hnni"), true); // a folder is passed over when a file is wanted
    EXPECT_EQ (ApplicationPaths::findUpward (bin, "f0.hnni", false), juce::File());
}

TEST_F (ResourceTree, NetworkFilesComeOnlyFromTheProgramsOwnFolder)
{
    // Planted in an ancestor and in the working directory: never taken.
    make (root.getChildFile ("install/f0.hnni"), false);
    make (root.getChildFile ("ornamentation.hnni"), false);
    // The working directory belongs to the whole process. The checks use EXPECT, which carries on
    // after a failure, so the old directory is still restored.
    const auto previousCwd = juce::File::getCurrentWorkingDirectory();
    root.setAsCurrentWorkingDirectory();
    EXPECT_EQ (ApplicationPaths::getPitchModelFile(), juce::File());
    EXPECT_EQ (ApplicationPaths::getOrnamentationModelFile(), juce::File());
    previousCwd.setAsCurrentWorkingDirectory();

    const auto own = make (bin.getChildFile ("f0.hnni"), false);
    const auto appData = make (bin.getChildFile ("AppData/ornamentation.hnni"), false);
    EXPECT_EQ (ApplicationPaths::getPitchModelFile(), own);
    EXPECT_EQ (ApplicationPaths::getOrnamentationModelFile(), appData);
}

TEST_F (ResourceTree, FoldersAndFilesBesideTheProgram)
{
    EXPECT_EQ (ApplicationPaths::getSettingsFile(), bin.getChildFile ("settings/settings.xml"));
    EXPECT_EQ (ApplicationPaths::getRecoveryFolder(), bin.getChildFile ("recovery"));
    EXPECT_EQ (ApplicationPaths::getTranslationFile ("ja-jp"), bin.getChildFile ("translations/ja-jp.txt"));
    // The code is treated like a file name whose extension is replaced: "zh.cn" loses ".cn" and
    // gives "zh.txt".
    EXPECT_EQ (ApplicationPaths::getTranslationFile ("zh.cn"), bin.getChildFile ("translations/zh.txt"));
    EXPECT_EQ (ApplicationPaths::getVoicePresetsFile (juce::File ("/opt/ql/bin/studio")), juce::File ("/opt/ql/bin/settings/voice-presets.json"));

    const auto translations = make (bin.getChildFile ("translations"), true);
    translations.getChildFile ("ja-jp.txt").replaceWithText ("language: Japanese\n\"Open\" = \"Hiraku\"\n");
    // Without a language line the file is no translation, so the list holds one entry.
    translations.getChildFile ("notes.txt").replaceWithText ("\"Open\" = \"x\"\n");
    const auto list = ApplicationPaths::getAvailableTranslations();
    ASSERT_EQ (list.size(), 1);
    EXPECT_EQ (list[0].code, "ja-jp");
    EXPECT_EQ (list[0].languageName, "Japanese");
}
