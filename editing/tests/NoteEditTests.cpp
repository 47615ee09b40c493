/*
 * Checks the edits that work on selected notes: closing short silences, merging, anchor points,
 * pitch reset, lyric insertion and moving notes into a new group. A test builds an EditingScene
 * from note specs, selects notes or curve points through scene.state(), runs an edit and compares
 * the notes, curves and selection with literal values. Times are in blicks, mostly written as
 * fractions of quarter, so an expected list can be worked out from the notes given at the top of
 * the test.
 */
#include "editing/SelectedNoteEdits.h"
#include "editing/tests/EditingScene.h"

#include <gtest/gtest.h>

using editing_test::EditingScene;
using editing_test::quarter;

namespace
{
using Times = std::vector<std::pair<int64_t, int64_t>>;
const ParameterType pitchDelta { ParameterType::pitchDelta, {} };

// Leaves the values out, so that a test can compare where the points lie in one expression, in the
// order of getPoints().
std::vector<int64_t> pointTimes (const Automation& curve)
{
    std::vector<int64_t> times;
    for (const auto& point : curve.getPoints())
        times.push_back (point.first);
    return times;
}
} // namespace

TEST (NoteEdits, ShortSilencesCloseOverlapsShortenAndTwinsGo)
{
    constexpr int64_t q = quarter;
    // With the limit of 88200000, the first gap of 44100000 is closed by lengthening note 0 to q,
    // while the gap of 176400000 after the second note stays. The third note overlaps its
    // successor by 1000 and is cut to q. Two notes start at 3q; the one that is left has length q,
    // and the full quarter of silence up to 5q is too long to close.
    EditingScene scene ({ { 0, q - 44100000 }, { q, q - 176400000 }, { 2 * q, q + 1000 }, { 3 * q, q / 2 }, { 3 * q, q }, { 5 * q, q } });
    for (int i = 0; i < 6; ++i)
        scene.state().selectNote (scene.note (i));
    scene.document.undoManager.beginNewTransaction();
    SelectedNoteEdits::removeShortSilences (scene.state(), 88200000);
    EXPECT_EQ (scene.times(), (Times { { 0, q }, { q, q - 176400000 }, { 2 * q, q }, { 3 * q, q }, { 5 * q, q } }));
    EXPECT_EQ (scene.state().getNumSelectedNotes(), 5); // the removed twin is no longer selected
}

TEST (NoteEdits, MergingJoinsLyricsAndSpans)
{
    struct Case
    {
        std::vector<juce::String> lyrics;
        juce::String merged;
    };
    // A "-" adds nothing once another note brings a syllable, so la, -, lu gives lalu. When there
    // are only continuation signs, the merged lyric is the first sign, not an empty string.
    const Case cases[] = { { { "la", "-", "lu" }, "lalu" }, { { "-", juce::String::fromUTF8 ("ー") }, "-" }, { { "+", "-" }, "+" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.merged);
        std::vector<editing_test::NoteSpec> notes;
        for (size_t i = 0; i < c.lyrics.size(); ++i)
            notes.push_back ({ (int64_t) i * quarter, quarter, c.lyrics[i] });
        EditingScene scene (notes);
        for (int i = 0; i < scene.mainGroup().getNumNotes(); ++i)
            scene.state().selectNote (scene.note (i));
        ASSERT_TRUE (SelectedNoteEdits::canMergeSelectedNotes (scene.state()));
        SelectedNoteEdits::mergeSelectedNotes (scene.state(), *scene.note (0));
        // The notes touch, so the merged length is the sum of the parts: three quarters in the
        // first case, two in the others.
        EXPECT_EQ (scene.times(), (Times { { 0, (int64_t) c.lyrics.size() * quarter } }));
        EXPECT_EQ (scene.note (0)->lyrics, c.merged);
        EXPECT_EQ (scene.state().getSelectedNoteArray(), std::vector<Note*> { scene.note (0) });
    }

    // At first only note 0 is selected, and one note leaves nothing to merge. The notes also lie
    // one blick apart, unlike the touching ones above.
    EditingScene gap ({ { 0, quarter }, { quarter + 1, quarter } });
    gap.selectNotes ({ 0 });
    EXPECT_FALSE (SelectedNoteEdits::canMergeSelectedNotes (gap.state()));
    gap.selectNotes ({ 1 });
    EXPECT_FALSE (SelectedNoteEdits::canMergeSelectedNotes (gap.state()));
}

TEST (NoteEdits, AnchorPointsHoldTheCurveAndBecomeTheSelection)
{
    constexpr int64_t s = SelectedNoteEdits::defaultAnchorSeparation;
    // The first note has room for an anchor s inside each end. The second is only s long, so the
    // same rule would put its anchors on the opposite ends; it gets a single one in its middle.
    EditingScene scene ({ { 0, quarter }, { 2 * quarter, s } });
    auto* curve = scene.mainGroup().getParameter (pitchDelta);
    curve->setInterpolationMethod (Automation::linear, false); // anchors then keep every value
    curve->addPoint (0, 0.0f, false);
    curve->addPoint (4 * quarter, 100.0f, false);
    curve->addPoint (5 * quarter, 0.0f, false);
    // An older selection that the anchors must replace: this point may not count among the three
    // selected at the end.
    scene.state().selectPoints (pitchDelta, { 5 * quarter });
    scene.selectNotes ({ 0, 1 });
    const auto valueAt = [&] (int64_t t) { return curve->getValueAt (t, curve->getInterpolationMethod()); };
    // Read before the edit, since afterwards the curve would answer with the anchors themselves
    // and the comparison would prove nothing.
    const auto before = std::vector<float> { valueAt (s), valueAt (quarter - s), valueAt (2 * quarter + s / 2) };

    SelectedNoteEdits::createAnchorPoints (scene.state(), pitchDelta);
    const auto anchors = std::vector<int64_t> { s, quarter - s, 2 * quarter + s / 2 };
    EXPECT_EQ (pointTimes (*curve), (std::vector<int64_t> { 0, s, quarter - s, 2 * quarter + s / 2, 4 * quarter, 5 * quarter }));
    EXPECT_EQ (scene.state().getNumSelectedPoints(), 3);
    for (size_t i = 0; i < anchors.size(); ++i)
        EXPECT_FLOAT_EQ (curve->getPoints().at (anchors[i]), before[i]);
}

TEST (NoteEdits, PitchResetClearsTheWidenedSpansWithRampsAtTheOuterEnds)
{
    constexpr int64_t q = quarter, ramp = 22050000, eighth = q / 2;
    // The selected notes are [2q, 3q) and [3.5q, 4.5q). Widened by an eighth on each side they
    // cover 1.5q to 5q without a break.
    EditingScene scene ({ { 2 * q, q }, { 3 * q + eighth, q }, { 10 * q, q } });
    auto* curve = scene.mainGroup().getParameter (pitchDelta);
    // Steps of q / 4 put old points exactly on 1.5q and 5q, the two borders, but none where a ramp
    // point belongs, 22050000 inside them.
    for (int64_t t = 0; t <= 12 * q; t += q / 4)
        curve->addPoint (t, 50.0f, false);
    scene.note (0)->attributes.dF0Left = 1.0f;
    scene.selectNotes ({ 0, 1 });
    SelectedNoteEdits::resetSelectedNotesPitch (scene.state());

    // The two spans meet in the middle of the gap: one interval [1.5q, 4.5q + 1/8... ).
    const auto start = 2 * q - eighth, end = 4 * q + eighth + eighth;
    // The interval is half open: the old point at start must be gone, the one at end keeps its 50.
    // In between, zeros are accepted at the two ramp positions only, so a ramp left in the gap
    // between the notes would fail here.
    for (const auto& [t, v] : curve->getPoints())
        if (t >= start && t < end)
        {
            EXPECT_TRUE (t == start + ramp || t == end - ramp) << t;
            EXPECT_EQ (v, 0.0f);
        }
    EXPECT_EQ (curve->getPoints().count (start + ramp), 1u);
    EXPECT_EQ (curve->getPoints().count (end - ramp), 1u);
    EXPECT_EQ (curve->getPoints().at (end), 50.0f);
    EXPECT_FALSE (NoteAttributes::isSet (scene.note (0)->attributes.dF0Left));

    SelectedNoteEdits::resetSelectedNotesInstantModePitch (scene.state()); // an empty curve is 0 already
    EXPECT_TRUE (scene.track().mainRef.systemPitchDelta.getPoints().empty());
}

TEST (LyricInsertion, DistributesSplitsAndFillsAsTheExamplesSay)
{
    struct Case
    {
        const char* name;
        int notes;
        juce::String text;
        // patternFill repeats the lyrics until the notes run out; characters splits the text by
        // character instead of at blanks.
        bool patternFill, characters;
        juce::StringArray expected;
    };
    const auto jp = [] (const char* utf8) { return juce::String::fromUTF8 (utf8); };
    // A second blank in a row yields an empty lyric, which does overwrite its note. In the case
    // with the line break the outer blank is trimmed and \r\n counts as two separators, so the
    // empty lyric takes the second note and b is dropped. A closed pair of slashes keeps blanks
    // inside one lyric; an unclosed slash stays in the text with all that follows.
    const Case cases[] = {
        { "surplus lyrics dropped", 3, "a b c d", false, false, { "a", "b", "c" } },
        { "pattern fill", 4, "la li", true, false, { "la", "li", "la", "li" } },
        { "no pattern fill", 4, "la li", false, false, { "la", "li", "x", "x" } },
        { "two blanks", 3, "a  b", false, false, { "a", "", "b" } },
        { "quoted stretch", 2, "/a b/ c", false, false, { "a b", "c" } },
        { "unclosed slash", 2, "a /b c", false, false, { "a", "/b c" } },
        { "lines and outer blanks", 2, jp (" a\r\nb\xe3\x80\x80"), false, false, { "a", "" } },
        { "small kana join", 4, jp ("\xe3\x81\xa1\xe3\x82\x87\xe3\x81\xa3\xe3\x81\xa8"), false, true,
          { jp ("\xe3\x81\xa1\xe3\x82\x87"), jp ("\xe3\x81\xa3"), jp ("\xe3\x81\xa8"), "x" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<editing_test::NoteSpec> notes;
        // Every note starts as "x", so an "x" in the expected list marks a note the insertion left
        // alone.
        for (int i = 0; i < c.notes; ++i)
            notes.push_back ({ i * quarter, quarter, "x" });
        EditingScene scene (notes);
        for (int i = 0; i < c.notes; ++i)
            scene.state().selectNote (scene.note (i));
        scene.state().insertLyrics (c.text, c.patternFill, c.characters);
        EXPECT_EQ (scene.lyrics(), c.expected);
    }
}

TEST (LyricInsertion, FlowsFromOneNoteIntoTheNextAndClearsAccents)
{
    EditingScene scene ({ { 0, quarter, "x" }, { quarter, quarter, "x" }, { 2 * quarter, quarter, "x" }, { 3 * quarter, quarter, "x" }, { 4 * quarter, quarter, "x" } });
    scene.note (1)->musicalType = Note::rap;
    scene.note (1)->accent = "H";
    // One note is selected but three lyrics arrive: the insertion runs on into the following
    // notes, which join the selection, and stops when the lyrics are used up.
    scene.selectNotes ({ 0 });
    scene.state().insertLyrics ("do re mi", false, false);
    EXPECT_EQ (scene.lyrics(), juce::StringArray ("do", "re", "mi", "x", "x"));
    EXPECT_EQ (scene.state().getNumSelectedNotes(), 3);
    EXPECT_TRUE (scene.note (1)->accent.isEmpty());

    scene.state().clearNotes (false);
    // Selected out of order, yet the lyrics must come back in the order of the notes in time.
    scene.selectNotes ({ 2, 0, 1 });
    EXPECT_EQ (scene.state().getSelectedLyrics(), juce::StringArray ("do", "re", "mi"));
}

TEST (MergeIntoGroup, MovesNotesAndSelectedPointsIntoANewPlacedGroup)
{
    EditingScene scene ({ { quarter, quarter, "ka" }, { 2 * quarter, quarter, "ra" }, { 3 * quarter, quarter, "o" }, { 4 * quarter, quarter, "ke" } });
    const ParameterType growl { ParameterType::vocalMode, "growl" };
    scene.mainGroup().addVocalMode (std::make_unique<Automation> (growl), -1, false);
    auto* mode = scene.mainGroup().getParameter (growl);
    mode->addPoint (2 * quarter, 0.5f, false);
    mode->addPoint (8 * quarter, 0.7f, false);
    // Out of order again: the new group's name and offset have to follow the notes in time, not
    // the order of selection.
    scene.selectNotes ({ 1, 2, 0, 3 });
    scene.state().selectPoints (growl, { 2 * quarter });
    const auto before = scene.saved();

    // Gives the merge a transaction of its own, so that the single undo() below takes back the
    // merge and nothing before it.
    scene.document.undoManager.beginNewTransaction();
    scene.state().mergeIntoGroup();
    ASSERT_EQ (scene.track().getNumGroupReferences(), 1);
    auto* placed = scene.track().getGroupReference (1);
    auto* group = placed->getTarget();
    // Only the first three of the four lyrics go into the name.
    EXPECT_EQ (group->getName(), "ka ra o");
    EXPECT_EQ (placed->blickOffset, quarter);
    EXPECT_EQ (group->getNote (0)->onset, 0);
    EXPECT_EQ (group->getNumNotes(), 4);
    EXPECT_EQ (scene.mainGroup().getNumNotes(), 0);
    ASSERT_NE (group->getParameter (growl), nullptr);
    // Curve times are shifted with the notes: 2q in the main group becomes q in a group placed at
    // q. The point at 8q was not selected and stays behind.
    EXPECT_EQ (pointTimes (*group->getParameter (growl)), std::vector<int64_t> { quarter });
    EXPECT_EQ (pointTimes (*mode), std::vector<int64_t> { 8 * quarter });
    EXPECT_FALSE (scene.state().hasSelectedContent());

    scene.document.undoManager.undo();
    EXPECT_EQ (scene.saved(), before);

    // Only the main group's notes can be merged.
    auto& library = project_test::addLibraryGroup (scene.project(), "g", quarter);
    scene.track().addGroupReference (project_test::placeAt (library, 0), 0, false);
    scene.state().setCurrentReference (scene.track().getGroupReference (1));
    scene.state().selectNote (library.getNote (0));
    const auto unchanged = scene.saved();
    scene.state().mergeIntoGroup();
    EXPECT_EQ (scene.saved(), unchanged);
}
