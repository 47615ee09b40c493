// A voice package dropped on the studio's window: the installer wizard opens on it, the user
// clicks through, the voice appears in the voice menu and its notes are sung.
#include "app/tests/StudioWindowFixture.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/tests/InstalledVoiceTestSupport.h"
#include "render/scheduling/GroupManager.h"
#include "render/scheduling/ProjectManager.h"

#include <numeric>
#include "services/packages/VoiceInstallerPanel.h"
#include "services/packages/tests/PackageBuilder.h"

namespace
{
using namespace window_test;

// The group's rendered voice channel, block after block; empty until every chunk is rendered.
std::vector<float> renderedSamples (LRS::ProjectManager& project, LRS::GroupManager& group)
{
    const auto chunks = group.getRenderedChunks();
    if (project.countActiveJobs() > 0 || ! std::all_of (chunks.begin(), chunks.end(), [] (bool rendered) { return rendered; }))
        return {};
    std::vector<float> samples;
    auto& buffer = *group.getOutputBuffer();
    for (int b = 0; b < buffer.getNumBlocks(); ++b)
    {
        const auto block = buffer.readBlock (b);
        for (int k = 0; k < block->audio.getNumSamples(); ++k)
            samples.push_back (block->audio.getSample (0, k));
    }
    return samples;
}

bool menuOffers (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return true;
    return false;
}

TEST_F (StudioWindow, AVoicePackageDroppedOnTheWindowInstallsAndTheVoiceSings)
{
    const auto voices = folder.getFile().getChildFile ("databases");
    voices.createDirectory();
    DatabaseManager::getInstance()->setDatabasesFolder (voices);
    PackageSigningKey::use (package_test::testKey().publicKey);
    auto builder = package_test::PackageBuilder::voice ("Aria", "1");
    builder.entries[1].content = installed_voice_test::singingStandardVoice (installed_voice_test::identity ("Aria", "1"));
    builder.add (SignedPackage::notesEntry, "!language en-us\nA voice that sings.");
    const auto package = builder.write (folder.getFile().getChildFile ("Aria.qlpk"));
    EXPECT_FALSE (menuOffers (DatabaseManager::getInstance()->getVoiceSelectorMenu ({}, [] (auto) {}), "Aria"));

    // A project whose track names the voice before it is installed sings the default tone.
    auto& notes = track().mainGroup;
    for (int i = 0; i < 2; ++i)
    {
        auto note = makeNote ((1 + i) * quarter, quarter, 60 + 2 * i);
        note->phonemes = "s a";
        notes.addNote (std::move (note), -1, false);
    }
    auto missing = track().mainRef.database;
    missing.name = "Aria";
    track().mainRef.setDatabase (missing, false);
    settle();
    auto& projects = *model->getProjectManager();
    auto* group = projects.getGroupManager (0, 0);
    ASSERT_NE (group, nullptr);
    std::vector<float> tone;
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! (tone = renderedSamples (projects, *group)).empty(); }, 120000));

    ASSERT_TRUE (window->isInterestedInFileDrag ({ package.getFullPathName() }));
    window->filesDropped ({ package.getFullPathName() }, 100, 100);
    auto* panel = window->getPackageLauncher().getInstallerPanel();
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel->getPage() == VoiceInstallerPanel::notes; }));
    EXPECT_EQ (panel->getNotesText(), "A voice that sings.");
    toolkit_test::saveScreenshot (toolkit_test::paint (main()), "voice-installer-notes");

    const auto clickNext = [&] (int expectedPage) {
        mouse->click (inWindow (panel->getNextButton()));
        return ql::testing::runMessageLoopUntil ([&] { return panel->getPage() == expectedPage; }, ql::testing::heavyWorkTimeoutMs);
    };
    ASSERT_TRUE (clickNext (VoiceInstallerPanel::destination));
    EXPECT_EQ (panel->getDestinationEditor().getText(), voices.getFullPathName());
    ASSERT_TRUE (clickNext (VoiceInstallerPanel::finished)) << panel->getErrorText();
    toolkit_test::saveScreenshot (toolkit_test::paint (main()), "voice-installer-finished");
    EXPECT_EQ (panel->getSuccessText(), "Aria (ver. 001) has been installed.");
    mouse->click (inWindow (panel->getNextButton()));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel->getParentComponent() == nullptr; }));

    EXPECT_TRUE (menuOffers (DatabaseManager::getInstance()->getVoiceSelectorMenu ({}, [] (auto) {}), "Aria"));
    // The project that waited for the voice sings it now, without an edit.
    std::vector<float> sung;
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        sung = renderedSamples (projects, *group);
        return ! sung.empty() && sung != tone;
    }, 120000));
    EXPECT_GT (std::inner_product (sung.begin(), sung.end(), sung.begin(), 0.0), 0.0);

    DatabaseManager::getInstance()->setDatabasesFolder ({});
    PackageSigningKey::use ({});
}
} // namespace
