// Reader threads search a note group and read its notes while the message thread adds,
// removes and edits notes. Readers must never touch a note that was deleted under them; run
// under AddressSanitizer (the test build) or ThreadSanitizer to catch it.
#include "model/NoteSegmentIterator.h"
#include "model/tests/NoteGroupTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace note_group_test;

namespace
{
constexpr int64_t noteLength = 480;

// What a reader checks of a note it was handed: its fields are whole and from the writer's set.
void checkNote (const Note& note)
{
    const auto lyric = note.lyrics;
    ASSERT_TRUE (lyric.isEmpty() || lyric.startsWith ("la"));
    ASSERT_EQ (note.duration, noteLength);
    ASSERT_LE (note.attributes.dur.size(), 8u);
}
} // namespace

TEST (NoteGroupReaders, NeverSeeADeletedOrHalfEditedNote)
{
    GroupDocument document ("g");
    auto& group = document.child;
    document.setUndoManager (nullptr); // keep the run about threads, not history
    for (int i = 0; i < 200; ++i)
        group.addNote (makeNote (i * noteLength, noteLength, "la"), -1, false);

    std::atomic<bool> stop { false };
    std::atomic<int64_t> reads { 0 };
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back ([&, r] {
            std::mt19937 random ((unsigned) r);
            std::uniform_int_distribution<int64_t> blicks (0, 220 * noteLength);
            while (! stop)
            {
                const auto at = blicks (random);
                for (const auto& found : group.readNotesAt (at))
                {
                    checkNote (*found.note);
                    ASSERT_LE (found.note->onset, at);
                }

                int64_t previousOnset = std::numeric_limits<int64_t>::min();
                for (const auto& found : group.readNotesInRange (at, at + 4 * noteLength))
                {
                    checkNote (*found.note);
                    ASSERT_GE (found.note->onset, previousOnset); // one consistent, sorted look
                    previousOnset = found.note->onset;
                }

                const auto index = group.findFirstNoteIndexAt (at, true);
                if (const auto note = group.readNote (index))
                    checkNote (*note);
                group.getPaddedNoteSpan (index, noteLength);

                auto segment = NoteSegmentIterator::at (group, at);
                for (int steps = 0; steps < 3; ++steps, ++segment)
                    if (const auto note = segment.getNote())
                        checkNote (*note);
                ++reads;
            }
        });

    std::mt19937 random (99);
    for (int step = 0; step < 3000 || reads < 3000; ++step)
    {
        const auto count = group.getNumNotes();
        const auto index = (int) (random() % (unsigned) std::max (1, count));
        switch (step % 4)
        {
            case 0:
                group.removeNote (index, false);
                break;
            case 1:
                group.addNote (makeNote ((int64_t) (random() % 200) * noteLength, noteLength, "la" + juce::String (step)), -1, false);
                break;
            default:
                if (count == 0)
                    break;
                group.beginNoteEdit (index);
                auto* note = group.getNote (index);
                note->lyrics = "la-edited-" + juce::String (step);
                note->attributes.setDur ((int) (random() % 8), 0.5f);
                note->onset = (int64_t) (random() % 200) * noteLength;
                note->sendRepositionEvent();
                group.finishNoteEdit (index, -1, false);
                break;
        }
    }

    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_GT (reads.load(), 0);
}
