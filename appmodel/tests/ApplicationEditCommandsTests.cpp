/*
 * Runs the editing commands of an application model against a small project built in memory and
 * checks the resulting notes, groups, selections, warnings and undo history. Tests that use the
 * common scene build it first, select notes in the editor or groups in the arrangement, set the
 * fake dialogs' answer, and then invoke a command by its ID or call an edit directly. The project
 * written out as text before and after serves as the measure of change. The scene ends by clearing
 * the undo history, so whatever can be undone afterwards comes from the edit under test.
 */
#include "appmodel/ApplicationCommands.h"
#include "appmodel/InstrumentalTracks.h"
#include "appmodel/tests/ApplicationModelTestSupport.h"
#include "editing/SmartQuantization.h"
#include "formats/ImportSupport.h"
#include "formats/QLPProjectFormat.h"
#include "model/ProjectBounds.h"
#include "model/StudioBounds.h"
#include "model/tests/ProjectTestSupport.h"
#include "tools/testing/LanguageData.h"
#include "tools/testing/MessageLoop.h"

using ql::testing::ApplicationModelFixture;

namespace
{
// The scene's fractions of q (a half, a quarter, a sixteenth) are all whole numbers, so positions
// can be compared exactly.
constexpr int64_t q = 705600000;
const ParameterType pitchDelta { ParameterType::pitchDelta, {} };

// The first track's main group holds three notes with phonemes, detune, attributes and a pitch
// deviation under them: the second starts a sixteenth after the first ends and ends where the
// third would start, the third sits just off the beat at a high pitch. A library group is placed
// twice (references 1 and 2) and another once, just off the beat (reference 3).
struct EditCommands : ApplicationModelFixture
{
    // Can be called repeatedly within one test. Both selections are emptied before newProject()
    // replaces the notes and references they point to.
    void buildScene()
    {
        editor().clearAll (true);
        arrangement().clearAll (true);
        model->newProject();
        auto& p = project();
        auto& main = track().mainGroup;
        struct Spec
        {
            int64_t onset, duration;
            const char* lyric;
            int32_t pitch;
        };
        // The gaps matter to several cases: note 0 ends at q and note 1 starts at q + q/16, while
        // note 1 ends at 2q and note 2 starts at 2q + 1000. Note 2's offset of 1000 gives the
        // snapping commands something to correct.
        for (const auto& spec : { Spec { 0, q, "la", 60 }, Spec { q + q / 16, q - q / 16, "li", 62 }, Spec { 2 * q + 1000, q, "lu", 105 } })
        {
            auto n = project_test::makeNote (spec.onset, spec.duration, spec.lyric);
            n->pitch = spec.pitch;
            // Each deviation set here gives one of the reset commands something to remove. Without
            // it, the command would leave the saved text unchanged and its case would fail.
            n->phonemes = "l a";
            n->detune = 10;
            n->attributes.dF0Left = 0.2f;
            n->attributes.tNoteOffset = 0.01f;
            n->systemAttributes.dF0Left = 0.3f;
            main.addNote (std::move (n), -1, false);
        }
        // Lays 13 points, at 0, q/4 and so on up to 3q, all at the same value. Because the line is
        // flat, its inner points are redundant, which is what the simplifying case relies on when
        // it expects fewer than 13.
        for (int64_t t = 0; t <= 3 * q; t += q / 4)
            main.getParameter (pitchDelta)->addPoint (t, 20.0f, false);
        // This curve belongs to the reference, not to the group's own parameter above, and only
        // the Instant Mode case checks it. The point at q/2 lies under note 0, the note that case
        // selects.
        track().mainRef.systemPitchDelta.addPoint (q / 2, 30.0f, false);

        auto& shared = project_test::addLibraryGroup (p, "shared", q);
        auto& single = project_test::addLibraryGroup (p, "single", q);
        // The placements start at 8q, well past the last main note's end at 3q + 1000, so
        // disbanding or merging one does not land on the scene's own notes.
        track().addGroupReference (project_test::placeAt (shared, 8 * q), 0, false);
        track().addGroupReference (project_test::placeAt (shared, 16 * q), 0, false);
        track().addGroupReference (project_test::placeAt (single, 24 * q + 1000), 0, false);
        // Building the scene must not count as an edit: tests take canUndo() as proof that the
        // command itself recorded a step.
        model->getUndoManager().clearUndoHistory();
        // A failed ASSERT returns from this helper only; the calling test goes on with the failure
        // recorded.
        ASSERT_EQ (model->getBlickBasedEditorModel()->getCurrentReference(), &track().mainRef);
    }

    Track& track() const { return *project().getTrack (0); }
    Note& note (int i) const { return *track().mainGroup.getNote (i); }
    // Placements are numbered from 1 here, while getNumGroupReferences() counts just the
    // placements: the scene has 3, and reference (3) is the last of them.
    NoteGroupReference& reference (int number) const { return *track().getGroupReference (number); }
    // The editor and the arrangement hold separate selections, and some command IDs serve both.
    // 0x3008, for example, snaps notes selected in the editor or groups selected in the
    // arrangement, so a test should fill only the one it means.
    TrackInnerSelectionState& editor() const { return model->getBlickBasedEditorModel()->getSelection(); }
    ArrangementSelectionState& arrangement() const { return model->getArrangementViewModel()->getSelection(); }
    // Adds to the current selection without clearing it first. The pointers refer to notes of the
    // present project, so call this after buildScene().
    void selectNotes (std::initializer_list<int> indexes) const
    {
        for (const auto i : indexes)
            editor().selectNote (&note (i));
    }
    // Comparing this text covers whatever the project format writes, not just the fields a case
    // names. Selections are made before the first snapshot, so they cannot account for a
    // difference.
    juce::String saved() const { return QLPProjectFormat().writeProjectToString (project()); }
    // The false asks JUCE to run the command before returning instead of posting it, so its
    // effects can be checked on the next line. The result is false when the command is disabled.
    bool invoke (juce::CommandID id) const { return model->getCommandManager()->invokeDirectly (id, false); }
};

// Whether the curve has a point other than 0 in [from, to).
bool hasNonZeroPoint (const Automation& curve, int64_t from, int64_t to)
{
    // A reset may leave points at 0 behind, so the value of each point decides, not its presence.
    for (const auto& point : curve.getPointsInRange (from, to, false))
        if (point.second != 0.0f)
            return true;
    return false;
}
} // namespace

// One table of the editing commands: the selection, the command with the dialog's answer, what
// it changes, and one undo step back to the document as it was.
TEST_F (EditCommands, EachEditingCommandIsOneUndoStep)
{
    // To add a command, add a row: select prepares the scene, answerText is what a text dialog
    // returns, and expect checks the result before it is undone. Commands that ask for a choice
    // use the answer already held by the dialogs, since the table does not set it.
    struct Case
    {
        const char* name;
        juce::CommandID id;
        std::function<void (EditCommands&)> select;
        juce::String answerText;
        std::function<void (EditCommands&)> expect;
    };
    const Case cases[] = {
        { "Insert Lyrics...", 0x3001, [] (EditCommands& t) { t.selectNotes ({ 1, 0 }); }, "do re",
          [] (EditCommands& t) {
              // Note 1 was selected before note 0, yet the dialog must offer "la li": lyrics
              // follow the order of the notes, not the order of selection.
              EXPECT_EQ (t.dialogs->initialLyrics, "la li");
              EXPECT_EQ (t.note (0).lyrics, "do");
              EXPECT_EQ (t.note (1).lyrics, "re");
          } },
        { "Reset Phonemes", 0x3002, [] (EditCommands& t) { t.selectNotes ({ 0 }); }, {},
          [] (EditCommands& t) { EXPECT_TRUE (t.note (0).phonemes.isEmpty()); } },
        { "Reset Pitch", 0x3003, [] (EditCommands& t) { t.selectNotes ({ 0 }); }, {},
          [] (EditCommands& t) {
              // Only the span of the selected note, 0 to q, is examined; the curve's points beyond
              // it are left out of this check.
              EXPECT_FALSE (hasNonZeroPoint (*t.track().mainGroup.getParameter (pitchDelta), 0, q));
              EXPECT_FALSE (NoteAttributes::isSet (t.note (0).attributes.dF0Left));
          } },
        { "Reset Timing and Phonemes", 0x3004, [] (EditCommands& t) { t.selectNotes ({ 0 }); }, {},
          [] (EditCommands& t) { EXPECT_FALSE (NoteAttributes::isSet (t.note (0).attributes.tNoteOffset)); } },
        { "Reset Detuned Notes", 0x3005, [] (EditCommands& t) { t.selectNotes ({ 1 }); }, {},
          [] (EditCommands& t) { EXPECT_EQ (t.note (1).detune, 0); } },
        { "Simplify Parameters", 0x3006,
          [] (EditCommands& t) { t.editor().selectAllPoints (pitchDelta); }, {},
          [] (EditCommands& t) { EXPECT_LT (t.track().mainGroup.getParameter (pitchDelta)->getPoints().size(), 13u); } },
        { "Snap to Grid (notes)", 0x3008, [] (EditCommands& t) { t.selectNotes ({ 2 }); }, {},
          [] (EditCommands& t) { EXPECT_EQ (t.note (2).onset, 2 * q); } },
        { "Snap to Grid (arrangement groups, editor grid)", 0x3008, [] (EditCommands& t) { t.arrangement().selectGroup (&t.reference (3)); }, {},
          [] (EditCommands& t) { EXPECT_EQ (t.reference (3).blickOffset, 24 * q); } },
        { "Smart Quantization...", 0x3009, [] (EditCommands& t) { t.selectNotes ({ 0, 1, 2 }); }, {},
          [] (EditCommands& t) {
              EXPECT_EQ (t.note (0).onset, 0);
              for (int i = 0; i < 3; ++i)
                  EXPECT_EQ (t.note (i).onset % SmartQuantization::gridStep, 0) << i;
          } },
        { "Remove Short Silences...", 0x300A, [] (EditCommands& t) { t.selectNotes ({ 0, 1 }); }, {},
          [] (EditCommands& t) {
              // Two silences are counted though only notes 0 and 1 are selected: q/16 between
              // them, and 1000 between note 1 and the unselected note 2.
              EXPECT_EQ (t.dialogs->shortSilencesPreview, 2);
              EXPECT_EQ (t.note (0).getEnd(), t.note (1).onset);
              EXPECT_EQ (t.note (1).getEnd(), t.note (2).onset);
          } },
        { "Transpose...", 0x300B, [] (EditCommands& t) { t.selectNotes ({ 0 }); }, "+7", [] (EditCommands& t) { EXPECT_EQ (t.note (0).pitch, 67); } },
        { "Shift Up by an Octave stops below the editor's top", 0x300C, [] (EditCommands& t) { t.selectNotes ({ 2 }); }, {},
          [] (EditCommands& t) { EXPECT_EQ (t.note (2).pitch, 111); } },
        { "Shift Down by an Octave", 0x300D, [] (EditCommands& t) { t.selectNotes ({ 0 }); }, {}, [] (EditCommands& t) { EXPECT_EQ (t.note (0).pitch, 48); } },
        { "Shift Down by an Octave (arrangement groups)", 0x300D, [] (EditCommands& t) { t.arrangement().selectGroup (&t.reference (3)); }, {},
          [] (EditCommands& t) { EXPECT_EQ (t.reference (3).pitchOffset, -12); } },
        { "Merge into Group", 0x300E, [] (EditCommands& t) { t.selectNotes ({ 1, 2 }); }, {},
          [] (EditCommands& t) {
              // Two of the three main notes move out, leaving 1. The library grows from 2 groups
              // to 3, and the new one is last, at index 2.
              EXPECT_EQ (t.track().mainGroup.getNumNotes(), 1);
              ASSERT_EQ (t.project().getNumNoteGroups(), 3);
              // A voice without a language joins the lyrics with blanks.
              EXPECT_EQ (t.project().getNoteGroup (2)->getName(), "li lu");
          } },
        { "Disband Group", 0x300F, [] (EditCommands& t) { t.editor().selectGroup (&t.reference (3)); }, {},
          [] (EditCommands& t) {
              // One of 3 placements disappears and its single note joins the 3 in the main group,
              // making 4.
              EXPECT_EQ (t.track().getNumGroupReferences(), 2);
              EXPECT_EQ (t.track().mainGroup.getNumNotes(), 4);
          } },
        { "Dissociate Group", 0x3010, [] (EditCommands& t) { t.arrangement().selectGroup (&t.reference (1)); }, {},
          [] (EditCommands& t) {
              // Before the command, references 1 and 2 share one target. Afterwards reference 1
              // has a copy, so the library holds 3 groups instead of 2.
              EXPECT_EQ (t.project().getNumNoteGroups(), 3);
              EXPECT_NE (t.reference (1).getTarget(), t.reference (2).getTarget());
              EXPECT_FALSE (t.arrangement().hasSelectedContent()); // the replaced reference is not left selected
          } },
        { "Reset Pitch under Instant Mode", 0x3A06, [] (EditCommands& t) { t.selectNotes ({ 0 }); }, {},
          [] (EditCommands& t) {
              EXPECT_FALSE (hasNonZeroPoint (t.track().mainRef.systemPitchDelta, 0, q));
              EXPECT_FALSE (NoteAttributes::isSet (t.note (0).systemAttributes.dF0Left));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh scene for each row keeps one command's changes and undo steps from reaching the
        // next.
        buildScene();
        c.select (*this);
        dialogs->text = c.answerText;
        const auto before = saved();
        EXPECT_TRUE (invoke (c.id)) << "inactive";
        const auto after = saved();
        EXPECT_NE (after, before) << "nothing changed";
        c.expect (*this);

        // The undo is made with nothing selected, so neither selection holds on to notes or
        // references that it takes away or replaces.
        editor().clearAll (true);
        arrangement().clearAll (true);
        ASSERT_TRUE (model->getUndoManager().undo());
        EXPECT_EQ (saved(), before);
        // Together with the successful undo above, this proves exactly one step: the history was
        // empty when the scene was ready, and one undo must empty it again.
        EXPECT_FALSE (model->getUndoManager().canUndo()) << "more than one undo step";
    }
}

// The shift is the answer's leading number: a sign counts, trailing text does not, and text
// without digits shifts by nothing.
TEST_F (EditCommands, TransposeReadsTheLeadingNumberOfTheAnswer)
{
    // From pitch 60, "+7" and "7 semitones" both give 67 and "-3" gives 57. "up" must leave 60,
    // which is why the result of invoke() is not checked below.
    const std::pair<const char*, int> cases[] = { { "+7", 67 }, { "7 semitones", 67 }, { "-3", 57 }, { "up", 60 } };
    for (const auto& [text, pitch] : cases)
    {
        SCOPED_TRACE (text);
        buildScene();
        selectNotes ({ 0 });
        dialogs->text = text;
        invoke (0x300B);
        EXPECT_EQ (note (0).pitch, pitch);
    }
}

// Covers three ways of having nothing to do: a group that is already the only use of its target, a
// cancelled choice, and an empty text answer. One comparison at the end serves them all, so a
// failure does not tell which command caused it.
TEST_F (EditCommands, CommandsThatFindNothingToDoLeaveNoUndoStep)
{
    buildScene();
    const auto before = saved();

    arrangement().selectGroup (&reference (3)); // its group is used once
    invoke (0x3010);
    // The group selection is dropped so that the commands below act on the note alone.
    arrangement().clearAll (true);

    selectNotes ({ 0 });
    dialogs->answer = 0; // the dialogs are cancelled
    for (const auto id : { 0x3009, 0x300A })
        invoke (id);
    dialogs->text = {};
    invoke (0x3001);
    invoke (0x300B);

    EXPECT_EQ (saved(), before);
    EXPECT_FALSE (model->getUndoManager().canUndo());
}

// Every command and edit that adds a note, a group or a track refuses what would cross a bound of
// the project, changes nothing and says which bound, in the words a paste uses.
TEST_F (EditCommands, EveryEditThatAddsRefusesWhatWouldCrossABoundSayingWhich)
{
    using ProjectBounds::Tense;
    // The loop stops at the bound, so calling it again on a full library adds nothing. Cases can
    // therefore share it in any order.
    const auto fillLibrary = [this] {
        while (project().getNumNoteGroups() < ProjectBounds::maximumLibraryGroups)
            project().addNoteGroup (std::make_unique<NoteGroup> ("filler"), -1, false);
    };
    // Opened as a file of that many tracks: added one by one, each would be heard by the views.
    const auto fillTracks = [this] {
        // Opening the file replaces the project, so a second call returns early to keep the one
        // already full.
        if (project().getNumTracks() == ProjectBounds::maximumTracks)
            return;
        const auto full = folder.getFile().getChildFile ("tracks.qlp");
        // The repeated part ends in a comma, so one fewer is repeated and a last {} closes the
        // list. For a bound of 3 this gives {},{},{}.
        full.replaceWithText (R"({"tracks":[)" + juce::String::repeatedString ("{},", ProjectBounds::maximumTracks - 1) + "{}]}");
        model->openProject (full.getFullPathName());
        ASSERT_EQ (project().getNumTracks(), ProjectBounds::maximumTracks);
    };
    // Beyond the scene's notes, loaded as a file's reader loads them.
    const auto fillMainGroup = [this] {
        auto& main = track().mainGroup;
        ImportSupport::loadNotes (main, [&main] (const auto& add) {
            // Counting starts from the notes already there, so a full group gets none. With the
            // scene's 3 notes, the first filler starts at 103q, beyond the last placement near
            // 24q.
            for (auto n = main.getNumNotes(); n < ProjectBounds::maximumNotesPerGroup; ++n)
                add (project_test::makeNote ((100 + n) * q, q));
        });
    };
    // Commands report through a warning dialog, direct edits through their return value. An empty
    // warning field selects which of the two is checked.
    struct Case
    {
        const char* what;
        std::function<void()> fill;
        std::function<juce::String()> edit; // the sentence it returns, or empty for a command
        juce::String warning;               // empty: the edit returns the sentence itself
    };
    const std::vector<Case> cases {
        { "merging notes into a group", fillLibrary,
          [this] {
              selectNotes ({ 0, 1 });
              invoke (ApplicationCommands::modifyMergeIntoGroup);
              return juce::String();
          },
          "Merge into Group: Nothing was changed. " + ProjectBounds::tooManyLibraryGroups (Tense::wouldHold) },
        { "dissociating a shared group", fillLibrary,
          [this] {
              editor().selectGroup (&reference (1));
              invoke (ApplicationCommands::modifyDissociateGroup);
              return juce::String();
          },
          "Dissociate Group: Nothing was changed. " + ProjectBounds::tooManyLibraryGroups (Tense::wouldHold) },
        { "disbanding a group into a full main group", fillMainGroup,
          [this] {
              editor().selectGroup (&reference (3));
              invoke (ApplicationCommands::modifyDisbandGroup);
              return juce::String();
          },
          "Disband Group: Nothing was changed. " + ProjectBounds::tooManyNotesInAGroup (Tense::wouldHold) },
        { "splitting a note", fillMainGroup, [this] { return editor().splitNoteAt (&note (0), q / 2); }, {} },
        { "splitting a group", fillLibrary, [this] { return NoteGroupReferenceSelectable::splitGroupAt (reference (3), 24 * q + q / 2); }, {} },
        { "merging a placement into the main group", fillMainGroup, [this] { return track().mergeGroupReferenceIntoMainGroup (3); }, {} },
        { "giving a placement a group of its own", fillLibrary, [this] { return track().splitGroupReferenceToNewGroup (1, {}); }, {} },
        { "an instrumental track", fillTracks, [this] { return InstrumentalTracks::append (project(), juce::File()); }, {} },
        { "a new track", fillTracks,
          [this] { invoke (ApplicationCommands::projectNewTrack); return juce::String(); },
          "Create a New Track: Nothing was changed. " + ProjectBounds::tooManyTracks (Tense::wouldHold) },
    };
    // A refused edit changes nothing: what one case fills stays filled for the next. The tracks'
    // cases come last, as their project replaces the scene.
    buildScene();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.fill();
        // The counts are taken after filling, so they reflect only what the edit does.
        const auto tracks = project().getNumTracks(), groups = project().getNumNoteGroups();
        const auto notes = ProjectBounds::countNotes (project());
        const auto references = track().getNumGroupReferences();
        dialogs->warnings.clear();
        const auto returned = c.edit();
        if (c.warning.isEmpty())
        {
            EXPECT_TRUE (StudioBounds::isExcess (returned)) << returned;
            EXPECT_TRUE (returned.contains (" would exceed ")) << returned;
        }
        else
        {
            // The whole list is compared, so a second warning fails the test as much as a wrong
            // one.
            EXPECT_EQ (dialogs->warnings, juce::StringArray (c.warning));
        }
        EXPECT_EQ (project().getNumTracks(), tracks);
        EXPECT_EQ (project().getNumNoteGroups(), groups);
        EXPECT_EQ (ProjectBounds::countNotes (project()), notes);
        EXPECT_EQ (track().getNumGroupReferences(), references);
        // Selecting adds to what is selected, so without this the next case would act on leftovers
        // of this one.
        editor().clearAll (true);
    }
}

// With the library one group short of its bound, a split counts every group it adds: a group
// other placements share stays whole for them, so both its parts are new groups and the split is
// refused naming the bound; a group placed once keeps its left part, and its split adds one.
TEST_F (EditCommands, ASplitCountsEveryGroupItAddsToTheLibrary)
{
    // groupsAdded also stands for the placements added and tells whether an undo step is expected,
    // as a successful split adds one of each here.
    struct Case
    {
        const char* what;
        int reference;
        int groupsAdded; // none when refused
    };
    for (const auto& c : { Case { "a group placed twice", 1, 0 }, Case { "a group placed once", 3, 1 } })
    {
        SCOPED_TRACE (c.what);
        buildScene();
        auto& placed = reference (c.reference);
        // The extra note runs from q to 2q within the group, and the split at q + q/2 cuts through
        // its middle, so there is content on both sides.
        placed.getTarget()->addNote (project_test::makeNote (q, q), -1, false);
        // Leaves room for exactly one group. The shared group would need two and is refused; the
        // group placed once needs one and brings the library to its bound.
        while (project().getNumNoteGroups() < ProjectBounds::maximumLibraryGroups - 1)
            project().addNoteGroup (std::make_unique<NoteGroup> ("filler"), -1, false);
        const auto references = track().getNumGroupReferences();

        const auto said = NoteGroupReferenceSelectable::splitGroupAt (placed, placed.blickOffset + q + q / 2);
        EXPECT_EQ (said, c.groupsAdded == 0 ? ProjectBounds::tooManyLibraryGroups (ProjectBounds::Tense::wouldHold) : juce::String());
        EXPECT_EQ (project().getNumNoteGroups(), ProjectBounds::maximumLibraryGroups - 1 + c.groupsAdded);
        EXPECT_EQ (track().getNumGroupReferences(), references + c.groupsAdded);
        // The note and the fillers were added without undo steps, so a refused split must leave
        // the history empty.
        EXPECT_EQ (model->getUndoManager().canUndo(), c.groupsAdded > 0);
    }
}

// Uses six notes stacked on the same onset, each 4q long, because such an overlap cannot be
// quantized. The message is matched word for word, so a change to its text must be made here as
// well.
TEST_F (EditCommands, FailedSmartQuantizationWarnsAndChangesNothing)
{
    model->newProject();
    for (int i = 0; i < 6; ++i)
        track().mainGroup.addNote (project_test::makeNote (0, 4 * q), -1, false);
    for (int i = 0; i < 6; ++i)
        editor().selectNote (&note (i));
    const auto before = saved();
    invoke (0x3009);
    EXPECT_EQ (saved(), before);
    EXPECT_TRUE (dialogs->warnings.contains ("Smart Quantization: Smart Quantization failed possibly due to significant overlapping of notes "
                                             "in the selection. Please confirm the selected contents."));
}

// Recorded notes are selected and quantized as the recording setting says, asking first when
// it says so.
TEST_F (EditCommands, RecordedNotesAreQuantizedByTheRecordingSetting)
{
    struct Case
    {
        int mode, answer;
        int64_t onset;
    };
    // Note 2 starts at 2q + 1000: 2q means it was quantized, the unchanged value that it was not.
    // When asked, answers 1 and 2 both quantize and 0 declines. The off row carries answer 1 to
    // show that an answer has no effect there.
    const Case cases[] = {
        { ApplicationSettings::smart, 1, 2 * q },     { ApplicationSettings::snapToGrid, 1, 2 * q }, { ApplicationSettings::askMe, 1, 2 * q },
        { ApplicationSettings::askMe, 2, 2 * q },     { ApplicationSettings::askMe, 0, 2 * q + 1000 }, { ApplicationSettings::off, 1, 2 * q + 1000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " answered " + juce::String (c.answer));
        buildScene();
        // The settings object is shared, so each row sets its mode again instead of relying on the
        // previous one.
        ApplicationSettings::getInstance().setRecordingQuantizationMode (c.mode);
        dialogs->answer = c.answer;
        model->getRecordingController().onRecordingFinished ({ &note (2) });
        EXPECT_TRUE (editor().isNoteSelected (&note (2)));
        EXPECT_EQ (note (2).onset, c.onset);
    }
}

// The status texts arrive through the message loop, so the test pumps it until the expected text
// appears; checking straight after selecting could be too early.
TEST_F (EditCommands, SelectionsReportToTheStatusBarAndFollowTheEditorSettings)
{
    buildScene();
    // Drops texts sent while the scene was built, so that only the selections below can satisfy
    // the checks.
    forwarded.texts.clear();
    selectNotes ({ 0, 1 });
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return forwarded.texts.contains ("Current selection: 2 notes"); }));
    arrangement().selectGroup (&reference (1));
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return forwarded.texts.contains ("Current selection: 1 groups"); }));

    auto& settings = ApplicationSettings::getInstance();
    // Trying both values guarantees at least one real change, whatever the setting was before.
    for (const auto on : { false, true })
    {
        settings.setOverlaplessResizingMode (on);
        EXPECT_EQ (editor().overlaplessResizing, on);
    }
}

TEST_F (EditCommands, ADamagedOrnamentationNetworkLeavesOrnamentationUnavailable)
{
    // The listener has to be removed while the model still exists, since reset() leaves the
    // pointer null. The file is then damaged before makeModel(), so the new model meets the bad
    // network from the start.
    model->removeListener (&forwarded);
    model.reset();
    ASSERT_TRUE (file ("ornamentation.hnni").replaceWithText ("not a network"));
    model = makeModel();
    buildScene();
    selectNotes ({ 0 });
    EXPECT_FALSE (model->hasOrnamentationModel());
    EXPECT_FALSE (invoke (0x3A04));
    // The command must be refused before any question is put to the user.
    EXPECT_EQ (dialogs->ornamentationQuestions, 0);
}

// A merged group is named after its first three lyrics as the voice's language joins them:
// Japanese kana without blanks.
TEST_F (EditCommands, MergeIntoGroupNamesTheGroupByTheVoicesLanguage)
{
    ASSERT_TRUE (ql::testing::languageDataIsGenerated ({ "japanese-romaji-phones.txt", "japanese-romaji-dict.txt" }));
    buildScene();
    DBInfo voice;
    voice.name = "Kana";
    voice.language = "Japanese";
    voice.phoneset = "Romaji";
    // Set after buildScene(), because the new project made there would discard the voice.
    track().mainRef.database = voice;
    const char* kana[] = { "か", "ら", "お" };
    // juce::String does not take plain char text as UTF-8, so the kana must be wrapped to keep
    // their characters.
    for (int i = 0; i < 3; ++i)
        note (i).lyrics = juce::CharPointer_UTF8 (kana[i]);
    selectNotes ({ 0, 1, 2 });
    invoke (0x300E);
    ASSERT_EQ (project().getNumNoteGroups(), 3);
    EXPECT_EQ (project().getNoteGroup (2)->getName(), juce::String (juce::CharPointer_UTF8 ("からお")));
}

// A new project lets go of the selection of the old one, whose notes are gone.
TEST_F (EditCommands, ANewProjectLeavesNothingOfTheOldOneSelected)
{
    buildScene();
    // Both selections are filled, and the editor's is extended after the arrangement's, so the new
    // project has to empty each of them.
    selectNotes ({ 0, 1 });
    arrangement().selectGroup (&reference (1));
    selectNotes ({ 2 });
    model->newProject();
    EXPECT_FALSE (editor().hasSelectedContent());
    EXPECT_FALSE (arrangement().hasSelectedContent());
    juce::ApplicationCommandInfo info (0x300C);
    model->getApplicationCommands()->getCommandInfo (0x300C, info);
    // A new ApplicationCommandInfo starts with no flags, so the disabled flag can only come from
    // getCommandInfo(). It shows that the command sees no selected notes any more.
    EXPECT_NE (info.flags & juce::ApplicationCommandInfo::isDisabled, 0);
}
