// A voice package dropped on the studio's window: the installer wizard opens on it, the user
// clicks through, the voice appears in the voice menu and its notes are sung; its update and its
// uninstall from the voice panel.
#include "app/tests/DialogTestSupport.h"
#include "app/tests/StudioWindowFixture.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/tests/InstalledVoiceTestSupport.h"
#include "render/scheduling/GroupManager.h"
#include "render/scheduling/ProjectManager.h"

#include <numeric>
#include "ui/packages/VoiceInstallerPanel.h"
#include "ui/packages/VoiceUninstallPanel.h"
#include "ui/packages/VoiceUpdatePanel.h"
#include "services/packages/tests/PackageBuilder.h"
#include "tools/voicepackages/SyntheticVoicePackages.h"
#include "ui/arrangement/tests/ModalDialogDriving.h"
#include "ui/panels/VoicePanel.h"
#include "appmodel/panels/SidePanelKinds.h"
#include "ui/toolkit/CustomModalDialog.h"

namespace
{
using namespace window_test;

// The group's rendered sound, block after block; empty until every chunk is rendered.
std::vector<float> renderedSamples (LRS::ProjectManager& project, LRS::GroupManager& group)
{
    // An empty result means "not ready yet", which lets callers poll with this function. One
    // active job or one chunk not yet rendered is enough for it.
    const auto chunks = group.getRenderedChunks();
    if (project.countActiveJobs() > 0 || ! std::all_of (chunks.begin(), chunks.end(), [] (bool rendered) { return rendered; }))
        return {};
    std::vector<float> samples;
    auto& buffer = *group.getOutputBuffer();
    for (int b = 0; b < buffer.getNumBlocks(); ++b)
    {
        const auto block = buffer.readBlock (b);
        // The voice and aspiration channels added up, as the mix plays them: an unvoiced
        // consonant sounds on the aspiration channel alone.
        for (int k = 0; k < block->audio.getNumSamples(); ++k)
        {
            // For example, 0.2 on one channel and 0.1 on the other give a sample of 0.3.
            float sample = 0.0f;
            for (int c = 0; c < block->audio.getNumChannels(); ++c)
                sample += block->audio.getSample (c, k);
            samples.push_back (sample);
        }
    }
    return samples;
}

bool menuOffers (const juce::PopupMenu& menu, const juce::String& text)
{
    // The iterator is told to go into submenus too, so the voice is found at whatever depth the
    // menu lists it. The text must match whole.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return true;
    return false;
}

TEST_F (StudioWindow, AVoicePackageDroppedOnTheWindowInstallsAndTheVoiceSings)
{
    const auto voices = folder.getFile().getChildFile ("databases");
    voices.createDirectory();
    // This setting and the key below are process-wide, so the end of the test resets them.
    DatabaseManager::getInstance()->setDatabasesFolder (voices);
    PackageSigningKey::use (package_test::testKey().publicKey);
    auto builder = package_test::PackageBuilder::voice ("Aria", "1");
    // The second entry is given a voice that can sing, before the package is written. The index
    // depends on the order in which PackageBuilder::voice adds its entries.
    builder.entries[1].content = installed_voice_test::singingStandardVoice (installed_voice_test::identity ("Aria", "1"));
    // The first line only names the language; the wizard is expected to show just the text after
    // it.
    builder.add (SignedPackage::notesEntry, "!language en-us\nA voice that sings.");
    const auto package = builder.write (folder.getFile().getChildFile ("Aria.qlpk"));
    // Checked before the install, so that finding the voice in the menu later can only come from
    // the package.
    EXPECT_FALSE (menuOffers (DatabaseManager::getInstance()->getVoiceSelectorMenu ({}, [] (auto) {}), "Aria"));

    // A project whose track names the voice before it is installed sings the default tone.
    auto& notes = track().mainGroup;
    for (int i = 0; i < 2; ++i)
    {
        // The notes follow each other without a gap: pitch 60 from the first quarter, pitch 62
        // from the second.
        auto note = makeNote ((1 + i) * quarter, quarter, 60 + 2 * i);
        note->phonemes = "s a";
        notes.addNote (std::move (note), -1, false);
    }
    // A copy of the track's current reference with only the name changed, so its other fields keep
    // their values.
    auto missing = track().mainRef.database;
    missing.name = "Aria";
    track().mainRef.setDatabase (missing, false);
    settle();
    auto& projects = *model->getProjectManager();
    auto* group = projects.getGroupManager (0, 0);
    ASSERT_NE (group, nullptr);
    std::vector<float> tone;
    // The condition stores each attempt in tone, so the loop ends with the finished default sound,
    // which the voice's sound is compared with later.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! (tone = renderedSamples (projects, *group)).empty(); }, ql::testing::heavyWorkTimeoutMs));

    ASSERT_TRUE (window->isInterestedInFileDrag ({ package.getFullPathName() }));
    window->filesDropped ({ package.getFullPathName() }, 100, 100);
    // The panel must exist as soon as the drop returns, while its notes page may take longer and
    // is waited for.
    auto* panel = window->getPackageLauncher().getInstallerPanel();
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel->getPage() == VoiceInstallerPanel::notes; }));
    EXPECT_EQ (panel->getNotesText(), "A voice that sings.");
    toolkit_test::saveScreenshot (toolkit_test::paint (main()), "voice-installer-notes");

    // Clicks the wizard's one forward button and waits for the given page. It returns false on a
    // timeout, so the assertion around it fails at the step that got stuck.
    const auto clickNext = [&] (int expectedPage) {
        mouse->click (inWindow (panel->getNextButton()));
        return ql::testing::runMessageLoopUntil ([&] { return panel->getPage() == expectedPage; }, ql::testing::heavyWorkTimeoutMs);
    };
    ASSERT_TRUE (clickNext (VoiceInstallerPanel::destination));
    // The wizard suggests the folder set at the start of the test, so the install needs no typing.
    EXPECT_EQ (panel->getDestinationEditor().getText(), voices.getFullPathName());
    // This step does the installing, so on failure the panel's own error text is added to the
    // message.
    ASSERT_TRUE (clickNext (VoiceInstallerPanel::finished)) << panel->getErrorText();
    toolkit_test::saveScreenshot (toolkit_test::paint (main()), "voice-installer-finished");
    EXPECT_EQ (panel->getSuccessText(), "Aria (ver. 001) has been installed.");
    // On the last page the same button closes the wizard, which shows in the panel losing its
    // parent.
    mouse->click (inWindow (panel->getNextButton()));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return panel->getParentComponent() == nullptr; }));

    EXPECT_TRUE (menuOffers (DatabaseManager::getInstance()->getVoiceSelectorMenu ({}, [] (auto) {}), "Aria"));
    // The project that waited for the voice sings it now, without an edit.
    std::vector<float> sung;
    // Two states have to be waited out: an empty result while the voice is rendering, and the old
    // tone before the new rendering has begun. The limit is two minutes.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        sung = renderedSamples (projects, *group);
        return ! sung.empty() && sung != tone;
    }, 120000));
    // The inner product of the samples with themselves is their energy. Silence would also differ
    // from the tone, so it is ruled out here.
    EXPECT_GT (std::inner_product (sung.begin(), sung.end(), sung.begin(), 0.0), 0.0);

    DatabaseManager::getInstance()->setDatabasesFolder ({});
    PackageSigningKey::use ({});
}
} // namespace

namespace
{
using dialog_test::messageBoxesShown;

// Each synthetic voice the tool packs, by its index: the standard voice and the AI voice.
class ToolsSyntheticVoice : public StudioWindow, public ::testing::WithParamInterface<size_t>
{
};

TEST_P (ToolsSyntheticVoice, InstallsByADropSingsUpdatesAndUninstallsFromTheVoicePanel)
{
    const auto voices = folder.getFile().getChildFile ("databases");
    voices.createDirectory();
    DatabaseManager::getInstance()->setDatabasesFolder (voices);
    PackageSigningKey::use (package_test::testKey().publicKey);
    // A failed ASSERT returns from the test at once; the guard still resets the folder and the key
    // then.
    const juce::ScopeGuard restore { [] {
        DatabaseManager::getInstance()->setDatabasesFolder ({});
        PackageSigningKey::use ({});
    } };
    const auto packages = folder.getFile().getChildFile ("synthetic-voices");
    // Two voices with an install package and an update package each make 4. They are signed with
    // the test key that was set above, so the window accepts them.
    ASSERT_EQ (voice_packages::writeSyntheticVoicePackages (packages, [] (const juce::MemoryBlock& payload) {
                   return package_test::signPayload (payload);
               }).size(),
               4);
    const auto& voice = voice_packages::syntheticVoices()[GetParam()];

    // The track names the voice; until it is installed it sings the default tone.
    auto& notes = track().mainGroup;
    for (int i = 0; i < 2; ++i)
    {
        auto note = makeNote ((1 + i) * quarter, quarter, 60 + 2 * i);
        // Lyrics and phonemes are set as a pair: "sing" on pitch 60, "la" on pitch 62.
        note->lyrics = i == 0 ? "sing" : "la";
        note->phonemes = i == 0 ? "s ih ng" : "l aa"; // English, in the studio's own language data
        notes.addNote (std::move (note), -1, false);
    }
    auto named = track().mainRef.database;
    named.name = voice.name;
    track().mainRef.setDatabase (named, false);
    settle();
    auto& projects = *model->getProjectManager();
    auto* group = projects.getGroupManager (0, 0);
    ASSERT_NE (group, nullptr);
    std::vector<float> tone;
    // Keeps the default tone, to tell later when the installed voice has taken over.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! (tone = renderedSamples (projects, *group)).empty(); }, ql::testing::heavyWorkTimeoutMs));

    // Dropped on the window, the package installs through the wizard.
    const auto package = voice_packages::voicePackageFile (packages, voice);
    window->filesDropped ({ package.getFullPathName() }, 100, 100);
    auto* wizard = window->getPackageLauncher().getInstallerPanel();
    ASSERT_NE (wizard, nullptr);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return wizard->getPage() == VoiceInstallerPanel::notes; }));
    // One click leads from the notes to the destination, the next runs the install and ends on the
    // finished page. The click after the loop closes the wizard.
    for (const auto page : { VoiceInstallerPanel::destination, VoiceInstallerPanel::finished })
    {
        mouse->click (inWindow (wizard->getNextButton()));
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return wizard->getPage() == page; }, ql::testing::heavyWorkTimeoutMs))
            << wizard->getErrorText();
    }
    mouse->click (inWindow (wizard->getNextButton()));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return wizard->getParentComponent() == nullptr; }));

    std::vector<float> sung;
    // Waits past both the empty result during rendering and the unchanged default tone.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        sung = renderedSamples (projects, *group);
        return ! sung.empty() && sung != tone;
    }, 120000));
    // The sum of squares is above zero only if some sample is not silent.
    EXPECT_GT (std::inner_product (sung.begin(), sung.end(), sung.begin(), 0.0), 0.0);

    // Its update, dropped too, brings version 2 and says so.
    window->filesDropped ({ voice_packages::updatePackageFile (packages, voice).getFullPathName() }, 100, 100);
    ASSERT_NE (window->getPackageLauncher().getUpdatePanel(), nullptr);
    // The panel is there at once, but the update runs on; its message box marks the end.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! messageBoxesShown().isEmpty(); }, ql::testing::heavyWorkTimeoutMs));
    EXPECT_EQ (messageBoxesShown(), juce::StringArray (voice.name + " has been updated to version 002"));
    // The uninstall further down expects exactly one message box, so this one has to be closed
    // first.
    arrangement_test::clickInModalDialog ("OK");
    // The new version is looked up by name and version, and may appear only some time after the
    // message.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return DatabaseManager::getInstance()->findModel (voice.name, "2") != nullptr; }));

    // The voice panel uninstalls it, every version, once the user confirms.
    auto& panel = openSidePanel<VoicePanel> (0, VoicePanelModel::itemType);
    auto* frame = findSidePanel (VoicePanelModel::itemType);
    ASSERT_NE (frame, nullptr);
    // The button follows the track's voice: enabled while it is installed, and disabled again at
    // the end of this test.
    ASSERT_TRUE (panel.getUninstallButton().isEnabled());
    mouse->click (shownInPanel (*frame, panel.getUninstallButton()));
    // "Version 2", then "Every version".
    for (const auto key : { juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::returnKey })
    {
        // Each key needs an open menu to receive it, so the loop waits for a modal component
        // before every press. Two downs reach the second entry and return picks it.
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
        juce::Component::getCurrentlyModalComponent()->getPeer()->handleKeyPress (juce::KeyPress (key));
    }
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return window->getPackageLauncher().getUninstallPanel() != nullptr; }));
    // The modal component may still be the menu that is closing, so the cast waits for the real
    // dialog, and the item count for its contents.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        auto* question = dynamic_cast<CustomModalDialog*> (juce::Component::getCurrentlyModalComponent());
        return question != nullptr && question->getItems().size() > 0;
    }));
    arrangement_test::clickInModalDialog ("Yes");
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! messageBoxesShown().isEmpty(); }, ql::testing::heavyWorkTimeoutMs));
    EXPECT_EQ (messageBoxesShown(), juce::StringArray (voice.name + " has been successfully uninstalled."));
    arrangement_test::clickInModalDialog ("OK");
    // The collection is gone only when no version of the voice is left, which is what "Every
    // version" asked for.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return DatabaseManager::getInstance()->getCollection (voice.name) == nullptr; }));
    // The folder name is built from the voice's name: a space becomes an underscore and a middle
    // dot is added, so "My Voice" would be "My_Voice·".
    EXPECT_FALSE (voices.getChildFile (voice.name.replaceCharacter (' ', '_') + juce::String::charToString (0x00B7)).exists());
    // Gives the panel time to take in the removal before its button is checked.
    settle();
    EXPECT_FALSE (panel.getUninstallButton().isEnabled());
}

// The parameters are indexes from 0 up to, but not including, the number of voices. GoogleTest
// allows only letters, digits and underscores in these names, so a stem like "a-b" becomes "a_b".
INSTANTIATE_TEST_SUITE_P (Packed, ToolsSyntheticVoice, ::testing::Range<size_t> (0, voice_packages::syntheticVoices().size()),
                          [] (const auto& info) { return voice_packages::syntheticVoices()[info.param].fileStem.replaceCharacter ('-', '_').toStdString(); });
} // namespace
