#include "editing/InstantModeProcessor.h"
#include "editing/SelectedNoteEdits.h"
#include "editing/tests/AutoPitchTestScene.h"
#include "model/CompoundChange.h"
#include "model/JoiningThreadPool.h"
#include "model/NoteEventGatherer.h"
#include "model/tests/AllocationCounter.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <set>

namespace editing_test
{

namespace
{
ObjectPath belowProject (const NestedObject& object)
{
    auto path = object.getPath();
    path.descend (1);
    return path;
}

// Five touching notes from 0 to 5 quarters, a rest, two touching notes at 8 and 9 quarters, all
// in instant mode, sung by an installed voice with a pitch network of its own.
struct InstantScene : AutoPitchScene
{
    InstantScene()
    {
        for (double onset : { 0.0, 1.0, 2.0, 3.0, 4.0, 8.0, 9.0 })
            addNote (onset, 1);
        catalogue.voice = std::make_shared<FakeVoice> (log);
        track().mainRef.database.name = "Ayla";
        makeProcessor();
    }

    void makeProcessor (const LyricsProcessor::ResultTable* lyrics = nullptr)
    {
        processor = std::make_unique<InstantModeProcessor> (project(), worker, AutoPitchGenerator::Services { lyrics, &catalogue }, nullptr);
    }

    Note& note (int i) { return *group().getNote (i); }
    // Note events reach the processor folded into one summary per change, as the application
    // hands them on.
    void send (const NestedObject& object, const juce::Message& event) { sendAt (belowProject (object), event); }
    void sendAt (const ObjectPath& path, const juce::Message& event)
    {
        if (! noteEvents.gather (project(), path, event))
            processor->handleModelEvent (path, event);
    }

    bool awaitApplied()
    {
        return ql::testing::runMessageLoopUntil ([this] { return processor->getNumJobs() == 0 && processor->getNumPendingResults() == 0; });
    }
    // Waits for the worker without running the message loop, so results and requests to the
    // message thread stay pending.
    static bool awaitWithoutLoop (const std::function<bool()>& condition)
    {
        for (const auto until = juce::Time::getMillisecondCounter() + ql::testing::eventTimeoutMs; ! condition() && juce::Time::getMillisecondCounter() < until;)
            juce::Thread::sleep (2);
        return condition();
    }
    bool awaitIdle() { return awaitWithoutLoop ([this] { return processor->getNumJobs() == 0; }); }
    // Until the first job has reached the network.
    bool awaitPreparation() { return awaitWithoutLoop ([this] { return log->preparations.load() > 0; }); }

    std::vector<int> regenerated() { return regeneratedOf (group()); }
    static std::vector<int> regeneratedOf (const NoteGroup& notes)
    {
        std::vector<int> indices;
        for (int i = 0; i < notes.getNumNotes(); ++i)
            if (NoteAttributes::isSet (notes.getNote (i)->systemAttributes.tF0Offset))
                indices.push_back (i);
        return indices;
    }

    FakeCatalogue catalogue;
    JoiningThreadPool worker { 1 };
    std::unique_ptr<InstantModeProcessor> processor;
    NoteEventGatherer noteEvents { [this] (NoteGroup& changed, std::unique_ptr<NoteGroup::EventNotesChanged> summary) {
        processor->handleModelEvent (belowProject (changed), *summary);
    } };
};

// The project's events reach the processor as the application hands them on.
struct SceneEventForwarder : TopLevelMessageListener
{
    explicit SceneEventForwarder (InstantScene& s) : TopLevelMessageListener (0), scene (s) {}
    void handleMessage (ObjectPath path, const juce::Message& event) override
    {
        if (path.getNumLevels() == 0 || path.getIndex (-1) != scene.project().getId())
            return;
        path.descend (1);
        scene.sendAt (path, event);
    }
    InstantScene& scene;
};

struct RoutingCase
{
    const char* name;
    std::function<void (InstantScene&)> act;
    std::vector<int> regenerated;
};
} // namespace

TEST (InstantModeRouting, EventsRegenerateTheirRegionWidenedOverTouchingInstantNotes)
{
    const NoteAttributeChanges toneChange { false, true, false, false, false, false };
    const NoteAttributeChanges vibratoChange { true, false, false, false, false, false };
    const NoteAttributeChanges timingChange { false, false, true, false, false, false };
    const NoteAttributeChanges phonemeChange { false, false, false, true, false, false };
    const NoteAttributeChanges languageChange { false, false, false, false, false, true };
    const RoutingCase cases[] = {
        { "lyric edit", [] (InstantScene& s) { s.send (s.note (2), Note::EventLyricsEdit()); }, { 0, 1, 2, 3, 4 } },
        { "moving a note waits for the end of the edit", [] (InstantScene& s) { s.send (s.note (2), Note::EventReposition()); }, {} },
        { "overlap update after an edit", [] (InstantScene& s) { s.send (s.group(), NoteGroup::EventOverlapStatusUpdate (5, 5, 8 * quarter, 9 * quarter)); }, { 5, 6 } },
        { "tone attributes", [&] (InstantScene& s) { s.send (s.group(), NoteGroup::EventNoteAttributeFinalize (6, toneChange)); }, { 5, 6 } },
        { "timing attributes alone", [&] (InstantScene& s) { s.send (s.group(), NoteGroup::EventNoteAttributeFinalize (6, timingChange)); }, { 5, 6 } },
        { "phoneme arrays alone", [&] (InstantScene& s) { s.send (s.group(), NoteGroup::EventNoteAttributeFinalize (6, phonemeChange)); }, { 5, 6 } },
        { "language alone", [&] (InstantScene& s) { s.send (s.group(), NoteGroup::EventNoteAttributeFinalize (6, languageChange)); }, { 5, 6 } },
        { "transition and vibrato attributes", [&] (InstantScene& s) { s.send (s.group(), NoteGroup::EventNoteAttributeFinalize (6, vibratoChange)); }, {} },
        { "a note switched into instant mode", [] (InstantScene& s) { s.send (s.note (6), Note::EventInstantModeSwitch()); }, { 5, 6 } },
        { "a note switched out of instant mode",
          [] (InstantScene& s) {
              s.note (6).setInstantMode (false);
              s.send (s.note (6), Note::EventInstantModeSwitch());
          },
          {} },
        { "widening stops at a note out of instant mode",
          [] (InstantScene& s) {
              s.note (1).setInstantMode (false);
              s.send (s.note (3), Note::EventLyricsEdit());
          },
          { 2, 3, 4 } },
        { "notes out of instant mode launch nothing",
          [] (InstantScene& s) {
              s.note (5).setInstantMode (false);
              s.note (6).setInstantMode (false);
              s.send (s.note (6), Note::EventLyricsEdit());
          },
          {} },
        { "tempo change", [] (InstantScene& s) { s.send (s.project().getTimeAxis(), TimeAxis::EventTempoUpdate (8 * quarter, 1, 0, 0)); }, { 5, 6 } },
        { "database change of the main reference",
          [] (InstantScene& s) { s.send (s.track().mainRef, NoteGroupReference::EventDatabaseChange ({}, {})); },
          { 0, 1, 2, 3, 4, 5, 6 } },
        { "voice change without effect on pitch", [] (InstantScene& s) { s.send (s.track().mainRef, NoteGroupReference::EventVoiceChange (false, true)); }, {} },
        { "the processor's own curve", [] (InstantScene& s) { s.send (s.track().mainRef.systemPitchDelta, Automation::EventDataModified()); }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InstantScene scene;
        c.act (scene);
        ASSERT_TRUE (scene.awaitApplied());
        EXPECT_EQ (scene.regenerated(), c.regenerated);
    }
}

TEST (InstantMode, ResultsReplaceTheSystemCurveOnlyOverTheirNotes)
{
    InstantScene scene;
    auto& curve = scene.track().mainRef.systemPitchDelta;
    curve.addPoint (12 * quarter, 40.0f, false);
    scene.processor->launchForNotes (scene.track().mainRef, 5, 6);
    ASSERT_TRUE (scene.awaitApplied());

    EXPECT_EQ (scene.regenerated(), (std::vector<int> { 5, 6 }));
    EXPECT_EQ (curve.getPoints().at (12 * quarter), 40.0f);
    float highest = 0.0f;
    for (const auto& [blick, value] : curve.getPointsInRange (8 * quarter, 10 * quarter, false))
        highest = std::max (highest, value);
    EXPECT_NEAR (highest, 100.0f, 3.0f) << "the network's semitone above the notes";
    EXPECT_FALSE (scene.document.undoManager.canUndo()) << "instant mode stays out of the undo history";
}

TEST (InstantMode, RecomputingTheSelectionRegeneratesEachRunOfSelectedNotes)
{
    struct Case
    {
        std::vector<int> selected; // in the order the user picked them
        std::vector<std::pair<int, int>> runs;
        std::vector<int> regenerated;
    };
    const Case cases[] = {
        { {}, {}, {} },
        { { 3 }, { { 3, 3 } }, { 3 } },
        { { 6, 0, 2, 1 }, { { 0, 2 }, { 6, 6 } }, { 0, 1, 2, 6 } },
        { { 4, 5 }, { { 4, 5 } }, { 4, 5 } }, // neighbours in the group join across the rest
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.selected));
        InstantScene scene;
        for (const auto i : c.selected)
            scene.selection.selectNote (&scene.note (i));
        EXPECT_EQ (SelectedNoteEdits::selectedNoteRuns (scene.selection), c.runs);
        SelectedNoteEdits::recomputeSelectedNotesPitch (scene.selection, *scene.processor);
        ASSERT_TRUE (scene.awaitApplied());
        EXPECT_EQ (scene.regenerated(), c.regenerated);
        EXPECT_FALSE (scene.document.undoManager.canUndo());
    }
}

TEST (InstantMode, OverlappingLaunchesBecomeOneJobAndAStoppedJobHandsNothingOver)
{
    InstantScene scene;
    std::unique_lock gate (scene.log->gate);
    scene.processor->launchForNotes (scene.track().mainRef, 0, 0); // runs, held at the network
    ASSERT_TRUE (scene.awaitPreparation());
    scene.processor->launchForNotes (scene.track().mainRef, 5, 5);
    scene.processor->launchForNotes (scene.track().mainRef, 5, 6);
    EXPECT_EQ (scene.processor->getNumJobs(), 2) << "the queued job was replaced by one over the union";
    scene.processor->launchForNotes (scene.track().mainRef, 0, 1); // tells the running job to stop
    gate.unlock();

    ASSERT_TRUE (scene.awaitIdle());
    EXPECT_EQ (scene.processor->getNumPendingResults(), 2);
    ASSERT_TRUE (scene.awaitApplied());
    EXPECT_EQ (scene.regenerated(), (std::vector<int> { 0, 1, 5, 6 }));
}

// One change reaching two placements whose times overlap launches a job for each: the group
// placed twice has its notes edited, or a script edits every track at once. Joined into one job,
// the ranges would leave the second placement singing its old automatic pitch.
TEST (InstantMode, OverlappingPlacementsEditedInOneChangeEachGetTheirPitch)
{
    // The highest value of the placement's system pitch over its group's first two quarters.
    const auto highestPitch = [] (const NoteGroupReference& placement) {
        float highest = 0.0f;
        for (const auto& [blick, value] : placement.systemPitchDelta.getPointsInRange (0, 2 * quarter, false))
            highest = std::max (highest, value);
        return highest;
    };
    InstantScene scene;
    auto& verse = project_test::addLibraryGroup (scene.project(), "verse", quarter);
    verse.addNote (project_test::makeNote (quarter, quarter, "la"), -1, false);
    for (const auto offset : { 20 * quarter, 21 * quarter })
    {
        scene.track().addGroupReference (project_test::placeAt (verse, offset), -1, false);
        scene.track().getGroupReference (scene.track().getNumGroupReferences())->database.name = "Ayla";
    }
    scene.project().addTrack (std::make_unique<Track> (&scene.project()), -1, false);
    auto& second = *scene.project().getTrack (1);
    second.mainRef.database.name = "Ayla";
    for (int i = 0; i < scene.group().getNumNotes(); ++i)
        second.mainGroup.addNote (std::make_unique<Note> (*scene.group().getNote (i)), -1, false);

    const SceneEventForwarder forwarder (scene);
    {
        const CompoundChange::HeldReactions run; // the group placed twice
        verse.getNote (0)->lyrics = "lo";
        verse.getNote (0)->sendLyricsEditEvent();
    }
    ASSERT_TRUE (scene.awaitApplied());
    for (int placement = 1; placement <= 2; ++placement)
        EXPECT_NEAR (highestPitch (*scene.track().getGroupReference (placement)), 100.0f, 3.0f) << "placement " << placement;

    {
        const CompoundChange::HeldReactions run; // every track
        for (auto* notes : { &scene.group(), &second.mainGroup })
        {
            notes->getNote (6)->lyrics = "lo";
            notes->getNote (6)->sendLyricsEditEvent();
        }
    }
    ASSERT_TRUE (scene.awaitApplied());
    EXPECT_EQ (scene.regenerated(), (std::vector<int> { 5, 6 }));
    EXPECT_EQ (InstantScene::regeneratedOf (second.mainGroup), (std::vector<int> { 5, 6 }));
}

// Ranges launched together (the regions of one change) leave the jobs that launching them one by
// one leaves: one job over each run of ranges that overlap one another or work already queued or
// running, whatever order they come in.
TEST (InstantMode, RangesLaunchedTogetherLeaveTheJobsOfRangesLaunchedOneByOne)
{
    using Range = std::pair<int, int>;
    const auto jobsLeft = [] (InstantScene& scene, const std::vector<Range>& earlier, const std::vector<Range>& ranges, bool together) {
        // Notes no other overlaps: each job has notes to sing, and so waits at the network.
        for (double onset : { 11.0, 12.5, 16.0 })
            scene.addNote (onset, 1);
        auto& reference = scene.track().mainRef;
        const auto optionsOf = [&] (Range r) { return InstantModeProcessingJob::LaunchOptions::fromNotes (reference, r.first, r.second, scene.project().getTimeAxis()); };
        std::set<Range> left;
        {
            // Held at the network: no job finishes while they are launched and looked at.
            const std::scoped_lock gate (scene.log->gate);
            for (const auto& r : earlier)
                scene.processor->launchJob (optionsOf (r));
            std::vector<InstantModeProcessingJob::LaunchOptions> all;
            for (const auto& r : ranges)
                all.push_back (optionsOf (r));
            if (together)
                scene.processor->launchJobs (all);
            else
                for (const auto& options : all)
                    scene.processor->launchJob (options);
            for (int i = 0; i < scene.worker.getNumJobs(); ++i)
                if (auto* job = dynamic_cast<InstantModeProcessingJob*> (scene.worker.getJob (i)); job != nullptr && ! job->shouldExit())
                    left.insert ({ job->getFirstNote(), job->getLastNote() });
        }
        EXPECT_TRUE (scene.awaitIdle());
        return left;
    };

    juce::Random random (2207);
    for (int round = 0; round < 60; ++round)
    {
        const auto someRanges = [&random] (int most) {
            std::vector<Range> ranges;
            for (int i = 0, n = random.nextInt (most + 1); i < n; ++i)
            {
                const auto first = random.nextInt (10);
                ranges.push_back ({ first, std::min (9, first + random.nextInt (3)) });
            }
            return ranges;
        };
        const auto earlier = someRanges (2), ranges = someRanges (8);
        SCOPED_TRACE (::testing::PrintToString (earlier) + " then " + ::testing::PrintToString (ranges));
        InstantScene together, oneByOne;
        EXPECT_EQ (jobsLeft (together, earlier, ranges, true), jobsLeft (oneByOne, earlier, ranges, false));
    }
}

TEST (InstantMode, RemovedReferencesLoseTheirPendingResultsAndStaleResultsFindOnlyTheirNote)
{
    InstantScene scene;
    auto& library = project_test::addLibraryGroup (scene.project(), "verse", quarter);
    scene.track().addGroupReference (project_test::placeAt (library, 20 * quarter), 1, false);
    auto* placed = scene.track().getGroupReference (1);
    placed->database.name = "Ayla";
    scene.processor->launchForReference (*placed);
    scene.processor->launchForNotes (scene.track().mainRef, 0, 1);
    ASSERT_TRUE (scene.awaitIdle());
    ASSERT_EQ (scene.processor->getNumPendingResults(), 2);

    scene.track().removeGroupReference (1, false);
    scene.send (scene.track(), Track::EventAddRemoveGroupReference (1, true, placed));
    EXPECT_EQ (scene.processor->getNumPendingResults(), 1);

    // Note 0 is replaced by another note at the same place before the result arrives.
    scene.group().removeNote (0, false);
    scene.addNote (0, 1);
    ASSERT_TRUE (scene.awaitApplied());
    EXPECT_EQ (scene.regenerated(), (std::vector<int> { 1 }));
}

TEST (InstantMode, APendingLyricDelaysAJobButNeverStallsIt)
{
    InstantScene scene;
    LyricsProcessor::ResultTable lyrics;
    lyrics.rebuild (&scene.project(), nullptr); // every note pending, and it stays so
    scene.makeProcessor (&lyrics);
    scene.processor->launchForNotes (scene.track().mainRef, 5, 6);
    ASSERT_TRUE (scene.awaitApplied());
    EXPECT_EQ (scene.regenerated(), (std::vector<int> { 5, 6 }));
}

TEST (InstantMode, AJobNeverReadsItsReferenceAfterItWasBuilt)
{
    InstantScene scene;
    auto& library = project_test::addLibraryGroup (scene.project(), "verse", quarter);
    scene.track().addGroupReference (project_test::placeAt (library, 20 * quarter), 1, false);
    auto* placed = scene.track().getGroupReference (1);
    placed->database.name = "Ayla";
    LyricsProcessor::ResultTable lyrics;
    lyrics.rebuild (&scene.project(), nullptr); // pending: the job waits before it configures
    scene.makeProcessor (&lyrics);
    scene.processor->launchForReference (*placed);

    // Removed behind the processor's back: the job goes on with its copy and its result, finding
    // no reference, writes nothing.
    scene.track().removeGroupReference (1, false);
    ASSERT_TRUE (scene.awaitApplied());
    EXPECT_EQ (scene.log->preparations.load(), 1);
    EXPECT_TRUE (scene.regenerated().empty());
}

// A script's run edits an instant-mode note of a placement and then removes the placement: what
// the edit asked to regenerate is answered when the run's changes settle, and by then the
// placement has gone, so nothing is launched for it and nothing reads it.
TEST (InstantMode, APlacementRemovedInTheChangeThatEditedItIsNotRegenerated)
{
    InstantScene scene;
    auto& library = project_test::addLibraryGroup (scene.project(), "verse", quarter);
    scene.track().addGroupReference (project_test::placeAt (library, 20 * quarter), 1, false);
    scene.track().getGroupReference (1)->database.name = "Ayla";
    const SceneEventForwarder forwarder (scene);
    {
        const CompoundChange::HeldReactions run;
        library.getNote (0)->lyrics = "lo";
        library.getNote (0)->sendLyricsEditEvent();
        scene.track().removeGroupReference (1, false);
    }
    EXPECT_EQ (scene.processor->getNumNotesAskedFor(), 0);
    EXPECT_EQ (scene.processor->getNumJobs(), 0);
    ASSERT_TRUE (scene.awaitApplied());
    EXPECT_EQ (scene.log->preparations.load(), 0);
}

TEST (InstantMode, DestroyingTheProcessorStopsAWaitingJobAtOnce)
{
    InstantScene scene;
    auto lyrics = std::make_unique<LyricsProcessor::ResultTable>();
    lyrics->rebuild (&scene.project(), nullptr); // pending, and it stays so
    scene.makeProcessor (lyrics.get());
    scene.processor->launchForNotes (scene.track().mainRef, 5, 6);
    // The job asks the message thread for its lyrics, which does not answer before the
    // processor goes: only a job that stops when asked lets the destruction return.
    ASSERT_TRUE (scene.awaitWithoutLoop ([&scene] { return scene.processor->getNumLyricsRequests() > 0; }));
    scene.processor.reset();

    // The studio closes: its lyrics go with the processor. The job's request to the message
    // thread is still queued: it must find nothing to do, and read nothing that has gone.
    lyrics.reset();
    bool drained = false;
    juce::MessageManager::callAsync ([&drained] { drained = true; });
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&drained] { return drained; }));
    EXPECT_TRUE (scene.regenerated().empty());
}

TEST (InstantMode, ProgressIsZeroWithoutJobsAndOneWhenTheyAreDone)
{
    InstantScene scene;
    EXPECT_EQ (scene.processor->getProgress(), 0.0);
    std::unique_lock gate (scene.log->gate);
    scene.processor->launchForNotes (scene.track().mainRef, 0, 4);
    ASSERT_TRUE (scene.awaitPreparation());
    // Held generating the first chunk (notes 0-4) before the context note after the rest joins:
    // four of six job notes were added.
    EXPECT_NEAR (scene.processor->getProgress(), 4.0 / 6.0, 1e-5);
    gate.unlock();
    ASSERT_TRUE (scene.awaitApplied());
    EXPECT_EQ (scene.processor->getProgress(), 0.0);
}

// A launch over a long phrase (a command on every note) takes the group's published notes as they
// are: the message thread allocates for the job's lists, not a copy of each note; the worker makes
// the copies, and every note still gets its result.
TEST (InstantMode, ALaunchCopiesNoNoteOnTheMessageThread)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "counts allocations through the address sanitizer";
    constexpr int count = 400;
    InstantScene scene;
    scene.group().dropNotes ([] (const Note&) { return true; });
    for (int i = 0; i < count; ++i)
        scene.addNote (i, 1);
    AllocationCounter madeByLaunch;
    {
        const AllocationCounter::Active counting (madeByLaunch);
        scene.processor->launchForNotes (scene.track().mainRef, 0, count - 1);
    }
    EXPECT_LT (madeByLaunch.getCount(), count / 8);
    ASSERT_TRUE (scene.awaitApplied());
    EXPECT_EQ (scene.regenerated().size(), (size_t) count);
}
} // namespace editing_test
