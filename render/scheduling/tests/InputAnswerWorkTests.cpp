// What the message thread spends on the jobs' input requests and reports, counted rather than
// timed: every note a render hands over is asked whether it overlaps another, and every note it
// renders is reported, so a cost per note there that grows with the group is paid n times.
#include "render/scheduling/tests/ModelEventForwarder.h"
#include "render/scheduling/tests/StoredProjectFixture.h"

#include "render/scheduling/GroupManager.h"
#include "render/scheduling/ProjectManager.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

using namespace LRS;

namespace
{
constexpr int64_t sixteenth = Blicks::perQuarter / 4;

// Phrases of 4 to 12 notes of an eighth to a half, every third detached by a sixteenth, a rest of
// 5 to 8 quarters after each, as a sung line with breaths; now and then two notes overlap.
void addBreathsLine (NoteGroup& group, int count)
{
    juce::Random random (129);
    std::vector<std::unique_ptr<Note>> notes;
    int64_t t = 0;
    for (int i = 0; i < count;)
    {
        const auto phrase = 4 + random.nextInt (9);
        for (int k = 0; k < phrase && i < count; ++k, ++i)
        {
            const auto length = (2 + random.nextInt (7)) * sixteenth;
            auto note = std::make_unique<Note>();
            note->onset = t;
            note->duration = k % 3 == 2 ? length - sixteenth : length + (k % 7 == 4 ? sixteenth : 0);
            note->lyrics = "la";
            t += length;
            notes.push_back (std::move (note));
        }
        t += (5 + random.nextInt (4)) * Blicks::perQuarter;
    }
    group.loadNotes (std::move (notes));
}
} // namespace

// A job rendering a long line from its start asks answer after answer: the searches of the
// group's spans those answers make grow with the answers, one a window of notes, not with the
// notes they hand over (every note was asked whether it overlaps another by a search of its own).
TEST (InputAnswerWork, AnswersSearchTheGroupPerWindowOfNotesNotPerNote)
{
    ql::testing::StoredProject stored (1);
    auto& notes = stored.project.getTrack (0)->mainGroup;
    notes.dropNotes ([] (const Note&) { return true; });
    addBreathsLine (notes, 2000);
    auto& group = stored.group (0);
    group.updateLength();

    const auto stepsBefore = notes.getIndexSteps();
    int answers = 0, handed = 0;
    std::optional<GroupManager::CurvesCut> cut;
    for (auto inputEnd = 0, first = 1;; first = 0)
    {
        auto answer = group.answerInputRequest (inputEnd, GroupManager::GroupRenderJob::inputAheadChunks, first == 1, cut);
        const auto& chunk = static_cast<GroupManager::GroupRenderJob::InputDataChunk&> (*answer);
        ++answers;
        for (const auto& entry : chunk.notes)
            handed += entry.note != nullptr ? 1 : 0;
        if (chunk.final || chunk.end <= inputEnd)
            break;
        cut = chunk.curvesCut;
        inputEnd = chunk.end;
    }
    const auto steps = notes.getIndexSteps() - stepsBefore;
    ASSERT_GT (handed, 1500) << "the line was handed over";
    EXPECT_LE (steps, (uint64_t) (answers * 12)) << answers << " answers handed " << handed << " notes";

    // A job starting anywhere (a render again after an edit) reaches back to its phrase's start
    // and on, and its pitch curve walks the same notes: one reading of their overlaps serves the
    // walks of the answer.
    const auto firstStepsBefore = notes.getIndexSteps();
    int firstAnswers = 0;
    for (int chunk = 0; chunk < group.getOutputBuffer()->getNumBlocks(); chunk += 5, ++firstAnswers)
        group.answerInputRequest (chunk, 2, true, std::nullopt);
    // Six searches each: a window of overlaps read anew for every walk made nine.
    const auto firstSteps = notes.getIndexSteps() - firstStepsBefore;
    EXPECT_LE (firstSteps, (uint64_t) (firstAnswers * 7)) << firstAnswers << " first answers";
}

// A job renders a line with breaths as it goes: what it has been handed stays within a stretch
// ahead of what it rendered, over the skipped rests as well. (Once past its first rest, a job
// asked on and on without rendering until it held the whole line, every answer a turn of the
// message thread.)
TEST (InputAnswerWork, AJobsInputStaysAStretchAheadOfItsRendering)
{
    ql::testing::StoredProject stored (1, 2.0, 11025, 2, 1);
    auto& notes = stored.project.getTrack (0)->mainGroup;
    notes.dropNotes ([] (const Note&) { return true; });
    addBreathsLine (notes, 240);
    auto& group = stored.group (0);
    group.updateLength();

    const auto target = group.getOutputBuffer()->getNumBlocks() * 3 / 4;
    int furthestAhead = 0, furthestRendered = 0;
    ASSERT_TRUE (ql::testing::runMessageLoopUntil (
        [&] {
            const SharedSpinLock::ScopedWrite w (group.getLock());
            for (const auto& job : group.collectJobs (false))
            {
                furthestAhead = std::max (furthestAhead, job->getInputEnd() - job->getNextChunk());
                furthestRendered = std::max (furthestRendered, job->getNextChunk());
            }
            return furthestRendered >= target;
        },
        ql::testing::heavyWorkTimeoutMs))
        << "rendered up to chunk " << furthestRendered << " of " << target;
    // The job asks for a window of chunks ahead once one has been used up, and an answer reaches
    // a few notes or a rest further: far less than the line's chunks.
    EXPECT_LE (furthestAhead, 4 * GroupManager::GroupRenderJob::inputAheadChunks) << "of a line of " << group.getOutputBuffer()->getNumBlocks() << " chunks";
}

// Every render reports every note it sang or could not sing. A problem reaches the user once
// however often it is reported; the marks go to the group a report names while it lives.
TEST (InputAnswerWork, EachProblemIsToldOnceAndMarksOnlyALiveGroup)
{
    ql::testing::StoredProject stored (2);
    ModelEventForwarder forwarder (stored.project, *stored.manager);
    juce::StringArray told;
    stored.manager->onRenderProblem = [&told] (const juce::String& text) { told.add (text); };
    auto* kept = &stored.group (0);
    auto* removed = &stored.group (1);
    const auto& note = *stored.project.getTrack (0)->mainGroup.getNote (0);
    for (const auto* text : { "first", "second", "first", "second", "third" })
        stored.manager->reportNote ({ kept, note.onset, note.lyrics, "why", text, {} });
    stored.manager->reportNote ({ removed, note.onset, note.lyrics, "why", "fourth", {} });
    stored.project.removeTrack (1, false);
    stored.manager->describeWhatWasNotSung (true); // takes in what was reported
    EXPECT_EQ (told, juce::StringArray ({ "first", "second", "third", "fourth" }));
    EXPECT_EQ (kept->getNoteProblems()->get (note), "why");
}
