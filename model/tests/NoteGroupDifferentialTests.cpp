// A seeded random run of every way notes come, go and move in a group (sorted and placed
// additions, removals, edits of one note and of a selection, dropping, loading, copying, undo
// and redo), compared after every step with a plain list that does the same by its own simple
// rules: the notes, their order among equals, each note's index, and every time search against
// a scan (the runs of touching notes and the latest end against a walk over every note, and
// which notes a sweep finds overlapped against the search for each). On small stacks, where
// notes compare equal most, on groups of a thousand notes, whose lists are kept in many chunks
// that split and merge, and on short runs with long notes among them.
#include "model/NoteOverlapSweep.h"
#include "model/tests/NoteGroupTestSupport.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

using namespace note_group_test;

namespace
{
struct Plain
{
    int64_t onset, duration;
    juce::String name;
    bool operator== (const Plain&) const = default;
};
using PlainList = std::vector<Plain>;

void PrintTo (const Plain& note, std::ostream* out)
{
    *out << note.name << " at " << note.onset << " for " << note.duration;
}

bool before (const Plain& a, const Plain& b)
{
    return a.onset < b.onset || (a.onset == b.onset && a.duration < b.duration);
}

// After every note that does not sort after it.
size_t sortedPlace (const PlainList& list, const Plain& note)
{
    return (size_t) (std::upper_bound (list.begin(), list.end(), note, before) - list.begin());
}

PlainList plainOf (const NoteGroup& group)
{
    PlainList list;
    for (int i = 0; i < group.getNumNotes(); ++i)
    {
        const auto& note = *group.getNote (i);
        list.push_back ({ note.onset, note.duration, note.lyrics });
    }
    return list;
}

std::pair<int64_t, int64_t> spanOf (const Plain& note)
{
    return { note.onset, std::max (note.onset, note.onset + note.duration) };
}

// Stretches widened over the runs of touching notes they meet, as a walk over every note finds
// the runs (a note starting at or before the latest end so far goes on the run), then joined
// where they overlap or touch.
std::vector<std::pair<int64_t, int64_t>> widenedByAWalk (const PlainList& list, std::vector<std::pair<int64_t, int64_t>> stretches)
{
    std::vector<std::pair<int64_t, int64_t>> runs;
    for (const auto& note : list)
    {
        const auto [onset, end] = spanOf (note);
        if (runs.empty() || onset > runs.back().second)
            runs.emplace_back (onset, end);
        else
            runs.back().second = std::max (runs.back().second, end);
    }
    for (auto& stretch : stretches)
    {
        const auto [start, end] = stretch;
        for (const auto& [first, last] : runs)
            if (last >= start && first <= end)
                stretch = { std::min (stretch.first, first), std::max (stretch.second, last) };
    }
    std::sort (stretches.begin(), stretches.end());
    std::vector<std::pair<int64_t, int64_t>> joined;
    for (const auto& stretch : stretches)
        if (! joined.empty() && stretch.first <= joined.back().second)
            joined.back().second = std::max (joined.back().second, stretch.second);
        else
            joined.push_back (stretch);
    return joined;
}

class RandomRun
{
public:
    RandomRun (unsigned seed, int64_t onsets, int64_t longest, size_t most) : random (seed), onsetSteps (onsets), lengthSteps (longest), mostNotes (most) {}

    void step (int number)
    {
        document.undoManager.beginNewTransaction();
        const auto size = expected.size();
        const auto pick = random() % 100;
        if (pick < 30 && size < mostNotes)
            add (number);
        else if (pick < 45 && size > 0)
            remove();
        else if (pick < 65 && size > 0)
            editOne (number);
        else if (pick < 75 && size > 0)
            editSelection (number);
        else if (pick < 85 && ! history.empty() && document.undoManager.canUndo())
            undo();
        else if (pick < 92 && ! future.empty())
            redo();
        else if (pick < 95 && size > 0)
            drop();
        else if (pick < 97)
            load (number);
        else
        {
            const NoteGroup copy (group());
            checkGroup (copy, expected, "the copy");
            return;
        }
        checkGroup (group(), expected, "the group");
    }

    NoteGroup& group() { return document.child; }

private:
    Plain makePlain (int number)
    {
        return { (int64_t) (random() % (uint64_t) onsetSteps) * 10, (int64_t) (random() % (uint64_t) lengthSteps) * 10, "n" + juce::String (number) };
    }

    void record() // a step that went into the undo history
    {
        history.push_back (previous);
        future.clear();
    }

    void add (int number)
    {
        previous = expected;
        const auto note = makePlain (number);
        auto index = sortedPlace (expected, note);
        if (random() % 2 == 0)
        {
            // Among its equals at a place of the caller's choosing, as undo puts notes back.
            const auto first = (size_t) (std::lower_bound (expected.begin(), expected.end(), note, before) - expected.begin());
            index = first + random() % (index - first + 1);
            EXPECT_EQ (group().addNote (makeNote (note.onset, note.duration, note.name), (int) index, true), (int) index);
        }
        else
            EXPECT_EQ (group().addNote (makeNote (note.onset, note.duration, note.name), -1, true), (int) index);
        expected.insert (expected.begin() + (std::ptrdiff_t) index, note);
        record();
    }

    void remove()
    {
        previous = expected;
        const auto index = random() % expected.size();
        group().removeNote ((int) index, true);
        expected.erase (expected.begin() + (std::ptrdiff_t) index);
        record();
    }

    // A new time or a new name, or both; kept in place while its place is still in order.
    void change (Note& note, Plain& plain, int number)
    {
        const auto kind = random() % 3;
        if (kind != 0)
        {
            const auto moved = makePlain (number);
            note.onset = plain.onset = moved.onset;
            note.duration = plain.duration = moved.duration;
            note.sendRepositionEvent();
        }
        if (kind != 1)
        {
            note.lyrics = plain.name = plain.name + "'";
            note.sendLyricsEditEvent();
        }
    }

    // Finishes the note at the index of the list of notes as they sort now, where `sorting` says
    // which still sort by their old time: by its new time, and among equal notes by where the
    // edits found it (`origins`: the indices before they began). Kept in place while its place
    // is still in order.
    size_t finish (PlainList& sorting, PlainList& now, std::vector<size_t>& origins, size_t index)
    {
        sorting[index] = now[index];
        const auto goesBefore = [&] (const Plain& held, size_t heldOrigin, const Plain& placed, size_t placedOrigin) {
            return before (held, placed) || (! before (placed, held) && heldOrigin < placedOrigin);
        };
        const auto inOrder = (index == 0 || goesBefore (sorting[index - 1], origins[index - 1], sorting[index], origins[index]))
                             && (index + 1 == sorting.size() || ! goesBefore (sorting[index + 1], origins[index + 1], sorting[index], origins[index]));
        if (inOrder)
            return index;
        const auto note = sorting[index], current = now[index];
        const auto origin = origins[index];
        sorting.erase (sorting.begin() + (std::ptrdiff_t) index);
        now.erase (now.begin() + (std::ptrdiff_t) index);
        origins.erase (origins.begin() + (std::ptrdiff_t) index);
        size_t place = 0;
        while (place < sorting.size() && goesBefore (sorting[place], origins[place], note, origin))
            ++place;
        sorting.insert (sorting.begin() + (std::ptrdiff_t) place, note);
        now.insert (now.begin() + (std::ptrdiff_t) place, current);
        origins.insert (origins.begin() + (std::ptrdiff_t) place, origin);
        return place;
    }

    std::vector<size_t> originsOf (const PlainList& list)
    {
        std::vector<size_t> origins (list.size());
        std::iota (origins.begin(), origins.end(), size_t (0));
        return origins;
    }

    void editOne (int number)
    {
        previous = expected;
        const auto index = random() % expected.size();
        auto* note = group().getNote ((int) index);
        group().beginNoteEdit ((int) index);
        auto now = expected;
        change (*note, now[index], number);
        auto sorting = expected;
        auto origins = originsOf (expected);
        EXPECT_EQ (group().finishNoteEdit ((int) index, -1, true), (int) finish (sorting, now, origins, index));
        expected = now;
        if (expected != previous)
            record();
    }

    // Every chosen note begun, then changed, then each finished where it stands, in any order, as
    // a selection edit does: until its finish a note sorts by its old time. Now and then another
    // note's edit is held open over several such gestures (as recording holds the sounding note),
    // so that they fall into one round, and notes are begun again: among equals every note then
    // stands where the round found it.
    void editSelection (int number)
    {
        previous = expected;
        auto sorting = expected, now = expected;
        auto origins = originsOf (expected);
        Note* held = nullptr;
        const auto gestures = random() % 3 == 0 ? 2 + random() % 3 : 1;
        if (gestures > 1)
        {
            const auto index = (int) (random() % expected.size());
            held = group().getNote (index);
            group().beginNoteEdit (index);
        }
        for (auto gesture = gestures; gesture > 0; --gesture)
        {
            std::vector<Note*> chosen;
            for (size_t i = 0; i < expected.size(); ++i)
                if (group().getNote ((int) i) != held && random() % 3 == 0)
                {
                    chosen.push_back (group().getNote ((int) i));
                    group().beginNoteEdit ((int) i);
                }
            for (auto* note : chosen)
            {
                const auto index = (size_t) group().getChildIndex (note);
                change (*note, now[index], number);
            }
            // A copy taken now (a recovery backup during a drag) holds what the finished edits leave.
            const auto copy = random() % 4 == 0 ? std::make_unique<NoteGroup> (group()) : nullptr;
            std::shuffle (chosen.begin(), chosen.end(), random);
            for (auto* note : chosen)
                finishWhereItStands (*note, sorting, now, origins);
            if (copy != nullptr)
                checkGroup (*copy, now, "a copy taken while the edits were open");
        }
        if (held != nullptr)
        {
            change (*held, now[(size_t) group().getChildIndex (held)], number);
            finishWhereItStands (*held, sorting, now, origins);
        }
        expected = now;
        if (expected != previous)
            record();
    }

    void finishWhereItStands (Note& note, PlainList& sorting, PlainList& now, std::vector<size_t>& origins)
    {
        const auto index = (size_t) group().getChildIndex (&note);
        ASSERT_EQ (group().getNote ((int) index), &note);
        EXPECT_EQ (group().finishNoteEdit ((int) index, -1, true), (int) finish (sorting, now, origins, index));
    }

    void undo()
    {
        ASSERT_TRUE (document.undoManager.undo());
        future.push_back (expected);
        expected = history.back();
        history.pop_back();
    }

    void redo()
    {
        ASSERT_TRUE (document.undoManager.redo());
        history.push_back (expected);
        expected = future.back();
        future.pop_back();
    }

    // Readers' steps keep no undo step: the history starts again.
    void forgetHistory()
    {
        document.undoManager.clearUndoHistory();
        history.clear();
        future.clear();
    }

    void drop()
    {
        const auto length = (int64_t) (random() % (uint64_t) lengthSteps) * 10;
        group().dropNotes ([length] (const Note& note) { return note.duration == length; });
        std::erase_if (expected, [length] (const Plain& note) { return note.duration == length; });
        forgetHistory();
    }

    void load (int number)
    {
        std::vector<std::unique_ptr<Note>> incoming;
        PlainList plain;
        for (auto count = random() % 5; count > 0; --count)
        {
            plain.push_back (makePlain (number));
            plain.back().name << "." << (int) count;
            incoming.push_back (makeNote (plain.back().onset, plain.back().duration, plain.back().name));
        }
        group().loadNotes (std::move (incoming));
        expected.insert (expected.end(), plain.begin(), plain.end());
        std::stable_sort (expected.begin(), expected.end(), before);
        forgetHistory();
    }

    void checkGroup (const NoteGroup& checked, const PlainList& wanted, const char* what)
    {
        SCOPED_TRACE (what);
        ASSERT_EQ (plainOf (checked), wanted);
        const auto count = (int) wanted.size();
        for (int i = 0; i < count; ++i)
        {
            ASSERT_EQ (checked.getChildIndex (checked.getNote (i)), i);
            ASSERT_EQ (checked.readNote (i)->lyrics, wanted[(size_t) i].name);
        }

        for (int probe = 0; probe < 4; ++probe)
        {
            const auto blick = (int64_t) (random() % (uint64_t) (onsetSteps + lengthSteps)) * 5 - 5;
            const auto to = blick + (int64_t) (random() % 4) * 5;
            std::vector<int> at, inRange;
            for (int i = 0; i < count; ++i)
            {
                const auto [start, stop] = spanOf (wanted[(size_t) i]);
                if (start <= blick && blick <= stop)
                    at.push_back (i);
                if (start < to && (stop > blick || (start >= blick && start == stop)))
                    inRange.push_back (i);
            }
            ASSERT_EQ (checked.findNotesAt (blick), at) << blick;
            std::vector<int> read;
            for (const auto& found : checked.readNotesInRange (blick, to))
                read.push_back (found.index);
            ASSERT_EQ (read, to > blick ? inRange : std::vector<int> {}) << blick << " to " << to;
            if (! at.empty())
            {
                ASSERT_EQ (checked.findFirstNoteIndexAt (blick, false), at.front()) << blick;
            }
        }

        std::vector<std::pair<int64_t, int64_t>> stretches;
        for (auto n = 1 + random() % 3; n > 0; --n)
        {
            const auto from = (int64_t) (random() % (uint64_t) (onsetSteps + lengthSteps)) * 5 - 5;
            stretches.emplace_back (from, from + (int64_t) (random() % 4) * 5);
        }
        ASSERT_EQ (checked.widenOverTouchingRuns (stretches).stretches, widenedByAWalk (wanted, stretches));
        int64_t latestEnd = 0;
        for (const auto& note : wanted)
            latestEnd = std::max (latestEnd, spanOf (note).second);
        ASSERT_EQ (checked.getLatestNoteEnd(), latestEnd);

        if (count > 0)
        {
            const auto i = (size_t) (random() % (uint64_t) count);
            const auto [start, stop] = spanOf (wanted[i]);
            const auto to = std::max (start + 1, stop);
            int over = 0;
            for (const auto& note : wanted)
            {
                const auto [s, e] = spanOf (note);
                over += s < to && (e > start || (s >= start && s == e)) ? 1 : 0;
            }
            ASSERT_EQ (checked.countNotesOver (*checked.getNote ((int) i)), std::min (over, 2));

            // A sweep from a random note on, and the group's own answer for a run of notes from
            // it, answer as the search does for each note.
            NoteOverlapSweep sweep (checked, (int) i);
            const auto last = std::min ((size_t) count, i + 24) - 1;
            const auto overlapped = checked.findOverlappedNotes ((int) i, (int) last);
            ASSERT_EQ (overlapped.size(), last - i + 1);
            for (auto k = i; k <= last; ++k)
            {
                const auto searched = checked.countNotesOver (*checked.getNote ((int) k)) != 1;
                ASSERT_EQ (sweep.isOverlapped ((int) k), searched) << "from " << i << " at " << k;
                ASSERT_EQ (overlapped[k - i], searched) << "from " << i << " at " << k;
            }
        }
    }

    std::mt19937 random;
    int64_t onsetSteps, lengthSteps;
    size_t mostNotes;
    GroupDocument document { "g" };
    PlainList expected, previous;
    std::vector<PlainList> history, future;
};
} // namespace

TEST (NoteGroupDifferential, EveryStepAgreesWithAPlainList)
{
    struct Case
    {
        const char* what;
        unsigned seed;
        int64_t onsets, lengths;
        size_t mostNotes;
        int steps;
    };
    const Case cases[] = {
        { "stacks of dozens of notes", 1, 3, 3, 60, 20000 },
        { "a thousand notes in many chunks", 2, 400, 6, 1200, 4000 },
        { "runs of a few notes, a long one reaching over shorter ones", 3, 200, 12, 40, 6000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RandomRun run (c.seed, c.onsets, c.lengths, c.mostNotes);
        for (int step = 0; step < c.steps && ! testing::Test::HasFatalFailure(); ++step)
        {
            SCOPED_TRACE (step);
            run.step (step);
        }
    }
}
