// The processor's entries after random changes against those a table built afresh on the document
// holds, and the notes it marks for conversion against those whose inputs changed.
#include "model/CompoundChange.h"
#include "lyrics/tests/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <sstream>

using namespace lyrics_test;

namespace
{
// What a note's phonemes are made from, as the document has it: its own inputs, its neighbours
// in the group and whether it touches them (touching notes are converted together), the notes
// it touches or overlaps anywhere in the group (their overlap report names it), and whether it
// sings in instant mode.
struct Inputs
{
    juce::String lyric, phonemes, accent, language, phoneset;
    int64_t start = 0, end = 0;
    const Note* before = nullptr;
    const Note* after = nullptr;
    bool touchesBefore = false, touchesAfter = false;
    std::vector<const Note*> touching;
    bool instant = false;

    bool sameConversionAs (const Inputs& o) const
    {
        return lyric == o.lyric && phonemes == o.phonemes && accent == o.accent && language == o.language && phoneset == o.phoneset
               && start == o.start && end == o.end && before == o.before && after == o.after && touchesBefore == o.touchesBefore
               && touchesAfter == o.touchesAfter && touching == o.touching;
    }
};

bool touch (const Note& a, const Note& b)
{
    return b.getOnset() <= a.getEnd() && a.getOnset() <= b.getEnd();
}

Inputs inputsOf (const NoteGroup& group, int i)
{
    const auto& note = *group.getNote (i);
    const auto* before = i > 0 ? group.getNote (i - 1) : nullptr;
    const auto* after = i + 1 < group.getNumNotes() ? group.getNote (i + 1) : nullptr;
    std::vector<const Note*> touching;
    for (int j = 0; j < group.getNumNotes(); ++j)
        if (j != i && touch (*group.getNote (j), note))
            touching.push_back (group.getNote (j));
    return { note.lyrics, note.phonemes, note.accent, note.attributes.languageOverride, note.attributes.phonesetOverride,
             std::min (note.getOnset(), note.getEnd()), note.getEnd(), before, after, before != nullptr && touch (*before, note),
             after != nullptr && touch (note, *after), std::move (touching), note.isInstantMode() };
}

struct Seen
{
    Inputs inputs;
    bool pending;
};
// Identities hold across one step: what a change takes out stays alive until it is whole.
using Snapshot = std::map<std::pair<const NoteGroupReference*, const Note*>, Seen>;

std::vector<NoteGroupReference*> referencesOf (const Project& project, int t)
{
    std::vector<NoteGroupReference*> references;
    auto& track = *project.getTrack (t);
    for (int g = 0; g <= track.getNumGroupReferences(); ++g)
        references.push_back (track.getGroupReference (g));
    return references;
}

Snapshot snapshotOf (const Project& project, const LyricsProcessor::ResultTable& table)
{
    Snapshot seen;
    for (int t = 0; t < project.getNumTracks(); ++t)
    {
        const auto references = referencesOf (project, t);
        for (int g = 0; g < (int) references.size(); ++g)
        {
            const auto& group = *references[(size_t) g]->getTarget();
            for (int i = 0; i < group.getNumNotes(); ++i)
                seen[{ references[(size_t) g], group.getNote (i) }] = { inputsOf (group, i), table.getGroup (t, g)->notes[(size_t) i].pending };
        }
    }
    return seen;
}

// The first difference between the processor's table and a fresh one, or a run holding a note
// whose inputs changed since `before` that the processor will not convert; empty when there is
// none.
std::string firstDifference (const Project& project, const LyricsProcessor::ResultTable& table, const Snapshot& before, const LyricsVoiceCatalogue& voices)
{
    LyricsProcessor::ResultTable fresh;
    fresh.rebuild (const_cast<Project*> (&project), &voices);
    std::ostringstream out;
    if (table.tracks.size() != fresh.tracks.size())
        return "track count";
    for (int t = 0; t < (int) fresh.tracks.size(); ++t)
    {
        if (table.tracks[(size_t) t]->track != fresh.tracks[(size_t) t]->track)
            return "track " + std::to_string (t);
        if (table.tracks[(size_t) t]->groups.size() != fresh.tracks[(size_t) t]->groups.size())
            return "group count of track " + std::to_string (t);
        for (int g = 0; g < (int) fresh.tracks[(size_t) t]->groups.size(); ++g)
        {
            const auto& mine = *table.getGroup (t, g);
            const auto& theirs = *fresh.getGroup (t, g);
            const auto where = "entry " + std::to_string (t) + "/" + std::to_string (g);
            if (mine.reference != theirs.reference || mine.group != theirs.group || mine.language != theirs.language || mine.phoneset != theirs.phoneset)
                return where + ": its reference or language";
            if (mine.notes.size() != theirs.notes.size())
                return where + ": " + std::to_string (mine.notes.size()) + " notes for the group's " + std::to_string (theirs.notes.size());
            for (size_t i = 0; i < theirs.notes.size(); ++i)
            {
                const auto& a = mine.notes[i];
                const auto& b = theirs.notes[i];
                const auto at = where + ", note " + std::to_string (i);
                if (a.source != b.source)
                    return at + ": another note";
                if (a.start != b.start || a.end != b.end)
                    return at + ": times " + std::to_string (a.start) + "-" + std::to_string (a.end) + " for " + std::to_string (b.start) + "-" + std::to_string (b.end);
                if (a.lyrics != b.lyrics || a.phonemeInput != b.phonemeInput || a.accentInput != b.accentInput
                    || a.languageOverride != b.languageOverride || a.phonesetOverride != b.phonesetOverride)
                    return at + ": lyric inputs";

            }
            // A job converts each run of touching notes that holds a pending note.
            auto expected = theirs;
            for (size_t i = 0; i < expected.notes.size(); ++i)
            {
                const auto seen = before.find ({ theirs.reference, expected.notes[i].source });
                const auto now = inputsOf (*theirs.group, (int) i);
                expected.notes[i].pending = seen == before.end() || seen->second.pending || ! seen->second.inputs.sameConversionAs (now)
                                            || (now.instant && ! seen->second.inputs.instant);
            }
            // The entries hold the same times, so both split the notes into the same runs. The
            // overlap report of an edit also names the notes that overlap its span, and those are
            // converted again too: only a run left out is a fault.
            const auto converted = mine.getPendingRuns(), changed = expected.getPendingRuns();
            if (! std::includes (converted.begin(), converted.end(), changed.begin(), changed.end()))
            {
                out << where << ": converts";
                for (const auto& [from, to] : converted)
                    out << " " << from << "-" << to - 1;
                out << " for the changed";
                for (const auto& [from, to] : changed)
                    out << " " << from << "-" << to - 1;
                return out.str();
            }
        }
    }
    return {};
}

const char* const words[] = { "my", "love", "is", "here", "now", "heart", "sing", "a" };

// A change a user makes, drawn at random: on one note, on many in one change, on placements.
struct Changes
{
    Project& project;
    juce::UndoManager& undo;
    std::mt19937& random;

    int pick (int count) { return std::uniform_int_distribution<int> (0, std::max (0, count - 1)) (random); }
    bool chance (int inHowMany) { return pick (inHowMany) == 0; }

    NoteGroup& anyGroup()
    {
        if (chance (4) && project.getNumNoteGroups() > 0)
            return *project.getNoteGroup (pick (project.getNumNoteGroups()));
        return project.getTrack (pick (project.getNumTracks()))->mainGroup;
    }

    template <typename Edit>
    void editNote (NoteGroup& group, int i, Edit&& edit)
    {
        group.beginNoteEdit (i);
        edit (*group.getNote (i));
        group.finishNoteEdit (i, -1, true);
    }

    std::string noteChange (NoteGroup& group)
    {
        const int count = group.getNumNotes();
        const int i = pick (count);
        const auto length = quarter / 4 * (1 + pick (4));
        switch (count == 0 ? 0 : pick (7))
        {
            case 0:
            {
                // Between two notes, in their gap or over them.
                const auto* left = group.getNote (i);
                const auto from = left != nullptr ? left->getOnset() : 0;
                const auto* right = group.getNote (i + 1);
                const auto to = right != nullptr ? right->getEnd() : from + 2 * quarter;
                group.addNote (note_group_test::makeNote (from + (to - from) * pick (5) / 4, length, words[pick (8)]), -1, true);
                return "add";
            }
            case 1: group.removeNote (i, true); return "remove";
            case 2:
            {
                const int64_t steps[] = { -3 * quarter, -quarter, -quarter / 4, quarter / 8, quarter / 2, 2 * quarter };
                const auto by = steps[pick (6)];
                editNote (group, i, [by] (Note& n) {
                    n.onset = std::max<int64_t> (0, n.onset + by);
                    n.sendRepositionEvent();
                });
                return "move";
            }
            case 3:
                editNote (group, i, [length] (Note& n) {
                    n.duration = length;
                    n.sendRepositionEvent();
                });
                return "resize";
            case 4:
            {
                const auto* lyric = words[pick (8)];
                editNote (group, i, [lyric] (Note& n) {
                    n.lyrics = lyric;
                    n.sendLyricsEditEvent();
                });
                return "lyric";
            }
            case 5:
                // As the note properties panel sets a language.
                editNote (group, i, [] (Note& n) {
                    const bool japanese = n.attributes.languageOverride.isEmpty();
                    n.attributes.languageOverride = japanese ? "japanese" : "";
                    n.attributes.phonesetOverride = japanese ? "romaji" : "";
                    n.sendAttributeEditEvent();
                });
                return "language";
            default:
                editNote (group, i, [] (Note& n) { n.setInstantMode (! n.isInstantMode()); });
                return "instant mode";
        }
    }

    std::string step()
    {
        undo.beginNewTransaction();
        switch (pick (10))
        {
            case 0:
            {
                const CompoundChange change;
                std::string what = "change of";
                for (int n = 2 + pick (6); n > 0; --n)
                    what += " " + noteChange (anyGroup());
                return what;
            }
            case 1:
            {
                // Enough shifts near the front of a group that the entries are rebuilt.
                const CompoundChange change;
                auto& group = anyGroup();
                for (int n = 0; n < 3; ++n)
                    group.removeNote (pick (group.getNumNotes() / 4), true);
                return "three removals at the front and a " + noteChange (group);
            }
            case 2:
            {
                if (project.getNumNoteGroups() == 0)
                    return "nothing";
                // A group filled and placed in one change.
                const CompoundChange change;
                auto& group = *project.getNoteGroup (pick (project.getNumNoteGroups()));
                const auto edit = noteChange (group);
                auto& track = *project.getTrack (pick (project.getNumTracks()));
                auto reference = std::make_unique<NoteGroupReference> (&group, false);
                reference->blickOffset = 40 * quarter + pick (8) * quarter;
                track.addGroupReference (std::move (reference), -1, true);
                return "a group edited (" + edit + ") and placed in one change";
            }
            case 3:
            {
                auto& track = *project.getTrack (pick (project.getNumTracks()));
                if (track.getNumGroupReferences() == 0)
                    return "nothing";
                track.removeGroupReference (1 + pick (track.getNumGroupReferences()), true);
                return "placement removed";
            }
            case 4:
            {
                const CompoundChange change;
                undo.undo();
                return "undo";
            }
            case 5:
            {
                const CompoundChange change;
                undo.redo();
                return "redo";
            }
            case 6:
            {
                // Moved while its new lyric waits for conversion.
                auto& group = anyGroup();
                if (group.getNumNotes() == 0)
                    return "nothing";
                const int i = pick (group.getNumNotes());
                editNote (group, i, [] (Note& n) {
                    n.lyrics = n.lyrics + "s";
                    n.sendLyricsEditEvent();
                });
                editNote (group, i, [] (Note& n) {
                    n.onset += quarter / 8;
                    n.sendRepositionEvent();
                });
                return "a lyric, then a move of the note";
            }
            default: return noteChange (anyGroup());
        }
    }
};

Track& addTrackOfNotes (Project& project, int count)
{
    auto& track = addTrack (project, "english", "arpabet", {});
    int64_t at = 0;
    for (int i = 0; i < count; ++i, at += quarter + (i % 3 == 0 ? quarter / 2 : 0)) // touching runs of three, then a rest
        track.mainGroup.addNote (note_group_test::makeNote (at, quarter, words[i % 8]), -1, false);
    return track;
}

struct DifferentialTest : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE (lyrics_test::languageDataIsGenerated()); }

    ScratchFolder scratch;
    DictionaryManager dictionaries { scratch.folder };
    MultilingualVoices voices;
    juce::UndoManager undo { 30000, 30 };
    std::unique_ptr<Project> project = Project::createEmpty();
    LyricsProcessor processor { dictionaries, &voices };
    ProcessorHarness harness { processor };
};
} // namespace

// Each change, small or of many notes, leaves the entries a fresh table would hold, and converts
// again every note whose lyric, language, times, neighbours, instant mode or placement changed
// (or that was still waiting). Changes follow one another with conversions finished in between
// or still outstanding.
TEST_F (DifferentialTest, EntriesFollowRandomChangesAndEveryNoteWhoseInputsChangedIsConvertedAgain)
{
    project->setUndoManager (&undo);
    auto& first = addTrackOfNotes (*project, 24);
    addTrackOfNotes (*project, 12);
    auto& verse = *project->getNoteGroup (project->addNoteGroup (std::make_unique<NoteGroup> ("verse"), -1, false));
    for (int i = 0; i < 6; ++i)
        verse.addNote (note_group_test::makeNote (i * quarter, quarter, words[(i + 3) % 8]), -1, false);
    auto placed = std::make_unique<NoteGroupReference> (&verse, false);
    placed->blickOffset = 60 * quarter;
    first.addGroupReference (std::move (placed), -1, false);

    harness.setProject (project.get());
    ASSERT_TRUE (harness.awaitConverted());
    for (const unsigned seed : { 1u, 2u, 3u })
    {
        std::mt19937 random (seed);
        Changes changes { *project, undo, random };
        for (int n = 0; n < 250; ++n)
        {
            const auto before = snapshotOf (*project, processor.getResults());
            const auto what = changes.step();
            const auto difference = firstDifference (*project, processor.getResults(), before, voices);
            ASSERT_EQ (difference, "") << "seed " << seed << ", step " << n << ": " << what;
            if (changes.chance (2))
            {
                ASSERT_TRUE (harness.awaitConverted());
            }
        }
    }
}
