// Files whose notes are out of order, stacked or lying under one long note are read with work
// in step with their notes: the note group counts what its index does, so the bound holds on
// any machine.
#include "formats/CCSProjectFormat.h"
#include "formats/MidiProjectFormat.h"
#include "formats/UtauUSTFormat.h"
#include "formats/VPRProjectFormat.h"
#include "formats/VSQXProjectFormat.h"
#include "formats/tests/FormatTestSupport.h"
#include "formats/tests/NotesOutOfOrder.h"
#include "formats/tests/ShortNotesMidi.h"

#include <gtest/gtest.h>

#include <bit>
#include <compare>

using namespace format_test;

namespace
{
constexpr int count = 2000;

juce::String notesText (const std::function<juce::String (int)>& noteAt)
{
    juce::StringArray notes;
    for (int i = 0; i < count; ++i)
        notes.add (noteAt (i));
    return "[" + notes.joinIntoString (",") + "]";
}

const NoteGroup& mainGroupOf (const Loaded& loaded)
{
    return loaded.project->getTrack (0)->mainGroup;
}
} // namespace

// Written from elsewhere, in descending order: sorted once, equal notes in the order of the file.
TEST (ReadingWork, NotesStoredOutOfOrderAreSortedOnce)
{
    const auto loaded = loadText (withTrack (R"({"mainGroup":{"notes":)" + notesText ([] (int i) {
        const auto onset = (count - i) / 2 * Q;
        return R"({"onset":)" + juce::String (onset) + R"(,"duration":)" + juce::String (Q) + R"(,"lyrics":")" + juce::String (i) + "\"}";
    }) + "}}"));
    ASSERT_NE (loaded.project, nullptr) << loaded.error;

    const auto& group = mainGroupOf (loaded);
    EXPECT_LE (group.getIndexSteps(), 4u * count);
    ASSERT_EQ (group.getNumNotes(), count);
    for (int i = 1; i < count; ++i)
    {
        ASSERT_LE (group.getNote (i - 1)->onset, group.getNote (i)->onset) << i;
        if (group.getNote (i - 1)->onset == group.getNote (i)->onset)
        {
            EXPECT_LT (group.getNote (i - 1)->lyrics.getIntValue(), group.getNote (i)->lyrics.getIntValue()) << i;
        }
    }
}

// Scores from other programs, notes stored out of order as each kind of file can store them:
// sorted once, equal notes in the order of the file.
TEST (ReadingWork, ImportedNotesStoredOutOfOrderAreSortedOnce)
{
    struct Case
    {
        const char* fileName;
        Imported (*import) (const juce::String&, const juce::MemoryBlock&);
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        { "s.ccs", importFile<CCSProjectFormat>, ccsOf (descendingNotes (count)) },
        { "s.ust", importFile<UtauUSTFormat>, ustOf (descendingNotes (count)) },
        { "s.vpr", importFile<VPRProjectFormat>, vprOf (descendingNotes (count)) },
        { "s.vsqx", importFile<VSQXProjectFormat>, vsqxOf (descendingNotes (count)) },
        { "s.mid", importFile<MidiProjectFormat>, midiOf (stacksOfDescendingLengths (count)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        const auto imported = c.import (c.fileName, c.bytes);
        ASSERT_NE (imported.project, nullptr) << imported.error;
        const auto& project = *imported.project;
        const auto& group = project.getNumNoteGroups() > 0 ? *project.getNoteGroup (0) : project.getTrack (0)->mainGroup;

        EXPECT_LE (group.getIndexSteps(), 4u * count);
        ASSERT_EQ (group.getNumNotes(), count);
        for (int i = 1; i < count; ++i)
        {
            const auto &before = *group.getNote (i - 1), &after = *group.getNote (i);
            const auto order = std::make_pair (before.onset, before.duration) <=> std::make_pair (after.onset, after.duration);
            ASSERT_TRUE (order <= 0) << i;
            if (order == 0)
            {
                ASSERT_LT (before.lyrics.getIntValue(), after.lyrics.getIntValue()) << i;
            }
        }
    }
}

// An older project is migrated note by note, and every note's event names the note: a stack of
// equal notes is not searched for each of them.
TEST (ReadingWork, ALegacyStackIsMigratedWithoutSearchingTheStack)
{
    const auto loaded = loadText (R"({"version":132,"instantModeEnabled":false,"tracks":[{"mainGroup":{"notes":)"
                                  + notesText ([] (int) { return juce::String (R"({"onset":0,"duration":1,"instantMode":true})"); }) + "}}]}");
    ASSERT_NE (loaded.project, nullptr) << loaded.error;

    const auto& group = mainGroupOf (loaded);
    ASSERT_EQ (group.getNumNotes(), count);
    EXPECT_FALSE (group.getNote (count - 1)->isInstantMode());
    // A bisection for each event that names a note.
    EXPECT_LE (group.getIndexSteps(), count * (std::bit_width ((unsigned) count) + 8u));
}

// A MIDI import asks of every note whether another overlaps it: under one long note, the question
// costs the same for the last short note as for the first.
TEST (ReadingWork, ShortNotesUnderALongOneAreCheckedOneByOne)
{
    MidiProjectFormat format;
    ASSERT_TRUE (format.readMemory (midiOfShortNotes (count, true))) << format.error;
    const auto project = format.createProject ({ true });
    ASSERT_NE (project, nullptr) << format.error;

    const auto& group = project->getTrack (0)->mainGroup;
    ASSERT_EQ (group.getNumNotes(), count + 1);
    EXPECT_TRUE (format.warning.startsWith (juce::String (count + 1) + " notes overlap others")) << format.warning;
    EXPECT_LE (group.getIndexSteps(), 8u * count);
}
