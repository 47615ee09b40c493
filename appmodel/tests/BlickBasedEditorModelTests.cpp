/*
 * Tests the piano roll editor's model: its geometry and saved layout, the switching of tracks and
 * groups, and how its selection follows changes of the document. In the first fixture the editor
 * stands under a small owner, and ProjectRouter listens to the project, shortens the paths of its
 * events and hands them to the editor. Edits made to the project thus reach the editor as events,
 * and the tests read back its selection, current group and queued status texts. The StudioLayout
 * tests at the end use a whole application model instead, where the layout passes through the
 * application settings.
 */
#include "appmodel/ApplicationModel.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "appmodel/ParameterPanelModel.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "model/NoteEventGatherer.h"
#include "model/tests/AllocationCounter.h"
#include "model/tests/ProjectTestSupport.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/tests/VoiceFolderTestSupport.h"
#include "tools/testing/MessageLoop.h"

#include "ViewModelTestSupport.h"

#include <gtest/gtest.h>

namespace view_model_tests
{
// Feeds the editor the events of a project the way the application model forwards them: the
// current track's below the track, library groups' below the group, the notes' as one summary
// per change.
struct ProjectRouter : TopLevelMessageListener
{
    ProjectRouter (Project& p, BlickBasedEditorModel& e) : TopLevelMessageListener (1), project (p), editor (e) {}

    void handleMessage (ObjectPath path, const juce::Message& event) override
    {
        // The topmost level names the project itself.
        if (path.getNumLevels() < 2 || path.getIndex (-1) != project.getId())
            return;
        // Makes the track or library level the topmost one, whose kind and index are read below.
        // The second descend then leaves a path relative to that track or group, which is what the
        // editor's handlers take.
        path.descend (1);
        // An event the gatherer takes is not forwarded by itself, since the editor hears of note
        // changes through the summary; passing on both would report a change twice.
        if (noteEvents.gather (project, path, event))
            return;
        const auto kind = path.getKind (-1);
        const auto index = path.getIndex (-1);
        // Events of tracks other than the current one go nowhere.
        if (kind == Project::trackKind && editor.getCurrentTrack() == project.getTrack (index))
        {
            path.descend (1);
            // Counts while it is in scope, so the figure covers the editor's answer and leaves out
            // the edit itself and the routing.
            const AllocationCounter::Active counting (editorAllocations);
            editor.handleTrackMessage (path, event);
        }
        else if (kind == Project::libraryKind)
        {
            path.descend (1);
            // Library groups are reported whether or not the current track places them; telling
            // which ones matter is left to the editor.
            editor.handleLibraryGroupMessage (project.getNoteGroup (index), path, event);
        }
    }

    Project& project;
    BlickBasedEditorModel& editor;
    NoteEventGatherer noteEvents;
    AllocationCounter editorAllocations; // made by the editor answering the current track's events
};

struct BlickBasedEditorModelTests : ::testing::Test
{
    BlickBasedEditorModelTests()
    {
        // The link goes both ways: the parent gives the editor's path its upper levels, and the
        // owner's pointer lets such a path be resolved back to the editor.
        editor.setParent (&owner);
        owner.editor = &editor;
        project.getTrack (0)->name = "Lead";
        verse = &project_test::addLibraryGroup (project, "Verse", 100);
        chorus = &project_test::addLibraryGroup (project, "Chorus", 100);
        // The track's main reference has index 0, so Verse gets index 1 and Chorus index 2, the
        // numbers the tests pass to switchToGroup.
        track().addGroupReference (project_test::placeAt (*verse, 0), -1, false);
        track().addGroupReference (project_test::placeAt (*chorus, 1000), -1, false);
        track().mainGroup.addNote (project_test::makeNote (0, 100), -1, false);
        track().mainGroup.addNote (project_test::makeNote (200, 100), -1, false);
    }

    Track& track() { return *project.getTrack (0); }

    // Status texts are queued; this runs the message loop until `count` more have arrived.
    juce::StringArray statusTexts (int count)
    {
        juce::StringArray texts;
        log.inspect = [&] (const juce::Message& m)
        {
            if (auto* status = dynamic_cast<const ApplicationModel::EventStatusBarMessage*> (&m))
                texts.add (status->text);
        };
        // The result can hold more texts than asked for, or fewer if the wait runs out. Callers
        // compare the whole array, so either shows up as a failure.
        ql::testing::runMessageLoopUntil ([&] { return texts.size() >= count; });
        // The function refers to the local array, so it must not stay installed after the return.
        log.inspect = nullptr;
        return texts;
    }

    // Declared before the editor and the router, which refer to its contents, and therefore
    // destroyed after them.
    project_test::UndoableProject undoable;
    Project& project = undoable.project;
    NoteGroup* verse = nullptr;
    NoteGroup* chorus = nullptr;
    EditorOwner owner;
    BlickBasedEditorModel editor;
    ProjectRouter router { project, editor };
    EventLog log;
};
} // namespace view_model_tests

using namespace view_model_tests;

TEST_F (BlickBasedEditorModelTests, NewEditorGeometryAndLayout)
{
    const auto& geometry = editor.getCoordinateSystem();
    EXPECT_EQ (editor.getCurrentTrack(), nullptr);
    // -1 means no group at all, unlike 0, which is the track's main group.
    EXPECT_EQ (editor.getCurrentGroupIndex(), -1);
    EXPECT_EQ (geometry.getSnapping(), 4);
    EXPECT_EQ (geometry.getTimeLimits(), CoordinateState::Range (0.0, 7056000000.0));
    // The time range is ten times 705600000 units, so at 100 pixels for each of these the whole
    // range is 1000 pixels wide at first.
    EXPECT_DOUBLE_EQ (geometry.getTimePxPerUnit() * 705600000.0, 100.0);
    EXPECT_EQ (geometry.getValueLimits(), CoordinateState::Range (12.0, 112.0));
    // The values span 112 - 12 = 100, which at 24 pixels each makes a height of 2400 pixels.
    EXPECT_DOUBLE_EQ (geometry.getValuePxPerUnit(), 24.0);
    EXPECT_EQ (editor.getNumAttachedItems(), 0);
    EXPECT_EQ (editor.getTypeName(), "BlickBasedEditor");

    // Own children are addressed by their kinds, so paths to them resolve.
    for (auto* child : std::initializer_list<NestedObject*> { &editor.getCoordinateSystem(), &editor.getSelection(), &editor.getPianoRollModel() })
        EXPECT_EQ (ObjectPath::resolve (child->getPath()), child);
}

TEST_F (BlickBasedEditorModelTests, TitleMenuAddsAtMostThreePanels)
{
    editor.handleTitleMenuResult (1);
    EXPECT_EQ (editor.getItem (ResizableItemModel::ModeBRAttached, 0)->getContentLength(), 100);
    // One panel exists already, and existing is their number at the start of a round. Rounds 1 and
    // 2 add one each; in round 3 the entry is disabled, and choosing it regardless must add
    // nothing, which leaves three.
    for (int existing = 1; existing <= 3; ++existing)
    {
        SCOPED_TRACE (existing);
        auto menu = editor.getTitleMenu();
        juce::PopupMenu::MenuItemIterator it (menu);
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.getItem().text, "Add Parameter Panel");
        EXPECT_EQ (it.getItem().isEnabled, existing < 3);
        editor.handleTitleMenuResult (1);
    }
    EXPECT_EQ (editor.getNumItems (ResizableItemModel::ModeBRAttached), 3);
    // A result that belongs to no menu entry is ignored.
    editor.handleTitleMenuResult (7);
    EXPECT_EQ (editor.getNumAttachedItems(), 3);
}

TEST_F (BlickBasedEditorModelTests, LayoutSavesAndRestoresPanelsFlagsAndSnapping)
{
    editor.handleTitleMenuResult (1);
    editor.handleTitleMenuResult (1);
    // Changes the second panel alone, so restoring the panels in the wrong order would show.
    dynamic_cast<ParameterPanelModel*> (editor.getItem (1, 1))->editParameterType = ParameterType::tension;
    editor.getPianoRollModel().showPhonemes = true;
    editor.getCoordinateSystem().setSnapping (8);
    const auto saved = editor.saveState();

    BlickBasedEditorModel restored;
    restored.restoreState (saved);
    ASSERT_EQ (restored.getNumItems (ResizableItemModel::ModeBRAttached), 2);
    EXPECT_EQ (dynamic_cast<ParameterPanelModel*> (restored.getItem (1, 1))->editParameterType, ParameterType::tension);
    EXPECT_TRUE (restored.getPianoRollModel().showPhonemes);
    EXPECT_EQ (restored.getCoordinateSystem().getSnapping(), 8);
    // Saving the restored editor and comparing the texts also covers properties the checks above
    // do not name.
    EXPECT_EQ (restored.saveState().toXmlString(), saved.toXmlString()) << saved.toXmlString();
}

TEST_F (BlickBasedEditorModelTests, OutOfRangeLayoutRestoresDefaults)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&)> edit;
        int panels, snapping;
    };
    // The untouched layout has one panel and a snapping of 8, so 8 means that the stored grid was
    // kept and 4 that the default replaced it. An unknown panel is skipped without harm to the
    // rest. In the last row four copies join the one panel, and of these five three are restored,
    // the same limit the title menu keeps.
    const Case cases[] = {
        { "no snapping", [] (auto& t) { t.removeProperty ("snapping", nullptr); }, 1, 4 },
        { "an unknown grid", [] (auto& t) { t.setProperty ("snapping", 5, nullptr); }, 1, 4 },
        { "a negative grid", [] (auto& t) { t.setProperty ("snapping", -16, nullptr); }, 1, 4 },
        { "an unknown panel", [] (auto& t) { t.appendChild (juce::ValueTree ("MixerPanel"), nullptr); }, 1, 8 },
        { "five panels", [] (auto& t) { for (int i = 0; i < 4; ++i) t.appendChild (t.getChild (0).createCopy(), nullptr); }, 3, 8 },
    };
    editor.handleTitleMenuResult (1);
    editor.getCoordinateSystem().setSnapping (8);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Saved afresh in each round, so the damage done by one row does not carry over to the
        // next.
        auto saved = editor.saveState();
        c.edit (saved);
        BlickBasedEditorModel restored;
        restored.restoreState (saved);
        EXPECT_EQ (restored.getNumAttachedItems(), c.panels);
        EXPECT_EQ (restored.getCoordinateSystem().getSnapping(), c.snapping);
    }

    auto saved = editor.saveState();
    saved.setProperty ("contentLength", -40, nullptr);
    saved.getChild (0).setProperty ("contentLength", -1, nullptr);
    saved.getChild (0).setProperty ("attachmentMode", "ModeDetached", nullptr);
    BlickBasedEditorModel restored;
    // Puts the restored editor in the place of the fixture's own under the owner; without this the
    // panel's path at the end could not be resolved to the panel.
    restored.setParent (&owner);
    owner.editor = &restored;
    restored.restoreState (saved);
    // Negative lengths are replaced, here by 300 for the editor and 76 for the panel, and the
    // detached panel comes back attached.
    EXPECT_EQ (restored.getContentLength(), 300);
    ASSERT_EQ (restored.getNumItems (ResizableItemModel::ModeBRAttached), 1);
    auto* panel = restored.getItem (ResizableItemModel::ModeBRAttached, 0);
    EXPECT_EQ (panel->getContentLength(), 76);
    EXPECT_EQ (ObjectPath::resolve (panel->getPath()), panel);
}

TEST_F (BlickBasedEditorModelTests, SwitchingTracksAndGroups)
{
    editor.setCurrentTrack (&track(), true);
    EXPECT_EQ (editor.getCurrentReference(), &track().mainRef);
    EXPECT_EQ (editor.getSelection().getCurrentReference(), &track().mainRef);
    EXPECT_EQ (editor.getCurrentGroupIndex(), 0);
    // Entering a track also enters its main group, so both switches are reported, once each, while
    // the user reads a single text about the track.
    EXPECT_EQ (log.count<BlickBasedEditorModel::EventTrackSwitched>(), 1);
    EXPECT_EQ (log.count<BlickBasedEditorModel::EventGroupSwitched>(), 1);
    EXPECT_EQ (log.count<CoordinateSystem::EventUpdate>(), 1);
    EXPECT_EQ (statusTexts (1), juce::StringArray ("Entered track \"Lead\"."));

    editor.switchToGroup (2, false);
    EXPECT_EQ (editor.getCurrentGroupIndex(), 2);
    EXPECT_EQ (editor.getSelection().getCurrentReference(), track().getGroupReference (2));
    EXPECT_EQ (statusTexts (1), juce::StringArray ("Entered group \"Chorus\"."));

    // Moving from Chorus straight to Verse names just the group entered. Returning to index 0
    // names the group that was left, since the main group is not announced as a group.
    editor.switchToGroup (1, false);
    editor.switchToGroup (0, false);
    EXPECT_EQ (statusTexts (2), juce::StringArray ("Entered group \"Verse\".", "Exited from group \"Verse\"."));

    editor.switchToGroup (3, false); // out of range: ignored
    EXPECT_EQ (editor.getCurrentGroupIndex(), 0);
}

TEST_F (BlickBasedEditorModelTests, GroupSwitchingMenuTicksTheCurrentGroup)
{
    editor.setCurrentTrack (&track(), true);
    editor.switchToGroup (2, false);
    auto menu = editor.getGroupSwitchingMenu (nullptr);
    juce::StringArray texts;
    std::vector<bool> ticks;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        ticks.push_back (it.getItem().isTicked);
    }
    // The main group has no row, and the number behind each name is the group's index. Rows and
    // indices are therefore one apart: row 0 leads to group 1.
    EXPECT_EQ (texts, juce::StringArray ("Verse 1", "Chorus 2"));
    EXPECT_EQ (ticks, (std::vector<bool> { false, true }));

    juce::PopupMenu::MenuItemIterator it (menu);
    it.next();
    // Runs what choosing the first row would run; the current group goes from 2 to 1.
    it.getItem().action();
    EXPECT_EQ (editor.getCurrentGroupIndex(), 1);
}

// How the editor follows the document: one event per row, on a selection of the first note of
// the track (with an edit open on it), the first further reference and a loudness point of the
// current group, which the second further reference places.
TEST_F (BlickBasedEditorModelTests, DocumentEventsKeepTheSelectionValid)
{
    struct Case
    {
        const char* name;
        std::function<void (BlickBasedEditorModelTests&)> change;
        bool selectionKept, pointsKept;
        int editOpenAfter; // the selected note's open edit: 1 still open, 0 finished, -1 the note is gone
        int groupIndex;
    };
    const ParameterType loudness { ParameterType::loudness, {} };
    // Removing a note or a reference empties the selection, even when the removed one was not
    // selected, while adding a note leaves it alone and a changed curve drops just the selected
    // points. The open edit is finished by the removals except that of the current reference,
    // where it stays open. The index follows the current reference: with reference 1 gone, 2
    // becomes 1; with reference 2 itself gone, the editor falls back to the main group, 0.
    const Case cases[] = {
        { "a note added", [] (auto& f) { f.track().mainGroup.addNote (project_test::makeNote (900, 10), -1, true); }, true, true, 1, 2 },
        { "the selected note removed", [] (auto& f) { f.track().mainGroup.removeNote (0, true); }, false, false, -1, 2 },
        { "another note of the track removed", [] (auto& f) { f.track().mainGroup.removeNote (1, true); }, false, false, 0, 2 },
        { "a library group's note removed", [] (auto& f) { f.verse->removeNote (0, true); }, false, false, 0, 2 },
        { "points of a curve changed", [&] (auto& f) { f.chorus->getParameter (loudness)->addPoint (500, 1.0f, true); }, true, false, 1, 2 },
        { "the selected reference removed", [] (auto& f) { f.track().removeGroupReference (1, true); }, false, false, 0, 1 },
        { "the current reference removed", [] (auto& f) { f.track().removeGroupReference (2, true); }, false, false, 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The rows share one project, so each round first puts back what an earlier one removed.
        // The count leaves out the main reference: two stands for indices 1 and 2. Once Verse's
        // reference has been removed, both are placements of Chorus, which suits the rows that
        // follow, as they need Chorus at index 2.
        while (track().getNumGroupReferences() < 2)
            track().addGroupReference (project_test::placeAt (*chorus, 1000), -1, false);
        while (track().mainGroup.getNumNotes() < 2)
            track().mainGroup.addNote (project_test::makeNote (200, 100), -1, false);
        if (verse->getNumNotes() == 0)
            verse->addNote (project_test::makeNote (0, 100), -1, false);

        editor.setCurrentTrack (&track(), true);
        editor.switchToGroup (2, true);
        auto* note = track().mainGroup.getNote (0);
        editor.getSelection().selectNote (note);
        editor.getSelection().selectGroup (track().getGroupReference (1));
        chorus->getParameter (loudness)->addPoint (100, 0.5f, false);
        // Points are selected by their position, so this picks the point just added at 100.
        editor.getSelection().selectPoints (loudness, { 100 });
        ASSERT_TRUE (editor.getSelection().hasSelectedPoints());
        // Starts an edit of the selected note, which leaves it with a snapshot; hasSnapshot tells
        // below whether that edit is still open.
        track().mainGroup.beginNoteEdit (0);

        c.change (*this);
        const auto& selection = editor.getSelection();
        // Kept means that the note and the reference are both still selected; losing either counts
        // as not kept.
        EXPECT_EQ (! selection.getSelectedNotes().empty() && ! selection.getSelectedGroupReferences().empty(), c.selectionKept);
        EXPECT_EQ (selection.hasSelectedPoints(), c.pointsKept);
        EXPECT_EQ (editor.getCurrentGroupIndex(), c.groupIndex);
        // The selection has its own current reference, which must move together with the editor's,
        // also after a fall back to the main group.
        EXPECT_EQ (editor.getSelection().getCurrentReference(), editor.getCurrentReference());
        // With the selected note removed there is no edit to ask about, and note may no longer
        // point to a living object, so -1 skips the check.
        if (c.editOpenAfter >= 0)
        {
            EXPECT_EQ (note->hasSnapshot(), c.editOpenAfter == 1);
        }
        // Clears the selection and closes an edit still open, so the next round can begin its own
        // from a note without a snapshot.
        editor.getSelection().clearAll (true);
        if (c.editOpenAfter == 1)
            track().mainGroup.finishNoteEdit (0, -1, true);
    }
    // Lets queued status texts arrive while the fixture still exists.
    statusTexts (1);
}

// Every note removed makes the editor clear its selection: a change that removes many selected
// notes, whichever way it comes, walks the selection in proportion to the notes, not once per note,
// and keeps track of the notes gone without an allocation for each.
TEST_F (BlickBasedEditorModelTests, RemovingManySelectedNotesWalksTheSelectionOnce)
{
    constexpr int count = 200;
    struct Case
    {
        const char* name;
        std::function<void (BlickBasedEditorModelTests&)> removeAll;
        bool oneChange; // heard as one summary (this undo, outside a compound change, is not)
    };
    const Case cases[] = {
        { "Delete", [] (auto& f) { f.editor.getSelection().deleteSelection(); }, true },
        { "undo of their adding", [] (auto& f) { f.undoable.undoManager.undo(); }, false },
    };
    const ParameterType loudness { ParameterType::loudness, {} };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& group = track().mainGroup;
        editor.setCurrentTrack (&track(), true);
        // The first new transaction separates the adding from what came before, and the second,
        // after the loop, closes it. One undo then takes back exactly these 200 notes.
        undoable.undoManager.beginNewTransaction();
        // The notes start at 5000, 10 apart and 10 long, so they touch without overlapping and lie
        // clear of the fixture's notes at 0 and 200.
        for (int i = 0; i < count; ++i)
            group.addNote (project_test::makeNote (5000 + i * 10, 10), -1, true);
        undoable.undoManager.beginNewTransaction();
        for (int i = 0; i < group.getNumNotes(); ++i)
            editor.getSelection().selectNote (group.getNote (i));
        editor.getSelection().selectGroup (track().getGroupReference (1));
        group.getParameter (loudness)->addPoint (100, 0.5f, false);
        editor.getSelection().selectPoints (loudness, { 100 });
        // Read after the selection has been built up, so the steps taken by selecting are not
        // charged to the removal.
        const auto before = editor.getSelection().getSelectionSteps();
        const auto allocationsBefore = router.editorAllocations.getCount();

        c.removeAll (*this);
        EXPECT_FALSE (editor.getSelection().hasSelectedContent());
        // The bound is 4 * 200 = 800 steps, enough for a few walks over the notes. One walk for
        // each removed note would come to something like 200 * 200 = 40000.
        EXPECT_LE (editor.getSelection().getSelectionSteps() - before, 4u * count);
        if (c.oneChange && AllocationCounter::isAvailable())
        {
            // Fewer than 100 allocations for 200 notes rules out even one for each note.
            EXPECT_LT (router.editorAllocations.getCount() - allocationsBefore, count / 2);
        }
    }
}

TEST_F (BlickBasedEditorModelTests, TakeCommandsNeedASelectionAndAVoiceThatMakesTakes)
{
    voice_folder_test::VoiceFolder voices;
    voices.addVersion ("aria", "aria.qlv", "Aria", "1");
    DatabaseManager::getInstance()->setDatabasesFolder (voices.getFolder());
    editor.setCurrentTrack (&track(), true);
    EXPECT_FALSE (editor.canGenerateTakes()); // nothing selected

    // With a note selected, the refusals below can no longer come from an empty selection and must
    // be due to the voice.
    editor.getSelection().selectNote (track().mainGroup.getNote (0));
    struct Case
    {
        const char* voice;
        bool pitchTakes;
    };
    // Neither a voice that is not installed nor a standard voice makes takes of either kind.
    for (const auto& c : { Case { "Ghost", true }, Case { "Aria", true }, Case { "Aria", false } })
    {
        SCOPED_TRACE (juce::String (c.voice) + (c.pitchTakes ? " pitch" : " timbre"));
        track().mainRef.database.name = c.voice;
        editor.getPianoRollModel().retakeTargetPitch = c.pitchTakes;
        EXPECT_FALSE (editor.canGenerateTakes());
    }
    // The manager is shared by the whole process, so it must let go of this folder before voices
    // is destroyed and other tests run.
    DatabaseManager::getInstance()->setDatabasesFolder ({});
}

namespace view_model_tests
{
using StudioLayout = ql::testing::ApplicationModelFixture;
} // namespace view_model_tests

TEST_F (StudioLayout, TheEditorLayoutLivesInTheSettings)
{
    model->initialiseLayout();
    auto* editor = model->getBlickBasedEditorModel();
    ASSERT_EQ (editor->getNumAttachedItems(), 1); // the default layout's panel
    dynamic_cast<ParameterPanelModel*> (editor->getItem (1, 0))->viewParameterType = ParameterType::breathiness;
    editor->getPianoRollModel().showWaveform = false;
    editor->getCoordinateSystem().setSnapping (16);
    // The fixture's listener is taken off while the model it is attached to still exists.
    model->removeListener (&forwarded);
    model.reset(); // the session ends: its layout goes to the settings

    model = makeModel();
    model->initialiseLayout();
    // The earlier pointer ended with the first model, so the editor has to be fetched again.
    // Whatever it holds now can have come only through the settings.
    editor = model->getBlickBasedEditorModel();
    ASSERT_EQ (editor->getNumAttachedItems(), 1);
    EXPECT_EQ (dynamic_cast<ParameterPanelModel*> (editor->getItem (1, 0))->viewParameterType, ParameterType::breathiness);
    EXPECT_FALSE (editor->getPianoRollModel().showWaveform);
    EXPECT_EQ (editor->getCoordinateSystem().getSnapping(), 16);
}

TEST_F (StudioLayout, ASettingsFileOutOfRangeRestoresDefaults)
{
    // Copies of a juce::ValueTree share their data, so appending to layout changes the settings
    // section itself. This must come before initialiseLayout, which reads it.
    auto layout = ApplicationSettings::getInstance().getUILayoutSection();
    juce::ValueTree window ("UIModel");
    juce::ValueTree editorLayout ("BlickBasedEditor");
    editorLayout.setProperty ("snapping", 0x7fffffff, nullptr).setProperty ("contentLength", -300, nullptr);
    juce::ValueTree panel ("ParameterPanel");
    panel.setProperty ("contentLength", -20, nullptr).setProperty ("magnification", 0, nullptr).setProperty ("editType", "noSuchCurve", nullptr);
    editorLayout.appendChild (panel, nullptr);
    editorLayout.appendChild (juce::ValueTree ("NoSuchPanel"), nullptr);
    window.appendChild (editorLayout, nullptr);
    layout.appendChild (window, nullptr);

    model->initialiseLayout();
    auto* editor = model->getBlickBasedEditorModel();
    EXPECT_EQ (editor->getCoordinateSystem().getSnapping(), BlickBasedEditorModel::defaultSnapping);
    EXPECT_EQ (editor->getContentLength(), editor->getMinimumContentLength());
    // The damaged parameter panel is repaired and kept, while the child of unknown type is left
    // out, so one of the two panels remains.
    ASSERT_EQ (editor->getNumAttachedItems(), 1);
    auto* restored = dynamic_cast<ParameterPanelModel*> (editor->getItem (1, 0));
    EXPECT_EQ (restored->getContentLength(), restored->getMinimumContentLength());
    // A stored magnification of 0 is raised to 1, and a curve name that matches nothing gives
    // pitchDelta.
    EXPECT_EQ (restored->magnification, 1);
    EXPECT_EQ (restored->editParameterType, ParameterType::pitchDelta);
}

TEST_F (StudioLayout, SwitchingDirectPitchEditingClearsTheEditorSelection)
{
    model->initialiseLayout();
    auto* editor = model->getBlickBasedEditorModel();
    auto& group = project().getTrack (0)->mainGroup;
    group.addNote (project_test::makeNote (0, 100), -1, false);

    struct Case
    {
        const char* name;
        std::function<void (PianoRollModel&)> change;
        bool cleared;
    };
    // The order matters: the second row switches off what the first switched on, so both are real
    // changes of mode. The last row sets a plain field, which announces nothing by itself, and
    // therefore calls postChanged.
    const Case cases[] = {
        { "direct pitch editing on", [] (auto& roll) { roll.setDirectPitchEditing (true); }, true },
        { "and off again", [] (auto& roll) { roll.setDirectPitchEditing (false); }, true },
        { "the pencil tool", [] (auto& roll) { roll.setFreehand (true); }, false },
        { "a display switch", [] (auto& roll) { roll.showPhonemes = true; roll.postChanged (false, false); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Selects again in each round, because a row that clears the selection would leave the
        // next one nothing to lose.
        editor->getSelection().selectNote (group.getNote (0));
        c.change (editor->getPianoRollModel());
        EXPECT_EQ (editor->getSelection().getSelectedNotes().empty(), c.cleared);
    }
}
