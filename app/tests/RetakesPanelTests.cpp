// The AI retakes panel in the real window on the synthetic AI voice, worked as a user works it:
// opened from the launch bar, the "Timbre" tab chosen, takes generated with the panel's button,
// a take chosen from the list and undone in one step, and a row clicked right after a selected
// note was deleted, before the list had been rebuilt.
#include "app/tests/StudioWindowFixture.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/DatabaseRuntimeManager.h"
#include "render/runtimes/VoiceDatabaseNames.h"
#include "render/runtimes/tests/InstalledVoiceTestSupport.h"
#include "services/analytics/SessionAnalytics.h"
#include "ui/panels/SidePanelLaunchBar.h"
#include "ui/panels/retakes/DigitalRetakesPanel.h"

namespace
{
using namespace window_test;

class RetakesPanelWindow : public StudioWindow
{
protected:
    void SetUp() override
    {
        voices.getFile().createDirectory();
        auto entries = installed_voice_test::identity ("Nova", "1");
        entries[VoiceDatabaseNames::timbreRetakesEntry] = "true";
        entries[VoiceDatabaseNames::pitchModelGen1] = "model"; // can make pitch takes
        const auto file = voices.getFile().getChildFile ("nova/v.qlv");
        file.getParentDirectory().createDirectory();
        const auto bytes = installed_voice_test::singingAIVoice (entries);
        file.replaceWithData (bytes.data(), bytes.size());
        DatabaseManager::getInstance()->setDatabasesFolder (voices.getFile());

        StudioWindow::SetUp();
        track (0).mainRef.database.name = "Nova";
        for (int i = 0; i < 3; ++i)
            track (0).mainGroup.addNote (makeNote (i * quarter, quarter, 60 + i), -1, false);
        settle();
    }
    void TearDown() override
    {
        StudioWindow::TearDown();
        SessionAnalytics::deleteInstance(); // made by the take list's usage events
        LRS::DatabaseRuntimeManager::getInstance().clear();
        DatabaseManager::getInstance()->setDatabasesFolder ({});
        voices.getFile().deleteRecursively();
    }

    DigitalRetakesPanel& openPanel()
    {
        const auto index = SidePanelItemType::getRegisteredTypes().indexOf (&DigitalRetakesModel::itemType);
        clickAt (inWindow (*main().getLaunchBar()->getButton (index)));
        DigitalRetakesPanel* panel = nullptr;
        for (const auto& list : main().getSidePanels())
            for (const auto& component : list)
                if (auto* p = dynamic_cast<DigitalRetakesPanel*> (component.get()))
                    panel = p;
        EXPECT_NE (panel, nullptr);
        return *panel;
    }
    std::vector<int32_t> activeTimbreTakes()
    {
        std::vector<int32_t> ids;
        for (int i = 0; i < track (0).mainGroup.getNumNotes(); ++i)
            ids.push_back (track (0).mainGroup.getNote (i)->timbreTakes.getActiveTakeId());
        return ids;
    }
    std::vector<juce::String> rowTitles (DigitalRetakesPanel& panel)
    {
        std::vector<juce::String> titles;
        for (int i = 0; i < panel.getTakeList().getNumItems(); ++i)
            titles.push_back (panel.getTakeList().getItem (i)->getTitle());
        return titles;
    }
    void selectAllNotes()
    {
        click (pianoRoll());
        press (C::editSelectAll);
    }

    juce::TemporaryFile voices;
};

TEST_F (RetakesPanelWindow, GeneratesAndChoosesTimbreTakesOfTheSelectedNotes)
{
    auto& panel = openPanel();
    clickAt (inWindow (panel.getTabs(), { panel.getTabs().getWidth() * 3 / 4, panel.getTabs().getHeight() / 2 }));
    EXPECT_EQ (panel.getTabs().getCurrentTab(), 1);
    EXPECT_FALSE (editorModel().getPianoRollModel().retakeTargetPitch);
    EXPECT_EQ (panel.getMessage(), "No content is selected. Display global settings that apply to all the notes.");
    EXPECT_EQ (rowTitles (panel), std::vector<juce::String> { "Global Settings" });

    selectAllNotes();
    EXPECT_EQ (panel.getTitleLabel().getText(), "Selection: 3 notes");
    EXPECT_TRUE (panel.getTitleLabel().isHighlighted());
    ASSERT_TRUE (panel.getGenerateButton().isShowing() && panel.getGenerateButton().isEnabled());

    click (panel.getGenerateButton());
    click (panel.getGenerateButton());
    EXPECT_EQ (activeTimbreTakes(), (std::vector<int32_t> { 2, 2, 2 }));
    EXPECT_EQ (rowTitles (panel), (std::vector<juce::String> { "Default Take", "Take 1", "Take 2" }));
    EXPECT_EQ (panel.getTakeList().getSelectedIndex(), 2);
    screenshot (panel, "retakes-panel-two-takes");

    // A row keeps its slider through a rebuild that another selection causes.
    auto* row = panel.getTakeList().getItem (1);
    auto* slider = &dynamic_cast<TakeListItem*> (row)->getSlider();
    click (*row);
    EXPECT_EQ (activeTimbreTakes(), (std::vector<int32_t> { 1, 1, 1 }));
    EXPECT_TRUE (slider->isShowing());
    press (C::editUndo);
    EXPECT_EQ (activeTimbreTakes(), (std::vector<int32_t> { 2, 2, 2 }));
    editorModel().getSelection().unselectNote (track (0).mainGroup.getNote (0), false);
    settle();
    EXPECT_EQ (panel.getTitleLabel().getText(), "Selection: 2 notes");
    EXPECT_EQ (panel.getTakeList().getItem (1), row);
    EXPECT_EQ (&dynamic_cast<TakeListItem*> (row)->getSlider(), slider);
}

TEST_F (RetakesPanelWindow, ARowActsOnTheNotesThereAreNowNotOnThoseOfTheLastRebuild)
{
    auto& panel = openPanel();
    clickAt (inWindow (panel.getTabs(), { panel.getTabs().getWidth() * 3 / 4, panel.getTabs().getHeight() / 2 }));
    selectAllNotes();
    click (panel.getGenerateButton());
    click (panel.getGenerateButton());
    ASSERT_EQ (panel.getTakeList().getNumItems(), 3);

    // The first note goes (the editor's selection with it), and the row of take 1 is clicked
    // before the list hears of it: the click finds nothing selected to act on.
    const auto rowAt = inWindow (*panel.getTakeList().getItem (1));
    track (0).mainGroup.removeNote (0, true);
    mouse->click (rowAt);
    settle();
    EXPECT_EQ (activeTimbreTakes(), (std::vector<int32_t> { 2, 2 }));
    EXPECT_EQ (track (0).mainRef.timbreTakes.getNumTakes(), 1);
    EXPECT_EQ (rowTitles (panel), std::vector<juce::String> { "Global Settings" });

    // The two notes there are now, selected again, take the click.
    selectAllNotes();
    click (*panel.getTakeList().getItem (1));
    EXPECT_EQ (activeTimbreTakes(), (std::vector<int32_t> { 1, 1 }));
}

TEST_F (RetakesPanelWindow, EnterAutoModeSwitchesTheNotesOfTheSelectedGroupsInOneUndoStep)
{
    auto& verse = addLibraryGroup ("verse");
    for (int i = 0; i < 2; ++i)
    {
        auto note = makeNote (i * quarter, quarter, 64);
        note->setInstantMode (false);
        verse.addNote (std::move (note), -1, false);
    }
    auto& placed = place (verse, track (0), 8 * quarter);
    auto& panel = openPanel();
    const auto automatic = [&] { return std::vector<bool> { verse.getNote (0)->isInstantMode(), verse.getNote (1)->isInstantMode() }; };
    for (const auto keepManualPitch : { true, false })
    {
        SCOPED_TRACE (keepManualPitch ? "manual pitch kept" : "manual pitch reset");
        ApplicationSettings::getInstance().setResetPitchFromManualToSingMode (! keepManualPitch);
        editorModel().getSelection().clearAll (true);
        editorModel().getSelection().selectGroup (&placed);
        settle();
        EXPECT_EQ (panel.getMessage(), "For pitch editing, AI Retakes feature is not available under Manual Mode.");
        ASSERT_TRUE (panel.getAutoModeButton().isShowing());

        // Without a turn of the message loop after the click: the progress window goes by itself
        // once no pitch job is left.
        mouse->waitOutDoubleClick();
        mouse->click (inWindow (panel.getAutoModeButton()));
        auto* progress = juce::Component::getCurrentlyModalComponent();
        EXPECT_EQ (progress != nullptr && progress->getName() == "Project Conversion", keepManualPitch)
            << "the kept deviation is re-expressed against the automatic pitch";
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        EXPECT_EQ (automatic(), (std::vector<bool> { true, true }));
        undoManager().undo();
        settle();
        EXPECT_EQ (automatic(), (std::vector<bool> { false, false })) << "one undo step";
    }
}
} // namespace
