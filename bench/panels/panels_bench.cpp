/*
 * Times selecting all notes of a 2,000-note group with the note properties panel closed and open;
 * the difference is what the panel costs. The window and its notes are built before the timed
 * loop, and the message loop is run until they settle, so that queued start-up work stays out of
 * the figures. Each iteration clears the selection, selects note by note and then runs the message
 * loop, which lets posted updates count too.
 */
#include "app/MainComponent.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "model/Project.h"
#include "model/Track.h"
#include "ui/panels/NotePropertiesPanel.h"
#include "appmodel/panels/SidePanelKinds.h"
#include "ui/toolkit/ApplicationTheme.h"

#include <benchmark/benchmark.h>

namespace
{
// A window's main component over an application model (no devices, a scratch settings folder)
// whose first track sings 2,000 sixteenths, with or without the note properties panel open; the
// selection's events reach the panel through the component's routing.
struct BenchStudio
{
    explicit BenchStudio (bool notePanelOpen)
    {
        // juce::TemporaryFile only picks a name, so the directory has to be made here.
        folder.getFile().createDirectory();
        // Set before the main component exists, so that its children find the theme from the
        // start.
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        main = std::make_unique<MainComponent> (application.get());
        main->setSize (1600, 1000);
        settle();
        auto& group = application->getProject()->getTrack (0)->mainGroup;
        for (int n = 0; n < 2000; ++n)
        {
            auto note = std::make_unique<Note> (nullptr);
            // Each note starts where the one before ends, so 2,000 sixteenths fill 500 quarters.
            // The pitches stay within 55 to 68.
            note->onset = n * (Blicks::perQuarter / 4);
            note->duration = Blicks::perQuarter / 4;
            note->pitch = 55 + (n * 5) % 14;
            note->lyrics = "la";
            group.insertNoteSorted (std::move (note));
        }
        if (notePanelOpen)
            application->getUIModel().getSidePanelContainer().togglePanel (NotePropertiesModel::itemType);
        settle();
    }
    // The component goes before the application model it was built on, and the default look is
    // cleared before the theme member dies. The scratch folder is deleted last, once nothing is
    // left to use it.
    ~BenchStudio()
    {
        main.reset();
        application.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        ApplicationSettings::deleteInstance();
        scope.reset();
        folder.getFile().deleteRecursively();
    }

    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }

    // What Select All does in the piano roll, then the turn of the message loop that follows.
    void selectAll()
    {
        auto& editor = *application->getBlickBasedEditorModel();
        auto& selection = editor.getSelection();
        // Without clearing first, every iteration after the first would find the notes already
        // selected.
        selection.clearGroups (true);
        selection.clearNotes (true);
        auto* group = editor.getCurrentReference()->getTarget();
        for (int i = 0; i < group->getNumNotes(); ++i)
            selection.selectNote (group->getNote (i));
        // Dispatches for 1 ms, so the wall time of an iteration cannot fall below about that.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    bool hasNotePanel() const
    {
        for (const auto& list : main->getSidePanels())
            for (const auto& component : list)
                if (dynamic_cast<NotePropertiesPanel*> (component.get()) != nullptr)
                    return true;
        return false;
    }

    juce::TemporaryFile folder;
    // Stands between the folder it needs and the application model, which must be created with the
    // scratch folder already in force.
    std::unique_ptr<ApplicationPaths::ScopedApplicationFolder> scope = std::make_unique<ApplicationPaths::ScopedApplicationFolder> (folder.getFile());
    ApplicationTheme theme;
    std::unique_ptr<ApplicationModel> application = std::make_unique<ApplicationModel> (false);
    std::unique_ptr<MainComponent> main;
};

void BM_SelectAllWithNotePanel (benchmark::State& state)
{
    BenchStudio studio (state.range (0) != 0);
    // Guards the comparison: if the panel is missing when wanted, or open when not, the run ends
    // with an error and the loop below does no iterations.
    if (studio.hasNotePanel() != (state.range (0) != 0))
        state.SkipWithError ("the note properties panel is not where it should be");
    for (auto _ : state)
        studio.selectAll();
}
} // namespace

BENCHMARK (BM_SelectAllWithNotePanel)->Arg (0)->Arg (1)->ArgName ("panelOpen")->Unit (benchmark::kMillisecond);
