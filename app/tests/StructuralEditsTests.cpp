// Changes of the document's structure made as a user makes them in the main window (files
// dropped on it, clicks and keys through its peer), heard by the views through the window's own
// routing: the views stay in step with the document and never read what was taken out of it.
#include "app/tests/StudioWindowFixture.h"
#include "ui/arrangement/ArrangementGroup.h"
#include "ui/arrangement/TrackArrangeArea.h"
#include "ui/arrangement/TrackControlArea.h"
#include "ui/trackeditor/PianoRollComponent.h"
#include "ui/trackeditor/PianoRollNoteArea.h"

namespace
{
using namespace window_test;

class StructuralEdits : public StudioWindow
{
protected:
    void chooseFromMenu (juce::CommandID command) { invoke (command); }
    // Block 1 of a row shows the track's first placed group.
    ArrangementGroup* block (int row, int number) { return arrangement().getLanes().getBlock (row, number); }
    void doubleClickBlock (int number)
    {
        auto* b = block (0, number);
        ASSERT_NE (b, nullptr) << number;
        mouse->waitOutDoubleClick();
        mouse->click (inWindow (*b));
        mouse->click (inWindow (*b));
        settle();
    }
    void clickBlock (int number)
    {
        auto* b = block (0, number);
        ASSERT_NE (b, nullptr) << number;
        mouse->waitOutDoubleClick();
        mouse->click (inWindow (*b));
        settle();
    }

    // The views show the document as it is: a header per track, and in the editor a note area
    // per group of its track, each for the reference at its place.
    void expectViewsInStepWithTheDocument()
    {
        EXPECT_EQ (arrangement().getHeaders().getNumHeaders(), project().getNumTracks());
        auto* track = editorModel().getCurrentTrack();
        ASSERT_NE (track, nullptr);
        ASSERT_EQ (model->getCurrentTrack(), track);
        ASSERT_EQ (pianoRoll().getNumNoteAreas(), track->getNumGroupReferences() + 1);
        for (int i = 0; i <= track->getNumGroupReferences(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (pianoRoll().getNoteArea (i)->getReference(), track->getGroupReference (i));
            EXPECT_NE (track->getGroupReference (i)->getTarget(), nullptr);
        }
        const auto current = editorModel().getCurrentGroupIndex();
        EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (current, track->getNumGroupReferences())) << current;
    }
};
} // namespace

TEST_F (StructuralEdits, EveryScoreTheCorpusHoldsDropsInAsTracksAndUndoesAndRedoes)
{
    const juce::File corpus (QL_FORMAT_CORPUS);
    const auto scores = corpus.findChildFiles (juce::File::findFiles, true);
    ASSERT_GE (scores.size(), 7);
    for (const auto& score : scores)
    {
        SCOPED_TRACE (score.getFileName().toStdString());
        const auto before = project().getNumTracks();

        // Dropped on the window and answered "Create New Tracks".
        juce::ComponentPeer::DragInfo drop;
        drop.files.add (score.getFullPathName());
        drop.position = inWindow (arrangement());
        window->getPeer()->handleDragMove (drop);
        window->getPeer()->handleDragDrop (drop);
        // A seed the readers must refuse is named in a warning and adds nothing.
        if (score.getFileName().startsWith ("refused-"))
        {
            const auto named = [&] { return answers->warnings.joinIntoString ("\n").contains (score.getFullPathName()); };
            ASSERT_TRUE (ql::testing::runMessageLoopUntil (named)) << "a warning naming the refused score";
            EXPECT_EQ (project().getNumTracks(), before);
            continue;
        }
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return project().getNumTracks() > before; }))
            << answers->warnings.joinIntoString ("\n");
        settle();
        EXPECT_TRUE (answers->questions.contains ("Import: Create new tracks for the imported project?"));
        const auto after = project().getNumTracks();
        EXPECT_EQ (editorModel().getCurrentTrack(), project().getTrack (after - 1)) << "the editor shows the last track added";
        expectViewsInStepWithTheDocument();

        press (C::editUndo);
        EXPECT_EQ (project().getNumTracks(), before);
        expectViewsInStepWithTheDocument();
        press (C::editRedo);
        EXPECT_EQ (project().getNumTracks(), after);
        expectViewsInStepWithTheDocument();
    }
    toolkit_test::saveScreenshot (window->createComponentSnapshot (window->getLocalBounds()), "window-after-imports");
}

TEST_F (StructuralEdits, TheEditedGroupRemovedFromTheArrangementUndoneAndRedone)
{
    // The first track sings four notes and holds a verse placed twice (a shared group).
    auto& track = *project().getTrack (0);
    for (int i = 0; i < 4; ++i)
        track.mainGroup.addNote (makeNote (i * quarter, quarter, 60 + i), -1, false);
    auto* verse = project().getNoteGroup (project().addNoteGroup (std::make_unique<NoteGroup> ("verse"), -1, false));
    for (int i = 0; i < 4; ++i)
        verse->addNote (makeNote (i * quarter, quarter, 67 + i), -1, false);
    for (const auto offset : { 8 * quarter, 16 * quarter })
    {
        auto reference = std::make_unique<NoteGroupReference> (verse, &track);
        reference->blickOffset = offset;
        track.addGroupReference (std::move (reference), 0, false);
    }
    model->getUndoManager().clearUndoHistory();
    settle();

    struct Case
    {
        const char* what;
        std::function<void()> remove; // with the editor inside group 1, which is selected
        juce::CommandID undo, redo;   // the steps that bring it back and take it out again
        int placementsLost;           // Dissociate puts a placement of a new group in its place
    };
    const auto placeOneMore = [&] {
        project().newUndoRecord();
        auto reference = std::make_unique<NoteGroupReference> (verse, &track);
        reference->blickOffset = 4 * quarter;
        track.addGroupReference (std::move (reference), 0, true);
        settle();
    };
    const Case cases[] {
        { "Delete", [&] { press (C::editDelete); }, C::editUndo, C::editRedo, 1 },
        { "Cut", [&] { press (C::editCut); }, C::editUndo, C::editRedo, 1 },
        { "Disband", [&] { press (C::modifyDisbandGroup); }, C::editUndo, C::editRedo, 1 },
        { "Dissociate", [&] { chooseFromMenu (C::modifyDissociateGroup); }, C::editUndo, C::editRedo, 0 },
        { "Undo of its placement", [&] { press (C::editUndo); }, C::editRedo, C::editUndo, 1 },
        { "Undo of Merge into Group", [&] { press (C::editUndo); }, C::editRedo, C::editUndo, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String what (c.what);
        if (what == "Undo of its placement")
            placeOneMore();
        if (what == "Undo of Merge into Group")
        {
            // Two of the track's own notes become a group placed where they were.
            mouse->waitOutDoubleClick();
            mouse->click (inWindow (pianoRoll()));
            auto& selection = editorModel().getSelection();
            selection.selectNote (track.mainGroup.getNote (0));
            selection.selectNote (track.mainGroup.getNote (1));
            press (C::modifyMergeIntoGroup);
            ASSERT_EQ (track.getNumGroupReferences(), 3);
            ASSERT_EQ (track.getGroupReference (1)->getTarget()->getNumNotes(), 2);
        }
        const auto references = track.getNumGroupReferences();

        // Inside the group and with its block selected, as a double-click leaves them.
        doubleClickBlock (1);
        ASSERT_EQ (editorModel().getCurrentGroupIndex(), 1);
        clickBlock (1);
        expectViewsInStepWithTheDocument();

        c.remove();
        EXPECT_EQ (track.getNumGroupReferences(), references - c.placementsLost);
        EXPECT_EQ (editorModel().getCurrentGroupIndex(), 0) << "the editor left the removed group";
        expectViewsInStepWithTheDocument();

        // Back, into it again, and out once more.
        press (c.undo);
        EXPECT_EQ (track.getNumGroupReferences(), references);
        expectViewsInStepWithTheDocument();
        doubleClickBlock (1);
        ASSERT_EQ (editorModel().getCurrentGroupIndex(), 1);
        press (c.redo);
        EXPECT_EQ (track.getNumGroupReferences(), references - c.placementsLost);
        EXPECT_EQ (editorModel().getCurrentGroupIndex(), 0);
        expectViewsInStepWithTheDocument();

        // The next case starts from the two verses again.
        while (model->canUndo())
            press (C::editUndo);
        model->getUndoManager().clearUndoHistory();
        ASSERT_EQ (track.getNumGroupReferences(), 2);
        ASSERT_EQ (track.mainGroup.getNumNotes(), 4);
    }
}
