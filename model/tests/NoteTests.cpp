/*
 * Checks a single note outside any group: its defaults, its snapshot and frozen timing, its
 * attributes and what a copy takes along. Tests of changes take the snapshot first and then write
 * the fields directly, because the comparisons measure the current fields against that snapshot.
 */
#include "model/Note.h"

#include <gtest/gtest.h>

TEST (Note, StartsWithDefaultsAndOneTakePerList)
{
    const Note note;
    EXPECT_EQ (note.pitch, 60);
    EXPECT_EQ (note.detune, 0);
    EXPECT_EQ (note.onset, 0);
    EXPECT_EQ (note.duration, 0);
    EXPECT_TRUE (note.isInstantMode());
    EXPECT_EQ (note.musicalType, Note::singing);
    // Unset attributes are NaN, which never equals itself, so the comparison of attributes has to
    // treat two unset values as equal for this to hold.
    EXPECT_EQ (note.attributes, NoteAttributes());
    EXPECT_TRUE (std::isnan (note.attributes.dF0VbrMod));
    EXPECT_EQ (note.pitchTakes.getNumTakes(), 1);
    EXPECT_EQ (note.timbreTakes.getParent(), &note);
    EXPECT_EQ (note.getChild (3, 1), &note.timbreTakes);
    EXPECT_EQ (note.getChildKind (&note.pitchTakes), 0);
    // -1 stands for an object that is not a child of the note.
    EXPECT_EQ (note.getChildKind (nullptr), -1);
}

TEST (Note, FrozenTimingHidesChangesUntilUnfrozen)
{
    Note note;
    note.onset = 100;
    note.duration = 50;
    note.freezeTiming();
    note.takeSnapshot();
    EXPECT_FALSE (note.hasPendingEdits());

    // A changed lyric does not count as a pending edit, whereas detune and onset do.
    note.lyrics = "la";
    EXPECT_FALSE (note.hasPendingEdits());
    note.detune = 20;
    EXPECT_TRUE (note.hasPendingEdits());
    // Back to the snapshot's value, so that the onset alone accounts for the pending edit below.
    note.detune = 0;
    note.onset = 300;
    // The getters still give the frozen times, with the end at 100 + 50, although the field
    // already holds 300. Pending edits are judged by the field.
    EXPECT_EQ (note.getOnset(), 100);
    EXPECT_EQ (note.getEnd(), 150);
    EXPECT_TRUE (note.hasPendingEdits());

    note.unfreezeTiming();
    EXPECT_EQ (note.getOnset(), 300);
    EXPECT_EQ (note.getOriginal().onset, 100);
    // Releasing hands the snapshot over to the caller and leaves the note without one.
    EXPECT_EQ (note.releaseSnapshot()->onset, 100);
    EXPECT_FALSE (note.hasSnapshot());
}

TEST (Note, AttributeChangesAreReportedByGroup)
{
    struct Case
    {
        std::function<void (NoteAttributes&)> change;
        NoteAttributeChanges expected;
    };
    // Each change touches one field and must raise one flag. setAlt (0, 0) writes the default
    // value and still counts, because it makes the empty array one entry long.
    const Case cases[] = {
        { [] (NoteAttributes&) {}, {} },
        { [] (NoteAttributes& a) { a.tF0Left = 0.1f; }, { true, false, false, false, false, false } },
        { [] (NoteAttributes& a) { a.dF0VbrMod = 0.5f; }, { false, true, false, false, false, false } },
        { [] (NoteAttributes& a) { a.tNoteOffset = 0.0f; }, { false, false, true, false, false, false } },
        { [] (NoteAttributes& a) { a.setAlt (0, 0); }, { false, false, false, true, false, false } },
        { [] (NoteAttributes& a) { a.exprGroup = "g"; }, { false, false, false, false, true, false } },
        { [] (NoteAttributes& a) { a.phonesetOverride = "p"; }, { false, false, false, false, false, true } },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        Note note;
        note.takeSnapshot();
        cases[i].change (note.attributes);
        EXPECT_EQ (note.compareAttributesWithSnapshot(), cases[i].expected);
    }
    // Without a snapshot there is nothing to compare with, so no change is reported.
    EXPECT_EQ (Note().compareAttributesWithSnapshot(), NoteAttributeChanges());
}

TEST (Note, MergedAttributesPreferTheUsersValues)
{
    Note note;
    note.systemAttributes.tF0Left = 0.07f;
    note.systemAttributes.tF0Right = 0.2f;
    note.systemAttributes.dur = { 1.0f, 1.0f, 1.0f };
    note.attributes.tF0Right = 0.1f;
    // Arrays are taken whole and not entry by entry: the user's two durations replace the system's
    // three, with no third one filled in.
    note.attributes.dur = { 0.5f, 2.0f };

    const auto merged = note.getMergedAttributes();
    EXPECT_FLOAT_EQ (merged.tF0Left, 0.07f);
    EXPECT_FLOAT_EQ (merged.tF0Right, 0.1f);
    EXPECT_EQ (merged.dur, (std::vector<float> { 0.5f, 2.0f }));
}

TEST (NoteAttributes, PerPhonemeArraysGrowWithDefaults)
{
    NoteAttributes a;
    // Writing entry 3 fills entries 0 to 2 with the default of 1. A negative index is ignored, and
    // reading past the end gives the default without growing the array.
    a.setDur (3, 0.5f);
    a.setAlt (-1, 4);
    a.setStrength (1, 0.25f);
    EXPECT_EQ (a.dur, (std::vector<float> { 1.0f, 1.0f, 1.0f, 0.5f }));
    EXPECT_TRUE (a.alt.empty());
    EXPECT_EQ (a.getDur (10), 1.0f);
    EXPECT_EQ (a.getAlt (10), 0);
    EXPECT_EQ (a.getStrength (0), 1.0f);

    // The result tells whether anything was set, so a second reset returns false.
    EXPECT_TRUE (a.resetTiming());
    EXPECT_FALSE (a.resetTiming());
    a.languageOverride = "japanese";
    a.fF0Vbr = 5.0f;
    // Clears the vibrato value as well, which is why resetVibrato finds nothing below, but leaves
    // the language override alone.
    EXPECT_TRUE (a.resetAll());
    EXPECT_EQ (a.languageOverride, "japanese");
    EXPECT_FALSE (a.resetVibrato());
    a.rTone = 1.0f;
    EXPECT_TRUE (a.resetPitchTransition());
}

TEST (Note, LyricTestsAndInstantModeEvents)
{
    EXPECT_TRUE (Note::isDashLyric ("-"));
    // Text beyond ASCII has to go through CharPointer_UTF8, as juce::String does not read a plain
    // char literal as UTF-8.
    EXPECT_TRUE (Note::isDashLyric (juce::String (juce::CharPointer_UTF8 ("\xe3\x83\xbc"))));
    EXPECT_FALSE (Note::isDashLyric ("--"));
    EXPECT_TRUE (Note::isPlusLyric (juce::String (juce::CharPointer_UTF8 ("\xef\xbc\x8b"))));

    Note note;
    note.setInstantMode (true); // unchanged: nothing happens
    note.setInstantMode (false);
    EXPECT_FALSE (note.isInstantMode());
}

TEST (Note, CopiesCarryTakesAndSnapshotButNoParent)
{
    Note parentless;
    Note note (&parentless);
    note.pitchTakes.newTake (0, false);
    note.pitchTakes.switchTake (1, false);
    note.lyrics = "a";
    note.takeSnapshot();
    note.lyrics = "b";

    // The parent stays behind, since the copy belongs to no one yet, but the take lists must point
    // to the copy and not to the source.
    const Note copy (note);
    EXPECT_EQ (copy.getParent(), nullptr);
    EXPECT_EQ (copy.lyrics, "b");
    EXPECT_EQ (copy.pitchTakes.getActiveTakeId(), 1);
    EXPECT_EQ (copy.pitchTakes.getParent(), &copy);
    ASSERT_TRUE (copy.hasSnapshot());
    EXPECT_EQ (copy.getOriginal().lyrics, "a");
    EXPECT_FALSE (copy.isTimingFrozen());
}
