// Where the sung notes of a score with overlapping notes sound depends only on the score: an
// engine places each note where the durations of the entries handed to it before reach, so the
// entries a job takes, answer after answer, must tile the timeline exactly, whichever chunk the
// job starts at (a fresh render starts at the first, a render after an edit inside the group).
#include "render/scheduling/tests/OverlappedNoteScores.h"
#include "render/scheduling/tests/VoiceRenderFixture.h"

#include "render/scheduling/ProjectManager.h"

#include <gtest/gtest.h>

using namespace LRS;
using namespace overlapped_note_scores;

namespace
{
const OutputBuffer::Format renderFormat { 0, 11025, 44100, 2 };
constexpr double chunkSeconds = 0.25; // a block of the format

// Eight notes of a song at 72 bpm, two pairs overlapping after two notes: "grace" overlapped by
// "how" for 0.104 of a quarter, "the" by "sound" for a quarter.
std::vector<ScoreNote> songOfTwoOverlappingPairs()
{
    return { { 1440, 960, "ma" },     { 2400, 480, "zing" }, { 2880, 1010, "grace" }, { 3840, 480, "how" },
             { 4320, 1000, "sweet" }, { 5400, 480, "the" },  { 5760, 960, "sound" },  { 6720, 480, "that" } };
}

// What a job starting at the chunk is handed, answer after answer, up to the group's end.
std::vector<NoteInput> entriesFrom (GroupManager& group, int startChunk)
{
    std::vector<NoteInput> entries;
    std::optional<GroupManager::CurvesCut> cut;
    auto inputEnd = startChunk;
    for (auto first = true;; first = false)
    {
        auto answer = group.answerInputRequest (inputEnd, GroupManager::GroupRenderJob::inputAheadChunks, first, cut);
        auto& chunk = static_cast<GroupManager::GroupRenderJob::InputDataChunk&> (*answer);
        for (auto& entry : chunk.notes)
            entries.push_back (std::move (entry));
        if (chunk.final || chunk.end <= inputEnd)
            return entries;
        cut = chunk.curvesCut;
        inputEnd = chunk.end;
    }
}

// Checks that the entries, laid end to end from the first one's onset as an engine lays them,
// put every sung note of the score from there on at its onset for its length, and no other note.
// A job starting after the last sung note may be handed nothing at all.
void expectNotesWhereTheScorePutsThem (const Project& project, const Score& score, double jobStart, const std::vector<NoteInput>& entries)
{
    const auto& axis = project.getTimeAxis();
    const auto& group = project.getTrack (0)->mainGroup;
    if (entries.empty())
    {
        for (int i = 0; i < group.getNumNotes(); ++i)
        {
            if (const auto& note = *group.readNote (i); group.countNotesOver (note) == 1)
            {
                EXPECT_LE (axis.getSecondsFromBlick (note.getEnd()), jobStart) << "nothing handed before note " << i;
            }
        }
        return;
    }
    const auto secondsOf = [&axis] (int64_t ticks) { return axis.getSecondsFromBlick (ticks * blicksPerTick); };

    auto engineTime = entries.front().onset;
    std::vector<int> sung;
    for (const auto& entry : entries)
    {
        if (entry.note != nullptr)
        {
            const auto& note = *group.readNote (entry.noteIndex);
            const auto i = (size_t) std::distance (score.notes.begin(), std::find_if (score.notes.begin(), score.notes.end(), [&] (const auto& n) {
                                                       return n.start * blicksPerTick == note.onset && n.length * blicksPerTick == note.duration;
                                                   }));
            ASSERT_LT (i, score.notes.size());
            EXPECT_FALSE (isOverlapped (score.notes, i)) << "note " << entry.noteIndex << " overlaps another and is sung";
            const auto onset = secondsOf (score.notes[i].start), end = secondsOf (score.notes[i].start + score.notes[i].length);
            EXPECT_NEAR (engineTime, onset, 1.0e-9) << "note " << entry.noteIndex << " at " << onset << " s";
            EXPECT_NEAR (entry.duration, end - onset, 1.0e-9) << "note " << entry.noteIndex << " at " << onset << " s";
            sung.push_back (entry.noteIndex);
        }
        engineTime += entry.duration;
    }

    std::vector<int> expected;
    for (int i = 0; i < group.getNumNotes(); ++i)
    {
        const auto& note = *group.readNote (i);
        if (group.countNotesOver (note) == 1 && axis.getSecondsFromBlick (note.onset) >= entries.front().onset - 1.0e-9)
            expected.push_back (i);
    }
    EXPECT_EQ (sung, expected);
}

// A job from each chunk of the score's group in turn, as an edit there starts one.
void expectEveryJobToPutTheNotesWhereTheScorePutsThem (const Score& score)
{
    auto project = makeProject (score);
    Scheduler scheduler (0); // nothing renders: the test asks for input as jobs do
    ProjectManager manager (&scheduler, *project, renderFormat);
    auto& group = *manager.getGroupManager (0, 0);
    for (int start = 0; start < group.getOutputBuffer()->getNumBlocks() && ! testing::Test::HasFailure(); ++start)
    {
        SCOPED_TRACE ("a job from chunk " + std::to_string (start));
        expectNotesWhereTheScorePutsThem (*project, score, start * chunkSeconds, entriesFrom (group, start));
    }
}
} // namespace

// The song; the same without its first note, and with the tempo changing inside each pair.
TEST (OverlappedNoteTiming, EveryJobPutsTheSungNotesWhereTheScorePutsThem)
{
    const auto song = songOfTwoOverlappingPairs();
    const auto withoutFirst = std::vector<ScoreNote> (song.begin() + 1, song.end());
    const Score cases[] {
        { { { 0, 72.0 } }, song, "the song" },
        { { { 0, 72.0 } }, withoutFirst, "without its first note" },
        { { { 0, 72.0 }, { 4100, 150.0 }, { 5600, 61.0 } }, song, "tempo changing inside each pair" },
    };
    for (const auto& score : cases)
    {
        SCOPED_TRACE (score.description);
        expectEveryJobToPutTheNotesWhereTheScorePutsThem (score);
    }
}

// The same over random scores: phrases of notes and clusters of overlapping ones, legato or
// apart, under tempo changes.
TEST (OverlappedNoteTiming, RandomScoresSingTheirNotesWhereTheyStandFromEveryChunk)
{
    for (int seed = 1; seed <= 60 && ! HasFailure(); ++seed)
    {
        juce::Random random (seed);
        const auto score = randomScore (random);
        SCOPED_TRACE ("seed " + juce::String (seed) + ": " + score.description);
        expectEveryJobToPutTheNotesWhereTheScorePutsThem (score);
    }
}

namespace
{
juce::String describeEntry (const NoteInput& entry)
{
    return (entry.isRest() ? juce::String ("rest") : "note " + juce::String (entry.noteIndex)) + " from " + juce::String (entry.onset, 9) + " s for "
           + juce::String (entry.duration, 9) + " s";
}

// The entries a job from each chunk is handed are those a job from the group's start is handed
// from the first of them on: the same segments, clipped where earlier notes reach over them.
void expectEveryJobHandedWhatAJobFromTheStartIs (const Score& score)
{
    auto project = makeProject (score);
    Scheduler scheduler (0);
    ProjectManager manager (&scheduler, *project, renderFormat);
    auto& group = *manager.getGroupManager (0, 0);
    juce::StringArray fromStart;
    for (const auto& entry : entriesFrom (group, 0))
        fromStart.add (describeEntry (entry));
    for (int start = 1; start < group.getOutputBuffer()->getNumBlocks() && ! testing::Test::HasFailure(); ++start)
    {
        SCOPED_TRACE ("a job from chunk " + std::to_string (start));
        juce::StringArray handed;
        for (const auto& entry : entriesFrom (group, start))
            handed.add (describeEntry (entry));
        if (handed.isEmpty())
            continue;
        const auto first = fromStart.indexOf (handed[0]);
        ASSERT_GE (first, 0) << handed[0] << " is no entry of a job from the start:\n" << fromStart.joinIntoString ("\n");
        juce::StringArray expected;
        expected.addArray (fromStart, first);
        EXPECT_EQ (handed.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    }
}
} // namespace

// The group's first two notes overlapping, the second reaching on past the first: a job starting
// in the second note's own time is handed it from the first note's end, as a job from the start
// is; the song and random scores as well.
TEST (OverlappedNoteTiming, EveryJobIsHandedWhatAJobFromTheStartIsHanded)
{
    const Score firstTwoOverlapping { { { 0, 120.0 } }, { { 0, 960 }, { 480, 960 }, { 1440, 480 }, { 1920, 480 } }, "the first two notes overlapping" };
    expectEveryJobHandedWhatAJobFromTheStartIs (firstTwoOverlapping);
    expectEveryJobHandedWhatAJobFromTheStartIs ({ { { 0, 72.0 } }, songOfTwoOverlappingPairs(), "the song" });
    for (int seed = 1; seed <= 12 && ! HasFailure(); ++seed)
    {
        juce::Random random (seed);
        const auto score = randomScore (random);
        SCOPED_TRACE ("seed " + juce::String (seed) + ": " + score.description);
        expectEveryJobHandedWhatAJobFromTheStartIs (score);
    }
}

namespace
{
using VoiceRenderTests::VoiceRender;

// Where sound is heard in a channel: the spans whose level over 5 ms stays above -40 dBFS,
// joined across dips shorter than 50 ms.
std::vector<std::pair<double, double>> soundSpans (const std::vector<float>& x)
{
    constexpr size_t window = 220;
    constexpr double rate = 44100.0, threshold = 0.01, shortestDip = 0.05;
    std::vector<std::pair<double, double>> spans;
    for (size_t from = 0; from + window <= x.size(); from += window)
    {
        double energy = 0.0;
        for (auto i = from; i < from + window; ++i)
            energy += (double) x[i] * x[i];
        if (std::sqrt (energy / window) < threshold)
            continue;
        const auto start = (double) from / rate, end = (double) (from + window) / rate;
        if (! spans.empty() && start - spans.back().second < shortestDip)
            spans.back().second = end;
        else
            spans.push_back ({ start, end });
    }
    return spans;
}

// Where the score's sung notes sound, notes that touch joined.
std::vector<std::pair<double, double>> sungSpans (const Project& project, const Score& score)
{
    const auto& axis = project.getTimeAxis();
    std::vector<std::pair<double, double>> spans;
    for (size_t i = 0; i < score.notes.size(); ++i)
    {
        if (isOverlapped (score.notes, i))
            continue;
        const auto& note = score.notes[i];
        const auto start = axis.getSecondsFromBlick (note.start * blicksPerTick), end = axis.getSecondsFromBlick ((note.start + note.length) * blicksPerTick);
        if (! spans.empty() && start <= spans.back().second)
            spans.back().second = end;
        else
            spans.push_back ({ start, end });
    }
    return spans;
}

struct OverlappedNoteSound : VoiceRender
{
};
} // namespace

// The song as it is heard with the tone and with both voices: rendered fresh, after an edit of
// its first note and after the edit's undo, the sung notes sound where the score has them and
// the overlapping ones are silent. Once, fresh, every note after the second pair sang 208 ms
// late and the last was cut off at the group's end.
TEST_F (OverlappedNoteSound, TheSongIsSungWhereTheScoreHasItFreshAfterAnEditAndAfterItsUndo)
{
    const auto song = songOfTwoOverlappingPairs();
    const Score score { { { 0, 72.0 } }, song, "the song" };
    for (const auto* voice : { "", "Aria", "Nova" })
    {
        SCOPED_TRACE (*voice != 0 ? voice : "the tone");
        juce::UndoManager undoManager;
        auto project = makeProject (score);
        project->setUndoManager (&undoManager);
        const auto expected = sungSpans (*project, score);
        Rendering rendering (voice, std::vector<juce::String> (score.notes.size(), "aa"), {}, std::move (project));
        const auto expectSungWhereTheScoreHasIt = [&] (const char* when) {
            SCOPED_TRACE (when);
            const auto channels = rendering.channels();
            ASSERT_FALSE (channels.empty());
            const auto heard = soundSpans (channels[0]);
            ASSERT_EQ (heard.size(), expected.size());
            for (size_t i = 0; i < heard.size(); ++i)
            {
                EXPECT_NEAR (heard[i].first, expected[i].first, 0.03) << "span " << i;
                EXPECT_NEAR (heard[i].second, expected[i].second, 0.03) << "span " << i;
            }
        };
        expectSungWhereTheScoreHasIt ("fresh");

        auto& notes = rendering.project->getTrack (0)->mainGroup;
        notes.beginNoteEdit (0);
        notes.getNote (0)->pitch = 64;
        notes.getNote (0)->sendRepositionEvent();
        notes.finishNoteEdit (0, -1, true);
        ASSERT_TRUE (ql::testing::dispatchPostedMessages());
        expectSungWhereTheScoreHasIt ("edited");

        ASSERT_TRUE (undoManager.undo());
        ASSERT_TRUE (ql::testing::dispatchPostedMessages());
        expectSungWhereTheScoreHasIt ("undone");
    }
}

namespace
{
struct OverlappedNoteReRender : VoiceRender
{
};

// An undoable edit of one note, as the piano roll makes it: its pitch, onset or length changed.
struct NoteEdit
{
    int note;
    int pitchStep = 0;
    int64_t onsetShift = 0, lengthChange = 0; // ticks
    std::string description {};
};

NoteEdit randomEdit (juce::Random& random, const std::vector<ScoreNote>& notes)
{
    NoteEdit edit { random.nextInt ((int) notes.size()) };
    const auto& note = notes[(size_t) edit.note];
    const auto kind = random.nextInt (3);
    if (kind == 0)
        edit.pitchStep = random.nextBool() ? 1 + random.nextInt (5) : -1 - random.nextInt (5);
    else if (kind == 1)
    {
        // A note at the start is moved later rather than not at all: every edit can be undone.
        edit.onsetShift = std::max<int64_t> (-note.start, (int64_t) random.nextInt (481) - 240);
        if (edit.onsetShift == 0)
            edit.onsetShift = 120;
    }
    else
        edit.lengthChange = std::max<int64_t> (30 - note.length, (int64_t) random.nextInt (481) - 240);
    edit.description = "note " + std::to_string (edit.note) + ": pitch " + std::to_string (edit.pitchStep) + ", onset "
                       + std::to_string (edit.onsetShift) + ", length " + std::to_string (edit.lengthChange);
    return edit;
}

void applyTo (std::vector<ScoreNote>& notes, const NoteEdit& edit)
{
    auto& note = notes[(size_t) edit.note];
    note.pitch += edit.pitchStep;
    note.start += edit.onsetShift;
    note.length += edit.lengthChange;
}

void applyTo (NoteGroup& group, const ScoreNote& before, const NoteEdit& edit)
{
    for (int i = 0; i < group.getNumNotes(); ++i)
    {
        const auto& note = *group.getNote (i);
        if (note.onset != before.start * blicksPerTick || note.duration != before.length * blicksPerTick || note.pitch != before.pitch)
            continue;
        group.beginNoteEdit (i);
        auto& edited = *group.getNote (i);
        edited.pitch += edit.pitchStep;
        edited.onset += edit.onsetShift * blicksPerTick;
        edited.duration += edit.lengthChange * blicksPerTick;
        edited.sendRepositionEvent();
        group.finishNoteEdit (i, -1, true);
        return;
    }
    ADD_FAILURE() << "no note to edit";
}

// Short scores of the shapes overlaps take: a pair overlapping, a note inside another, two from
// the same onset, a chain of three each overlapping the next, among single notes; legato, apart
// by short rests and by rests the engine skips; a tempo change inside an overlapped span.
Score randomOverlapScore (juce::Random& random)
{
    Score score;
    score.tempi.push_back ({ 0, 100.0 + random.nextInt (100) });
    const auto length = [&random] { return (int64_t) (120 + random.nextInt (600)); };
    int64_t at = random.nextBool() ? 0 : 120 + random.nextInt (480);
    std::vector<std::pair<int64_t, int64_t>> overlappedSpans;
    for (int item = 0, items = 3 + random.nextInt (3); item < items; ++item)
    {
        const auto kind = random.nextInt (6);
        const auto first = length();
        if (kind == 0)
        {
            const auto overlap = 1 + random.nextInt ((int) first - 1);
            score.notes.push_back ({ at, first });
            score.notes.push_back ({ at + first - overlap, length() + overlap });
            score.description << "pair overlapping by " << overlap << " ticks at " << at << ", ";
        }
        else if (kind == 1)
        {
            const auto inner = 1 + random.nextInt ((int) first - 1);
            score.notes.push_back ({ at, first });
            score.notes.push_back ({ at + random.nextInt ((int) (first - inner) + 1), inner });
            score.description << "note inside another at " << at << ", ";
        }
        else if (kind == 2)
        {
            score.notes.push_back ({ at, first });
            score.notes.push_back ({ at, length() });
            score.description << "two notes from " << at << ", ";
        }
        else if (kind == 3)
        {
            score.notes.push_back ({ at, first });
            for (int link = 0; link < 2; ++link)
            {
                const auto& last = score.notes.back();
                const auto overlap = 1 + random.nextInt ((int) last.length - 1);
                score.notes.push_back ({ last.start + last.length - overlap, length() + overlap });
            }
            score.description << "chain of three at " << at << ", ";
        }
        else
        {
            score.notes.push_back ({ at, first, "la", 55 + random.nextInt (20) });
            score.description << "a note at " << at << ", ";
        }
        auto end = at;
        for (auto n = score.notes.end() - (kind == 3 ? 3 : kind < 3 ? 2 : 1); n != score.notes.end(); ++n)
            end = std::max (end, n->start + n->length);
        if (kind < 4)
            overlappedSpans.push_back ({ at, end });
        const auto gap = random.nextInt (4);
        at = end + (gap == 0 ? 0 : gap == 1 ? 60 + random.nextInt (400) : gap == 2 ? 480 + random.nextInt (480) : 2400 + random.nextInt (1440));
    }
    if (! overlappedSpans.empty() && random.nextBool())
    {
        const auto& span = overlappedSpans[(size_t) random.nextInt ((int) overlappedSpans.size())];
        score.tempi.push_back ({ std::max<int64_t> (1, span.first + random.nextInt ((int) (span.second - span.first))), 60.0 + random.nextInt (140) });
        score.description << "tempo change at " << score.tempi.back().at << ", ";
    }
    return score;
}

// Where the renders' blocks differ beyond the engines' rounding; empty when they do not.
std::string describeDifferences (const std::vector<std::vector<float>>& got, const std::vector<std::vector<float>>& expected)
{
    if (got.empty() || got.size() != expected.size())
        return "not rendered, or in other channels";
    std::string text;
    for (size_t channel = 0; channel < got.size(); ++channel)
    {
        if (got[channel].size() != expected[channel].size())
            return "renders of different lengths";
        constexpr size_t block = 11025;
        for (size_t from = 0; from < got[channel].size(); from += block)
        {
            size_t differing = 0;
            float most = 0.0f;
            for (auto i = from; i < std::min (from + block, got[channel].size()); ++i)
            {
                differing += std::abs (got[channel][i] - expected[channel][i]) > 1.0e-4f ? 1 : 0;
                most = std::max (most, std::abs (got[channel][i] - expected[channel][i]));
            }
            if (differing > 0)
                text += "channel " + std::to_string (channel) + ", block " + std::to_string (from / block) + ": " + std::to_string (differing) + " samples differ, by up to " + std::to_string (most) + "\n";
        }
    }
    return text;
}

// The score rendered fresh, then edited and rendered again, then the edit undone and rendered
// again: each block as a fresh render of the score as it then stands gives it.
void expectReRendersToSingWhatFreshRendersSing (const char* voice, const Score& score, const NoteEdit& edit)
{
    juce::UndoManager undoManager;
    auto project = makeProject (score);
    project->setUndoManager (&undoManager);
    const std::vector<juce::String> phonemes (score.notes.size(), "aa");
    VoiceRender::Rendering rendering (voice, phonemes, {}, std::move (project));
    const auto fresh = rendering.channels();
    ASSERT_FALSE (fresh.empty());

    applyTo (rendering.project->getTrack (0)->mainGroup, score.notes[(size_t) edit.note], edit);
    ASSERT_TRUE (ql::testing::dispatchPostedMessages());
    const auto edited = rendering.channels();
    auto editedScore = score;
    applyTo (editedScore.notes, edit);
    VoiceRender::Rendering freshEdited (voice, phonemes, {}, makeProject (editedScore));
    EXPECT_EQ (describeDifferences (edited, freshEdited.channels()), "") << "after the edit";

    ASSERT_TRUE (undoManager.undo());
    ASSERT_TRUE (ql::testing::dispatchPostedMessages());
    EXPECT_EQ (describeDifferences (rendering.channels(), fresh), "") << "after its undo";
}
} // namespace

// A score with overlapping notes sings after an edit, and after its undo, what a fresh render of
// it sings, block for block, with every voice: the song with its last note's pitch changed (once
// the notes after its second pair sang off their time after the edit and its undo, where the job
// began its engine at the overlapped pair and a fresh render ran on through it), and the shapes
// of edits that change which notes an overlap silences or where a rest the engine skips ends,
// each with voices it once failed with; then random scores under random edits, more with the
// tone than with the voices, which cost more to render, whose engines sing a phrase the same however its input arrives
// and when restarted after a rest they skip, given the same pitch curve whatever the answer's range.
TEST_F (OverlappedNoteReRender, EditsAndTheirUndoSingWhatAFreshRenderSings)
{
    struct Case
    {
        Score score;
        NoteEdit edit;
        std::vector<const char*> voices;
    };
    const auto song = songOfTwoOverlappingPairs();
    const std::vector<const char*> everyVoice { "", "Aria", "Nova" };
    const Case cases[] {
        { { { { 0, 72.0 } }, song, "the song" }, { (int) song.size() - 1, 3, 0, 0, "the last note's pitch" }, everyVoice },
        { { { { 0, 120.0 } }, { { 0, 480, "la", 60 }, { 480, 480, "la", 67 }, { 3840, 480, "la", 62 }, { 4320, 960, "la", 64 } }, "phrases apart by a 3 s rest" },
          { 1, 5, 0, 0, "the pitch of the note before the rest, whose glide the next phrase's lead-in ends" }, everyVoice },
        // The edit's job starts in silence a little before the lengthened note: its splice took
        // the first sound it met for the old audio's and sang the phrase 17 ms late after the
        // undo, and the engine restarted after the rest on the wrong sample.
        { { { { 0, 184.0 } },
            { { 0, 378, "la", 70 }, { 3788, 201, "la", 56 }, { 4276, 246, "la", 62 }, { 4522, 551 }, { 4603, 327 }, { 8251, 391 }, { 8543, 419 }, { 8918, 679 } },
            "a phrase after a skipped rest, its last note touching a note with another inside it" },
          { 2, 0, 0, 131, "a lengthening of the last note that silences it" }, { "" } },
        // The note un-silenced after a 3.4 s rest changes the default pitch's glide across it from
        // where the note before ends: the end of the phrase before the rest sings it too.
        { { { { 0, 108.0 }, { 9014, 160.0 } },
            { { 208, 366 }, { 266, 958 }, { 4133, 560, "la", 71 }, { 5255, 698, "la", 66 }, { 8859, 150 }, { 8974, 470 }, { 9253, 668 } },
            "a chain of three after a long rest" },
          { 4, 0, 0, -120, "a shortening of the chain's first note that un-silences it" }, { "Aria" } },
        // The job after a lengthening of a silenced note behind a skipped rest starts in the tail
        // of the phrase before the rest, which a fresh render sang from an engine restarted
        // after the rest before that phrase: both must hand it the pitch points over the tail.
        { { { { 0, 103.0 }, { 8620, 188.0 } },
            { { 0, 407, "la", 71 }, { 3598, 128, "la", 68 }, { 7339, 174 }, { 7339, 436 }, { 8530, 445 }, { 8530, 397 }, { 9801, 176, "la", 74 } },
            "a note between skipped rests, then two pairs from one onset each" },
          { 3, 0, 0, 42, "a lengthening of the first pair's longer note" }, { "Aria" } },
        // The rest before the phrase is skipped, just over 2 s long: moving its end moves where
        // the engine starts afresh, and where it ran past that sample before the move.
        { { { { 0, 189.0 }, { 8380, 97.0 } },
            { { 507, 382 }, { 577, 760 }, { 4510, 464, "la", 55 }, { 5328, 364, "la", 62 }, { 6478, 153, "la", 56 }, { 7531, 314 }, { 7543, 802 }, { 7679, 849 } },
            "a phrase after a rest of 2.1 s" },
          { 2, 0, -15, 0, "the phrase's first note moved earlier" }, { "", "Aria" } },
        { { { { 0, 189.0 }, { 8380, 97.0 } },
            { { 507, 382 }, { 577, 760 }, { 4510, 464, "la", 55 }, { 5328, 364, "la", 62 }, { 6478, 153, "la", 56 }, { 7531, 314 }, { 7543, 802 }, { 7679, 849 } },
            "a phrase after a rest of 2.1 s" },
          { 2, 0, 15, 0, "the phrase's first note moved later" }, { "", "Nova" } },
    };
    for (const auto& [score, edit, voices] : cases)
        for (const auto* voice : voices)
        {
            SCOPED_TRACE (juce::String (*voice != 0 ? voice : "the tone") + ", " + score.description + ", " + edit.description);
            expectReRendersToSingWhatFreshRendersSing (voice, score, edit);
        }

    struct RandomRounds
    {
        const char* voice;
        std::vector<int> seeds;
        int rounds;
    };
    for (const auto& [voice, seeds, rounds] : { RandomRounds { "", { 9, 2, 5 }, 6 }, RandomRounds { "Aria", { 9 }, 6 }, RandomRounds { "Nova", { 9 }, 6 } })
        for (const auto seed : seeds)
        {
            SCOPED_TRACE (juce::String (*voice != 0 ? voice : "the tone") + ", seed " + juce::String (seed));
            juce::Random random (seed);
            for (int round = 0; round < rounds && ! HasFailure(); ++round)
            {
                const auto score = randomOverlapScore (random);
                const auto edit = randomEdit (random, score.notes);
                SCOPED_TRACE (("round " + juce::String (round) + ": " + score.description + "edit of " + edit.description).toStdString());
                expectReRendersToSingWhatFreshRendersSing (voice, score, edit);
            }
        }
}
