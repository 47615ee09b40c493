#include "render/scheduling/ProjectManager.h"
#include "render/scheduling/tests/FileSizeLimit.h"
#include "render/scheduling/tests/ModelEventForwarder.h"
#include "render/scheduling/tests/MidiScoreFixture.h"
#include "render/scheduling/tests/StoredProjectFixture.h"

#include "formats/UtauUSTFormat.h"
#include "model/CompoundChange.h"
#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/Track.h"
#include "render/output/RenderBlockPool.h"
#include "render/output/tests/RunWithDeadline.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace LRS;

namespace ProjectRenderTests
{
constexpr int noteCount = 8;
const int pitches[noteCount] { 60, 62, 64, 65, 67, 69, 71, 72 };

std::unique_ptr<Project> importProject()
{
    return render_test::importHalfSecondNotes ({ std::begin (pitches), std::end (pitches) });
}

std::vector<float> samplesBetween (OutputBuffer& buffer, double from, double to)
{
    const auto b = buffer.getBlockSize(), rate = buffer.getSampleRate();
    std::vector<float> x;
    std::unique_ptr<OutputBuffer::Block> block;
    for (auto n = (int) (from * rate); n < (int) (to * rate); ++n)
    {
        if (block == nullptr || n % b == 0)
            block = buffer.readBlock (n / b);
        x.push_back (block->audio.getSample (0, n % b));
    }
    return x;
}

float peakBetween (OutputBuffer& buffer, double from, double to)
{
    float peak = 0.0f;
    for (auto v : samplesBetween (buffer, from, to))
        peak = std::max (peak, std::abs (v));
    return peak;
}

double frequencyBetween (OutputBuffer& buffer, double from, double to)
{
    const auto x = samplesBetween (buffer, from, to);
    const auto rate = buffer.getSampleRate();
    int crossings = 0, first = -1, last = -1;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] <= 0.0f && x[i] > 0.0f)
        {
            last = (int) i;
            first = first < 0 ? (int) i : first;
            ++crossings;
        }
    return crossings < 2 ? 0.0 : (crossings - 1) * (double) rate / (last - first);
}

double midiToHz (double pitch) { return 440.0 * std::pow (2.0, (pitch - 69.0) / 12.0); }

bool fullyRendered (ProjectManager& manager, int track = 0)
{
    const auto flags = manager.getGroupManager (track, 0)->getRenderedChunks();
    return manager.countActiveJobs() == 0 && std::all_of (flags.begin(), flags.end(), [] (bool f) { return f; });
}

// A score at 92 bpm whose long sixth note follows five short ones.
std::unique_ptr<Project> importLongNoteScore()
{
    juce::StringArray lines { "[#SETTING]", "Tempo=92", "Tracks=1" };
    const int lengths[] { 180, 60, 240, 240, 360, 3420, 120 }, keys[] { 49, 49, 48, 54, 54, 53, 52 };
    for (int i = 0; i < 7; ++i)
        lines.addArray ({ juce::String::formatted ("[#%04d]", i), "Length=" + juce::String (lengths[i]), "Lyric=a", "NoteNum=" + juce::String (keys[i]) });
    lines.add ("[#TRACKEND]");
    UtauUSTFormat format;
    return format.importProject (lines.joinIntoString ("\r\n") + "\r\n", "/scores/long.ust");
}
} // namespace ProjectRenderTests

using namespace ProjectRenderTests;

struct ProjectRenderTest : testing::Test
{
    void SetUp() override
    {
        project = importProject();
        ASSERT_NE (project, nullptr);
        ASSERT_GE (project->getNumTracks(), 1);
        track = project->getTrack (0);
        ASSERT_EQ (track->mainGroup.getNumNotes(), noteCount);
        // A steady pitch: no vibrato, so the tone's frequency is the note's.
        track->mainGroup.getParameter ({ ParameterType::vibratoEnv, {} })->addPoint (0, 0.0f, false);
        manager = std::make_unique<ProjectManager> (&scheduler, *project, OutputBuffer::Format { 0, 11025, 44100, 2 });
        forwarder = std::make_unique<ModelEventForwarder> (*project, *manager);
    }

    void TearDown() override
    {
        forwarder.reset();
        manager.reset();
    }

    GroupManager& group() { return *manager->getGroupManager (0, 0); }

    bool allRendered()
    {
        const auto flags = group().getRenderedChunks();
        return manager->countActiveJobs() == 0 && std::all_of (flags.begin(), flags.end(), [] (bool f) { return f; });
    }

    Scheduler scheduler { 2 };
    std::unique_ptr<Project> project;
    Track* track = nullptr;
    std::unique_ptr<ProjectManager> manager;
    std::unique_ptr<ModelEventForwarder> forwarder;
};

TEST_F (ProjectRenderTest, ImportedProjectRendersTheNotesPitchesInTheBackground)
{
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([this] { return allRendered(); }, ql::testing::heavyWorkTimeoutMs));
    auto& buffer = *group().getOutputBuffer();
    EXPECT_EQ (buffer.getNumBlocks(), (int) std::ceil ((7.5 + GroupManager::tailSeconds) / 0.25));

    for (int i = 0; i < noteCount; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_NEAR (frequencyBetween (buffer, i + 0.1, i + 0.4), midiToHz (pitches[i]), midiToHz (pitches[i]) * 0.005);
        EXPECT_LT (buffer.readBlock (i * 4 + 3)->audio.getMagnitude (0, 0, 11025), 1.0e-4f); // the rest after it
    }
    const auto block = buffer.readBlock (1);
    ASSERT_FALSE (block->pitchPoints.isEmpty());
    EXPECT_NEAR (block->pitchPoints[0].value, midiToHz (60), 1.0);
}

TEST_F (ProjectRenderTest, OneNoteEditReRendersOnlyTheChunksItTouches)
{
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([this] { return allRendered(); }, ql::testing::heavyWorkTimeoutMs));
    auto& buffer = *group().getOutputBuffer();
    std::vector<int64_t> writeTimes;
    for (int i = 0; i < buffer.getNumBlocks(); ++i)
        writeTimes.push_back (buffer.readBlock (i)->writeTime);
    juce::Thread::sleep (5); // a later store gets a later write time

    auto& notes = track->mainGroup;
    notes.beginNoteEdit (4);
    notes.getNote (4)->pitch = 70;
    notes.getNote (4)->sendRepositionEvent();
    notes.finishNoteEdit (4, -1, false);

    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([this] { return ! group().isChunkRendered (16); }, ql::testing::heavyWorkTimeoutMs));
    const auto flags = group().getRenderedChunks();
    EXPECT_EQ (std::count (flags.begin(), flags.end(), false), 4); // 3.95 s to 4.55 s

    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([this] { return allRendered(); }, ql::testing::heavyWorkTimeoutMs));
    EXPECT_NEAR (frequencyBetween (buffer, 4.1, 4.4), midiToHz (70), midiToHz (70) * 0.005);
    EXPECT_NEAR (frequencyBetween (buffer, 3.1, 3.4), midiToHz (pitches[3]), midiToHz (pitches[3]) * 0.005);
    for (int i = 0; i < buffer.getNumBlocks(); ++i)
    {
        // The session starts one block early and splices into a few blocks after its end.
        if (i < 14 || i > 23)
        {
            EXPECT_EQ (buffer.readBlock (i)->writeTime, writeTimes[(size_t) i]) << i;
        }
        if (i >= 15 && i < 19)
        {
            EXPECT_GT (buffer.readBlock (i)->writeTime, writeTimes[(size_t) i]) << i;
        }
    }
}

// A change that adds a note past the group's end and then edits another note's lyric renders
// the group to its new end: the later event, which moves no end, leaves the earlier one's news
// that the end may move standing.
TEST_F (ProjectRenderTest, AChangeThatLengthensTheGroupRendersToItsNewEnd)
{
    forwarder.reset(); // the manager hears only the events the test sends, as one summary
    const auto belowProject = [] (const NestedObject& object) {
        auto path = object.getPath();
        path.descend (1);
        return path;
    };
    NoteEventGatherer gatherer ([&] (NoteGroup& group, std::unique_ptr<NoteGroup::EventNotesChanged> summary) {
        manager->handleModelEvent (belowProject (group), *summary);
    });
    const auto send = [&] (const NestedObject& object, const juce::Message& event) { EXPECT_TRUE (gatherer.gather (*project, belowProject (object), event)); };
    auto& notes = track->mainGroup;
    const auto newEnd = notes.getNote (noteCount - 1)->getEnd() + 2 * Blicks::perQuarter;
    {
        const CompoundChange change;
        auto note = std::make_unique<Note>();
        note->onset = newEnd - Blicks::perQuarter;
        note->duration = Blicks::perQuarter;
        note->lyrics = "la";
        const auto index = notes.addNote (std::move (note), -1, false);
        send (notes, NoteGroup::EventAddRemoveNote (index, NoteGroup::added, nullptr));
        send (*notes.getNote (0), Note::EventLyricsEdit());
    }
    EXPECT_EQ (group().getEndBlick(), newEnd);
}

// Every block a render takes goes back to the pool once the render is let go, those of a job
// that starts in the middle of the score and drops what its engine sang before included: a
// block lost on the way is taken from fresh memory by every render after.
TEST (ProjectRenderBlockStorage, EveryBlockARenderTakesGoesBackToThePool)
{
    auto& pool = RenderBlockPool::getInstance();
    const auto takenBefore = pool.getTakenBytes();
    {
        auto project = importProject();
        ASSERT_NE (project, nullptr);
        Scheduler scheduler (2);
        ProjectManager manager (&scheduler, *project, OutputBuffer::Format { 0, 11025, 44100, 2 });
        ModelEventForwarder forwarder (*project, manager);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return fullyRendered (manager); }, ql::testing::heavyWorkTimeoutMs));
        EXPECT_GT (pool.getTakenBytes(), takenBefore);

        auto& notes = project->getTrack (0)->mainGroup;
        notes.beginNoteEdit (4);
        notes.getNote (4)->pitch = 70;
        notes.getNote (4)->sendRepositionEvent();
        notes.finishNoteEdit (4, -1, false);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! manager.getGroupManager (0, 0)->isChunkRendered (16); }, ql::testing::heavyWorkTimeoutMs));
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return fullyRendered (manager); }, ql::testing::heavyWorkTimeoutMs));
    }
    EXPECT_EQ (pool.getTakenBytes(), takenBefore);
}

// The job keeps stepping an engine that reports its input full; a note handed over afterwards
// must not find the output already past its onset.
TEST (ProjectRenderOfRealScores, EveryNoteSoundsFromItsOnset)
{
    for (const auto threads : { 1, 8 })
    {
        SCOPED_TRACE (threads);
        auto project = importLongNoteScore();
        ASSERT_NE (project, nullptr);
        const auto& group = project->getTrack (0)->mainGroup;
        ASSERT_EQ (group.getNumNotes(), 7);
        Scheduler scheduler (threads);
        ProjectManager manager (&scheduler, *project, OutputBuffer::Format { 0, 11025, 44100, 2 });
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return fullyRendered (manager); }, ql::testing::heavyWorkTimeoutMs));

        auto& buffer = *manager.getGroupManager (0, 0)->getOutputBuffer();
        for (int i = 0; i < group.getNumNotes(); ++i)
        {
            SCOPED_TRACE (i);
            const auto onset = project->getTimeAxis().getSecondsFromBlick (group.getNote (i)->onset);
            EXPECT_GT (peakBetween (buffer, onset + 0.025, onset + 0.045), 0.1f);
        }
    }
}

// The emptied group keeps one chunk, which held the start of the removed note.
TEST (ProjectRenderEdits, RemovingTheLastNoteSilencesTheChunkItSangIn)
{
    ql::testing::StoredProject stored (1, 1.0, 11025, 2, 2);
    ModelEventForwarder forwarder (stored.project, *stored.manager);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return fullyRendered (*stored.manager); }, ql::testing::heavyWorkTimeoutMs));
    auto& buffer = *stored.group (0).getOutputBuffer();
    ASSERT_GT (peakBetween (buffer, 0.0, 0.25), 0.1f);
    const auto writtenBefore = buffer.readBlock (0)->writeTime;
    juce::Thread::sleep (5); // a later store gets a later write time

    stored.project.getTrack (0)->mainGroup.removeNote (0, false);
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return buffer.readBlock (0)->writeTime != writtenBefore && fullyRendered (*stored.manager); }, ql::testing::heavyWorkTimeoutMs));
    EXPECT_EQ (stored.group (0).getRenderedChunks().size(), 1u);
    EXPECT_EQ (peakBetween (buffer, 0.0, 0.25), 0.0f);
}

// Lyrics results that do not cover every note count as still being converted: nothing is sung
// from them until they do.
TEST_F (ProjectRenderTest, LyricsResultsShorterThanTheGroupHoldTheRenderBack)
{
    LyricsProcessor::NoteResult converted;
    converted.phonemes = "l a";
    converted.pending = false;
    LyricsProcessor::ResultTable table;
    auto& results = *table.tracks.emplace_back (std::make_unique<LyricsProcessor::TrackResult>());
    results.groups.push_back (std::make_unique<LyricsProcessor::GroupResult>());
    results.groups[0]->notes.resize (3, converted);
    manager->setLyricsResults (&table);

    ql::testing::runMessageLoopUntil ([] { return false; }, 500);
    EXPECT_FALSE (group().isChunkRendered (5 * 4 + 1));

    results.groups[0]->notes.resize (noteCount, converted);
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([this] { return allRendered(); }, ql::testing::heavyWorkTimeoutMs));
    manager->setLyricsResults (nullptr);
}

// One render thread, and edits arriving while it renders: a newer write session must never
// spin behind the mark of a cancelled older one, which only that same thread can drop.
TEST (ProjectRenderOnOneThread, EditsWhileRenderingStillFinish)
{
    Scheduler scheduler (1);
    auto project = importProject();
    ASSERT_NE (project, nullptr);
    auto& group = project->getTrack (0)->mainGroup;
    ProjectManager manager (&scheduler, *project, OutputBuffer::Format { 0, 11025, 44100, 2 });
    ModelEventForwarder forwarder (*project, manager);
    auto& renderer = *manager.getGroupManager (0, 0);

    // A reader that counts the jobs while the message thread reshapes them, as an export does.
    std::atomic<bool> counting { true };
    std::thread counter ([&] {
        while (counting)
            manager.countActiveJobs();
    });

    for (int edit = 0; edit < 12; ++edit)
    {
        ql::testing::runMessageLoopUntil ([] { return false; }, 25);
        group.beginNoteEdit (edit % noteCount);
        group.getNote (edit % noteCount)->pitch += 1;
        group.finishNoteEdit (edit % noteCount, -1, false);
        renderer.invalidate (0.0, 8.0);
    }

    const auto done = [&] {
        const auto flags = renderer.getRenderedChunks();
        return manager.countActiveJobs() == 0 && std::all_of (flags.begin(), flags.end(), [] (bool f) { return f; });
    };
    EXPECT_TRUE (ql::testing::runMessageLoopUntil (done, ql::testing::heavyWorkTimeoutMs));
    counting = false;
    counter.join();
}

// Stopping in the middle of rendering: the manager and the scheduler go away cooperatively.
TEST (ProjectRenderOnOneThread, TearDownWhileRenderingFinishes)
{
    auto project = importProject();
    ASSERT_NE (project, nullptr);
    auto scheduler = std::make_shared<Scheduler> (2);
    auto manager = std::make_shared<ProjectManager> (scheduler.get(), *project, OutputBuffer::Format { 0, 11025, 44100, 2 });
    ql::testing::runMessageLoopUntil ([&] { return manager->getGroupManager (0, 0)->isChunkRendered (2); }, ql::testing::heavyWorkTimeoutMs);

    ql::testing::BlockingCall<void> tearDown ([manager = std::move (manager), scheduler = std::move (scheduler)]() mutable {
        manager.reset();
        scheduler.reset();
    });
    EXPECT_TRUE (tearDown.finishes());
}

// A job that finishes a chunk tells its group manager: one whose destruction has begun is never
// told. Deleting a library group while its placements render, and closing a project while it
// renders, let go of the jobs first, waiting for one inside such a call (a race the thread
// sanitizer shows). The test counts finished chunks without ordering the render threads' work
// before its next step, so that the sanitizer sees their calls into a manager as they come.
TEST (ProjectRenderTearDown, GroupsDeletedAndProjectsClosedWhileTheyRender)
{
    struct ChunkCounter : ProjectManager::BlockReader
    {
        void blocksMayBeReadable() override { count.fetch_add (1, std::memory_order_relaxed); }
        bool awaitMore (int more)
        {
            const auto target = count.load (std::memory_order_relaxed) + more;
            return ql::testing::runMessageLoopUntil ([&] { return count.load (std::memory_order_relaxed) >= target; },
                                                     ql::testing::heavyWorkTimeoutMs);
        }
        std::atomic<int> count { 0 };
    };

    Scheduler scheduler (2);
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE (round);
        Project project;
        ChunkCounter chunks; // outlives the manager, whose list of readers goes with it
        ProjectManager manager (&scheduler, project, OutputBuffer::Format { 0, 11025, 44100, 2 });
        ModelEventForwarder forwarder (project, manager);
        manager.addBlockReader (&chunks);
        // A library group of one long note, placed on the track: its placements render it.
        const auto place = [&] (const juce::String& name, int placements) {
            auto group = std::make_unique<NoteGroup> (name);
            auto note = std::make_unique<Note> (group.get());
            note->duration = project.getTimeAxis().getBlickFromSeconds (30.0);
            group->addNote (std::move (note), -1, false);
            auto& placed = *project.getNoteGroup (project.addNoteGroup (std::move (group), -1, false));
            for (int i = 0; i < placements; ++i)
                project.getTrack (0)->addGroupReference (std::make_unique<NoteGroupReference> (&placed, false), 0, false);
        };

        place ("verse", 2);
        ASSERT_TRUE (chunks.awaitMore (8)) << "the placements rendering";
        project.removeNoteGroup (0, false);
        ASSERT_EQ (manager.getTrack (0)->getNumGroupManagers(), 1);

        place ("chorus", 1);
        ASSERT_TRUE (chunks.awaitMore (8)) << "the placement rendering";
    } // the project closes while it renders
}

TEST (ProjectManagerNotifications, DatabaseNotificationsRestartTheGroupsOnThatVoice)
{
    struct Case
    {
        juce::String groupVersion, notifiedVersion;
        bool restarts;
    };
    for (const auto& c : { Case { "-2", "1.2", true }, Case { "-1", "1.2", true }, Case { "1.2", "1.2", true },
                           Case { "1.0", "1.2", false }, Case { "1.0", "", true }, Case { "1.0", "-1", true } })
    {
        SCOPED_TRACE (c.groupVersion + " / " + c.notifiedVersion);
        Scheduler scheduler (0); // nothing renders: the jobs show what was restarted
        auto project = importProject();
        ASSERT_NE (project, nullptr);
        project->getTrack (0)->mainRef.database.name = "A";
        project->getTrack (0)->mainRef.database.version = c.groupVersion;
        ProjectManager manager (&scheduler, *project, OutputBuffer::Format { 0, 11025, 44100, 2 });
        auto& renderer = *manager.getGroupManager (0, 0);
        std::shared_ptr<RenderJob> first;
        {
            const SharedSpinLock::ScopedWrite w (renderer.getLock());
            first = renderer.collectJobs (true).getFirst();
        }
        ASSERT_NE (first, nullptr);

        manager.handleDatabaseNotification ("B", {});
        manager.handleDatabaseNotification ("A", c.notifiedVersion);
        ASSERT_TRUE (ql::testing::dispatchPostedMessages());
        if (c.restarts)
            ql::testing::runMessageLoopUntil ([&] { return (bool) first->cancelled; });
        EXPECT_EQ ((bool) first->cancelled, c.restarts);
    }
}

TEST (ProjectManagerNotifications, RecordingDelaysNewJobs)
{
    Scheduler scheduler (0);
    auto project = importProject();
    ASSERT_NE (project, nullptr);
    ProjectManager manager (&scheduler, *project, OutputBuffer::Format { 0, 11025, 44100, 2 });
    manager.setPlaybackStatus (true, true, 12.0);
    EXPECT_EQ (manager.getGroupManager (0, 0)->getStartDelay(), 500);
    manager.setPlaybackStatus (false, false, -1.0);
    EXPECT_EQ (manager.getGroupManager (0, 0)->getStartDelay(), 0);
}

// The render memory budget set for the test's own span.
struct RenderMemoryLimit
{
    explicit RenderMemoryLimit (size_t bytes) : previous (RenderMemoryBudget::getInstance().getLimit()) { RenderMemoryBudget::getInstance().setLimit (bytes); }
    ~RenderMemoryLimit() { RenderMemoryBudget::getInstance().setLimit (previous); }
    const size_t previous;
};

// A stuck note of fourteen hours renders like any other: what the output buffer holds in memory
// stays within the budget (the rest goes to disk), and the pitch follows its curve past the
// stretch one answer samples.
TEST (ProjectRenderOfAVeryLongNote, StaysWithinTheMemoryBudgetAndFollowsItsCurvesAllAlong)
{
    constexpr size_t blockBytes = 2 * 11025 * sizeof (float);
    const RenderMemoryLimit limit (40 * blockBytes);
    ql::testing::StoredProject stored (1, 14 * 3600.0, 11025, 2, 1);
    auto& group = stored.group (0);
    auto& notes = stored.project.getTrack (0)->mainGroup;
    const auto& axis = stored.project.getTimeAxis();
    // A steady pitch, an octave up from a little past the first answer's curves.
    const auto octaveAt = GroupManager::longestCurveSeconds + 50.0;
    notes.getParameter ({ ParameterType::vibratoEnv, {} })->addPoint (0, 0.0f, false);
    notes.getParameter ({ ParameterType::pitchDelta, {} })->addPoint (axis.getBlickFromSeconds (octaveAt - 0.01), 0.0f, false);
    notes.getParameter ({ ParameterType::pitchDelta, {} })->addPoint (axis.getBlickFromSeconds (octaveAt), 1200.0f, false);

    const auto lastChunk = (int) ((octaveAt + 2.0) / 0.25);
    size_t mostHeld = 0;
    ASSERT_TRUE (ql::testing::runMessageLoopUntil (
        [&] {
            mostHeld = std::max (mostHeld, RenderMemoryBudget::getInstance().getHeldBytes());
            return group.isChunkRendered (lastChunk);
        },
        ql::testing::heavyWorkTimeoutMs));

    auto& buffer = static_cast<MemoryOutputBuffer&> (*group.getOutputBuffer());
    EXPECT_LE (mostHeld, 40 * blockBytes);
    EXPECT_LE (buffer.getBytesInMemory(), 40 * blockBytes);
    EXPECT_GE (buffer.getBytesOnDisk(), (int64_t) ((lastChunk - 40) * blockBytes));
    EXPECT_NEAR (frequencyBetween (buffer, 100.1, 100.4), midiToHz (60), midiToHz (60) * 0.005);
    EXPECT_NEAR (frequencyBetween (buffer, octaveAt + 1.1, octaveAt + 1.4), midiToHz (72), midiToHz (72) * 0.005);
}

// The answers to a job's requests over a note of hours: each samples the curves over at most the
// longest stretch, the next takes them up where the last stopped, and the note is handed once.
TEST (ProjectRenderOfAVeryLongNote, AnswersSampleTheCurvesAStretchAtATime)
{
    const auto noteSeconds = 14 * 3600.0;
    ql::testing::StoredProject stored (1, noteSeconds);
    auto& group = stored.group (0);
    const auto& axis = stored.project.getTimeAxis();
    const auto longestAnswer = (int) (axis.getBlickFromSeconds (GroupManager::longestCurveSeconds) / GroupManager::curveStepBlicks) + 1;

    std::optional<GroupManager::CurvesCut> cut;
    int inputEnd = 0, notesHanded = 0, answers = 0;
    int64_t curvesReach = 0;
    for (auto first = true;; first = false)
    {
        const auto answer = group.answerInputRequest (inputEnd, GroupManager::GroupRenderJob::inputAheadChunks, first, cut);
        const auto& chunk = static_cast<const GroupManager::GroupRenderJob::InputDataChunk&> (*answer);
        SCOPED_TRACE (answers);
        ASSERT_FALSE (chunk.stale);
        ASSERT_FALSE (chunk.parameters.isEmpty());
        for (const auto& entry : chunk.notes)
            notesHanded += entry.isRest() ? 0 : 1;
        for (const auto& curve : chunk.parameters)
        {
            EXPECT_LE (curve.values.size(), longestAnswer);
            EXPECT_EQ (curve.startBlick, curvesReach);
        }
        const auto& pitch = chunk.parameters.getReference (0);
        curvesReach = pitch.startBlick + pitch.values.size() * GroupManager::curveStepBlicks;
        ++answers;
        if (chunk.final)
            break;
        ASSERT_GT (chunk.end, inputEnd); // the job moves on
        ASSERT_LT (answers, 1000);
        cut = chunk.curvesCut;
        inputEnd = chunk.end;
    }
    EXPECT_EQ (notesHanded, 1);
    EXPECT_GE (answers, (int) (noteSeconds / GroupManager::longestCurveSeconds));
    EXPECT_GT (curvesReach, axis.getBlickFromSeconds (noteSeconds) - GroupManager::curveStepBlicks);
}

// A group ending far out on the time axis is not kept as blocks of nothing up to its end: it is
// refused with a message, and renders again once its far note is gone.
TEST (ProjectRenderOfAFarNote, IsRefusedWithAMessageUntilTheNoteIsGone)
{
    struct Case
    {
        const char* name;
        double hours; // the far note's onset, or 0 for the blick below
        int64_t blick;
        bool refused;
    };
    const Case cases[] {
        { "just within", 23.9, 0, false },
        { "largest script blick", 0.0, (int64_t (1) << 53) - 1, true },
        { "largest file blick", 0.0, int64_t (1) << 60, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ql::testing::StoredProject stored (1);
        ModelEventForwarder forwarder (stored.project, *stored.manager);
        juce::StringArray reported;
        stored.manager->onRenderProblem = [&reported] (const juce::String& text) { reported.add (text); };
        auto& notes = stored.project.getTrack (0)->mainGroup;
        auto& buffer = *stored.group (0).getOutputBuffer();
        const auto shortCount = buffer.getNumBlocks();

        auto far = std::make_unique<Note> (&notes);
        far->onset = c.hours > 0.0 ? stored.project.getTimeAxis().getBlickFromSeconds (c.hours * 3600.0) : c.blick;
        far->duration = stored.project.getTimeAxis().getBlickFromSeconds (1.0);
        notes.addNote (std::move (far), -1, false);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return buffer.getNumBlocks() != shortCount; }));
        if (c.refused)
        {
            EXPECT_EQ (buffer.getNumBlocks(), 0);
            EXPECT_TRUE (stored.group (0).getRenderedChunks().empty());
            ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! reported.isEmpty(); }));
            EXPECT_TRUE (reported[0].contains ("24 hours")) << reported[0];
        }
        else
        {
            EXPECT_EQ (buffer.getNumBlocks(), (int) std::ceil ((c.hours * 3600.0 + 1.0 + GroupManager::tailSeconds) / 0.25));
        }

        notes.removeNote (1, false);
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return buffer.getNumBlocks() == shortCount; }));
        ql::testing::dispatchPostedMessages();
        EXPECT_EQ (reported.size(), c.refused ? 1 : 0);
    }
}

// With the memory budget spent and the disk full, rendering pauses with a word to the user
// instead of keeping block after block in memory; once the disk has room it goes on, and every
// block rendered before the pause is still there.
TEST (ProjectRenderOnAFullDisk, PausesAtTheBudgetAndGoesOnOnceTheDiskHasRoom)
{
    constexpr size_t blockBytes = 2 * 11025 * sizeof (float);
    constexpr size_t budgetBlocks = 20, overshootBlocks = 16;
    const RenderMemoryLimit limit (budgetBlocks * blockBytes);
    std::optional<ql::testing::FileSizeLimit> fullDisk (std::in_place, 10 * blockBytes);
    ql::testing::StoredProject stored (1, 60.0, 11025, 2, 2);
    ModelEventForwarder forwarder (stored.project, *stored.manager);
    juce::StringArray reported;
    stored.manager->onRenderProblem = [&reported] (const juce::String& text) { reported.add (text); };
    size_t mostHeld = 0;
    const auto noteHeld = [&mostHeld] { mostHeld = std::max (mostHeld, RenderMemoryBudget::getInstance().getHeldBytes()); };

    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { noteHeld(); return ! reported.isEmpty(); }, ql::testing::heavyWorkTimeoutMs));
    EXPECT_TRUE (reported[0].startsWith ("Rendering paused")) << reported[0];
    EXPECT_FALSE (fullyRendered (*stored.manager));

    fullDisk.reset();
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { noteHeld(); return fullyRendered (*stored.manager); }, ql::testing::heavyWorkTimeoutMs));
    noteHeld();
    EXPECT_LE (mostHeld, (budgetBlocks + overshootBlocks) * blockBytes);
    auto& buffer = *stored.group (0).getOutputBuffer();
    for (double t = 0.5; t < 59.0; t += 0.5)
    {
        SCOPED_TRACE (t);
        EXPECT_GT (peakBetween (buffer, t, t + 0.1), 0.03f);
    }
}
