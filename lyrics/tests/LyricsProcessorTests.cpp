#include "lyrics/LyricsProcessingJob.h"
#include "lyrics/UserDictionary.h"
#include "model/CompoundChange.h"
#include "lyrics/tests/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

using namespace lyrics_test;

namespace
{
struct LyricsProcessorTest : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE (lyrics_test::languageDataIsGenerated()); }

    ScratchFolder scratch;
    DictionaryManager dictionaries { scratch.folder };
    MultilingualVoices voices;
    LyricsProcessor processor { dictionaries, &voices };
    ProcessorHarness harness { processor };
    std::unique_ptr<Project> project = Project::createEmpty();
};

} // namespace

// Every language, and a group whose notes switch language, gets phonemes in the background.
TEST_F (LyricsProcessorTest, EveryLanguageAndAMixedGroupConvertInTheBackground)
{
    addTrack (*project, "english", "arpabet", { "hello", "my", "love" });
    addTrack (*project, "japanese", "romaji", { "さ", "く", "ら" });
    addTrack (*project, "mandarin", "xsampa", { "你", "好", "ma3" });
    addTrack (*project, "cantonese", "xsampa", { "世", "界" });
    auto& mixed = addTrack (*project, "english", "arpabet", { "my", "さ", "love" });
    mixed.mainGroup.getNote (1)->attributes.languageOverride = "japanese";
    mixed.mainGroup.getNote (1)->attributes.phonesetOverride = "romaji";

    harness.setProject (project.get());
    EXPECT_FALSE (harness.allConverted()); // nothing is converted on the message thread
    ASSERT_TRUE (harness.awaitConverted());

    EXPECT_EQ (harness.phonemes (0, 0), juce::StringArray ({ "hh ax l ow", "m ay", "l ah v" }));
    EXPECT_EQ (harness.phonemes (1, 0), juce::StringArray ({ "s a", "k u", "r a" }));
    EXPECT_EQ (harness.phonemes (2, 0), juce::StringArray ({ "n i", "x A u^", "m a" }));
    EXPECT_EQ (harness.phonemes (3, 0), juce::StringArray ({ "s 6 i^", "k a: i^" }));
    EXPECT_EQ (harness.phonemes (4, 0), juce::StringArray ({ "m ay", "s a", "l ah v" }));
    EXPECT_EQ (harness.group (2, 0).notes[0].accent, "3");
    EXPECT_EQ (harness.group (2, 0).notes[2].accent, "3"); // the lyric's own tone digit
    EXPECT_EQ (harness.updates.size(), 5u);
}

// An edit converts the run of touching notes it belongs to, and nothing else.
TEST_F (LyricsProcessorTest, AnEditReconvertsOnlyItsRun)
{
    auto& track = addTrack (*project, "english", "arpabet", { "my", "love", "is", "here", "now", "my", "love" }, 4);
    harness.setProject (project.get());
    ASSERT_TRUE (harness.awaitConverted());
    harness.updates.clear();

    editLyric (track.mainGroup, 1, "heart");
    EXPECT_TRUE (harness.group (0, 0).notes[1].pending);
    EXPECT_FALSE (harness.group (0, 0).notes[5].pending);
    ASSERT_TRUE (harness.awaitConverted());
    ASSERT_EQ (harness.updates.size(), 1u);
    EXPECT_EQ (harness.updates[0].changed, (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ (harness.group (0, 0).notes[1].phonemes, "hh aa r dx"); // flapped before "is"

    // Two quick edits: the first result is discarded; only the last one is applied.
    harness.updates.clear();
    editLyric (track.mainGroup, 6, "my");
    editLyric (track.mainGroup, 6, "here");
    ASSERT_TRUE (harness.awaitConverted());
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! harness.updates.empty(); }));
    EXPECT_EQ (harness.updates.back().changed, (std::vector<int> { 5, 6 }));
    EXPECT_EQ (harness.group (0, 0).notes[6].phonemes, "hh iy r");
}

TEST_F (LyricsProcessorTest, AGroupWithoutNotesStillReportsAnUpdate)
{
    addTrack (*project, "english", "arpabet", {});
    harness.setProject (project.get());
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! harness.updates.empty(); }));
    EXPECT_EQ (harness.updates[0].changed, std::vector<int>());
}

// User dictionary entries come first and re-convert the notes that sing the word when edited.
TEST_F (LyricsProcessorTest, TheUserDictionaryOverridesTheLanguageData)
{
    auto dictionary = dictionaries.createDictionary ("english", "arpabet", "mine");
    dictionary->setEntry ("hello", juce::StringArray::fromTokens ("hh eh l ow", false));
    auto& track = addTrack (*project, "english", "arpabet", { "hello", "Hello" });
    track.mainRef.dictionary = "mine";
    dictionaries.addProject (project.get());
    harness.setProject (project.get());
    ASSERT_TRUE (harness.awaitConverted());
    EXPECT_EQ (harness.phonemes (0, 0)[0], "hh eh l ow");
    EXPECT_EQ (harness.phonemes (0, 0)[1], "hh ax l ow"); // case-sensitive

    dictionary->setEntry ("hello", juce::StringArray::fromTokens ("y ow", false));
    EXPECT_TRUE (harness.group (0, 0).notes[0].pending);
    ASSERT_TRUE (harness.awaitConverted());
    EXPECT_EQ (harness.phonemes (0, 0)[0], "y ow");
    dictionaries.clearProjects();
}

// Without a phonemizer for the group's language its notes are done but visibly unconverted:
// nothing sings the phonemes of the lyric they had before.
TEST_F (LyricsProcessorTest, NotesWithoutAPhonemizerKeepNoStalePhonemes)
{
    auto& track = addTrack (*project, "english", "arpabet", { "hello", "love" });
    track.mainGroup.getNote (1)->phonemes = "l uh v"; // typed by the user
    harness.setProject (project.get());
    ASSERT_TRUE (harness.awaitConverted());
    EXPECT_EQ (harness.phonemes (0, 0), juce::StringArray ({ "hh ax l ow", "l uh v" }));
    EXPECT_FALSE (harness.group (0, 0).notes[0].unconverted);

    auto database = track.mainRef.database;
    database.language = "klingon";
    track.mainRef.setDatabase (database, false);
    EXPECT_TRUE (harness.group (0, 0).notes[0].pending);
    ASSERT_TRUE (harness.awaitConverted());
    const auto& notes = harness.group (0, 0).notes;
    EXPECT_TRUE (notes[0].unconverted);
    EXPECT_EQ (notes[0].phonemes, "");
    EXPECT_EQ (notes[1].phonemes, "l uh v");
}

// A lyric the language finds no phonemes in (kana under English) is unconverted like one without
// a phonemizer; a continuation, which holds the note before it, is not.
TEST_F (LyricsProcessorTest, ALyricWithoutPhonemesInItsLanguageIsUnconverted)
{
    addTrack (*project, "english", "arpabet", { "\xe3\x81\x8b\xe3\x81\xaa", "hello", "-", "love" }); // kana
    harness.setProject (project.get());
    ASSERT_TRUE (harness.awaitConverted());
    const auto& notes = harness.group (0, 0).notes;
    ASSERT_EQ (notes.size(), 4u);
    EXPECT_EQ (notes[0].phonemes, "");
    EXPECT_TRUE (notes[0].unconverted);
    for (int i : { 1, 2, 3 })
    {
        EXPECT_FALSE (notes[(size_t) i].unconverted) << i;
    }
}

// A change that reorders many notes (a drag of a selection past its neighbours, with a note
// removed, one added and a lyric edited in the same change) rebuilds the entries once it is
// whole, in a pass over the notes rather than a shift of the entries per note; each entry then
// holds its note's lyric and phonemes. A later change keeps the results of the notes it left
// where they were, beside the same neighbours.
TEST_F (LyricsProcessorTest, AChangeThatReordersManyNotesRebuildsTheEntriesOnce)
{
    constexpr int count = 1000;
    auto& track = addTrack (*project, "english", "arpabet", {});
    auto& group = track.mainGroup;
    for (int i = 0; i < count; ++i) // apart, so each note converts alone
        group.addNote (note_group_test::makeNote (2 * i * quarter, quarter, i % 2 == 0 ? "my" : "love"), -1, false);
    harness.setProject (project.get());
    ASSERT_TRUE (harness.awaitConverted());
    const auto workBefore = processor.getEntryWork();
    {
        const CompoundChange change;
        std::vector<Note*> notes;
        for (int i = 0; i < count; ++i)
        {
            notes.push_back (group.getNote (i));
            group.beginNoteEdit (i);
        }
        for (int i = 0; i < count; ++i) // the order reversed
        {
            notes[(size_t) i]->onset = 2 * (count - 1 - i) * quarter;
            notes[(size_t) i]->sendRepositionEvent();
        }
        for (auto* note : notes)
            group.finishNoteEdit (group.getChildIndex (note), -1, false);
        group.removeNote (10, false);
        group.addNote (note_group_test::makeNote (2 * count * quarter, quarter, "here"), -1, false);
        editLyric (group, 20, "is");
    }
    EXPECT_LE (processor.getEntryWork() - workBefore, 3u * count);

    ASSERT_TRUE (harness.awaitConverted());
    const auto phonemesOf = [] (const juce::String& lyric) {
        juce::StringArray lyrics { lyric }, syllables;
        for (const auto& syllable : phonemizerFor ("english", "arpabet")->convert (lyrics)[0].syllables)
            syllables.add (syllable.phonemes.joinIntoString (" "));
        return syllables.joinIntoString (" ");
    };
    const auto& entries = harness.group (0, 0).notes;
    ASSERT_EQ ((int) entries.size(), group.getNumNotes());
    for (int i = 0; i < group.getNumNotes(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (entries[(size_t) i].lyrics, group.getNote (i)->lyrics);
        EXPECT_EQ (entries[(size_t) i].phonemes, phonemesOf (group.getNote (i)->lyrics));
        EXPECT_EQ (entries[(size_t) i].start, group.getNote (i)->getOnset());
    }

    harness.updates.clear();
    {
        const CompoundChange change;
        group.removeNote (500, false);
        group.addNote (note_group_test::makeNote (2 * 500 * quarter + quarter / 2, quarter / 4, "here"), -1, false);
    }
    ASSERT_TRUE (harness.awaitConverted());
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! harness.updates.empty(); }));
    EXPECT_EQ (harness.updates.back().changed, (std::vector<int> { 499, 500, 501 }));
}

// Removing every note of a large group (a Delete of all, its redo) rebuilds the entries without
// an allocation per note: the old entries are found by their notes in one flat table.
TEST_F (LyricsProcessorTest, RemovingEveryNoteAllocatesNothingPerNote)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "counts allocations through the address sanitizer";
    constexpr int count = 1000;
    auto& group = addTrack (*project, "english", "arpabet", {}).mainGroup;
    for (int i = 0; i < count; ++i)
        group.addNote (note_group_test::makeNote (i * quarter, quarter, "la"), -1, false);
    harness.setProject (project.get());
    ASSERT_TRUE (harness.awaitConverted());
    const auto before = harness.processorAllocations.getCount();
    {
        const CompoundChange change;
        while (group.getNumNotes() > 0)
            group.removeNote (group.getNumNotes() - 1, false);
    }
    EXPECT_TRUE (harness.group (0, 0).notes.empty());
    EXPECT_LT (harness.processorAllocations.getCount() - before, count / 8);
}

// A pencil click, a drag step past one neighbour or a lyric typed in a large group costs the
// entries it touched, not a pass over the group; the entries still follow the notes, and the
// notes beside the change are converted again.
TEST_F (LyricsProcessorTest, ASmallChangeInALargeGroupCostsWhatItChanged)
{
    constexpr int count = 20000;
    auto& group = addTrack (*project, "english", "arpabet", {}).mainGroup;
    for (int i = 0; i < count; ++i) // apart, so each note converts alone
        group.addNote (note_group_test::makeNote (2 * i * quarter, quarter, i % 2 == 0 ? "my" : "love"), -1, false);
    harness.setProject (project.get());
    ASSERT_TRUE (harness.awaitConverted());

    const auto moveTo = [&group] (int index, int64_t onset) {
        group.beginNoteEdit (index);
        group.getNote (index)->onset = onset;
        group.getNote (index)->sendRepositionEvent();
        group.finishNoteEdit (index, -1, false);
    };
    const struct
    {
        const char* name;
        std::function<void()> change;
        std::vector<int> converted; // the note changed and those whose neighbours changed
    } cases[] = {
        { "a note added at the end", [&] { group.addNote (note_group_test::makeNote (2 * count * quarter, quarter, "here"), -1, false); }, { count - 1, count } },
        { "a note moved past its neighbour", [&] { moveTo (10000, 2 * 10001 * quarter + quarter / 2); }, { 9999, 10000, 10001, 10002 } },
        { "a lyric edited", [&] { editLyric (group, 5000, "is"); }, { 5000 } },
        { "the last note removed", [&] { group.removeNote (count, false); }, { count - 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        harness.updates.clear();
        const auto workBefore = processor.getEntryWork();
        c.change();
        EXPECT_LE (processor.getEntryWork() - workBefore, 8u);

        ASSERT_TRUE (harness.awaitConverted());
        const auto& entries = harness.group (0, 0).notes;
        ASSERT_EQ ((int) entries.size(), group.getNumNotes());
        for (int i = 0; i < group.getNumNotes(); ++i)
            ASSERT_TRUE (entries[(size_t) i].source == group.getNote (i) && entries[(size_t) i].start == group.getNote (i)->getOnset()) << i;
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! harness.updates.empty(); }));
        EXPECT_EQ (harness.updates.back().changed, c.converted);
    }
}

// Steps whose indices lie beyond the entries must not reach outside them.
TEST_F (LyricsProcessorTest, ANoteMoveBeyondTheEntriesIsClamped)
{
    addTrack (*project, "english", "arpabet", { "my", "love" });
    harness.setProject (project.get());
    ASSERT_TRUE (harness.awaitConverted());

    ObjectPath path;
    path.isGlobal = false;
    path.prependLevel (0, Track::mainGroupKind);
    path.prependLevel (0, Project::trackKind);
    NoteGroup::EventNotesChanged moves;
    for (const auto& [from, to] : std::vector<std::pair<int, int>> { { 0, 7 }, { 1, -3 }, { 5, 0 }, { 0, 2 } })
        moves.steps.push_back ({ NoteGroup::EventNotesChanged::StepKind::moved, from, to, project->getTrack (0)->mainGroup.getNote (0), 0 });
    processor.processEvent (path, moves);
    ASSERT_TRUE (harness.awaitConverted());
    EXPECT_EQ (harness.group (0, 0).notes.size(), 2u);
}

// A change's summary comes before the group's own overlap report, which is held until the change
// is whole and follows on its own: the entry of a note the summary says moved takes its times from
// it already, also while the note's new lyric still waits for conversion.
TEST_F (LyricsProcessorTest, ANoteMovedWhileItsLyricWaitsTakesItsTimesBeforeTheOverlapReport)
{
    auto& group = addTrack (*project, "english", "arpabet", { "my", "love", "is" }, 1).mainGroup;
    harness.setProject (project.get());
    ASSERT_TRUE (harness.awaitConverted());
    editLyric (group, 1, "heart");
    ASSERT_TRUE (harness.group (0, 0).notes[1].pending);

    // One change: another lyric, and the waiting note moved within the rest after it.
    NoteGroup::EventNotesChanged change;
    group.getNote (0)->lyrics = "our";
    auto& lyric = change.edits.emplace_back();
    lyric.note = group.getNote (0);
    lyric.lyricsEdited = true;
    auto& note = *group.getNote (1);
    note.onset += quarter / 4;
    auto& moved = change.edits.emplace_back();
    moved.note = &note;
    moved.repositioned = true;
    auto path = group.getPath();
    path.descend (1);
    processor.processEvent (path, change);
    EXPECT_EQ (harness.group (0, 0).notes[1].start, note.getOnset());
    EXPECT_EQ (harness.group (0, 0).notes[1].end, note.getEnd());
}

namespace
{
// Holds every job (or only those of one key) at its start, or inside the copy of its entry with
// the event lock held, until released.
struct GatedProcessor : LyricsProcessor
{
    using LyricsProcessor::LyricsProcessor;
    void jobStarted (LyricsProcessingJob* job) override
    {
        if (! insideTheCopy)
            hold (*job);
    }
    void copyingEntry (LyricsProcessingJob* job) override
    {
        if (insideTheCopy)
            hold (*job);
    }
    void projectEnding (Project& project) override
    {
        if (releaseAsTheProjectEnds)
            release.signal();
        LyricsProcessor::projectEnding (project);
    }
    void hold (const LyricsProcessingJob& job)
    {
        if (gatedKey.has_value() && job.getKey() != *gatedKey)
            return;
        ++starts;
        started.signal();
        release.wait (ql::testing::heavyWorkTimeoutMs);
        passedTheGate = true;
    }
    juce::WaitableEvent started { true }, release { true };
    std::atomic<bool> passedTheGate { false };
    std::atomic<int> starts { 0 };
    // Set before any job starts.
    std::optional<JobKey> gatedKey;
    bool insideTheCopy = false, releaseAsTheProjectEnds = false;
};

struct GatedProcessorTest : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE (lyrics_test::languageDataIsGenerated()); }
    // A test that stops early must not leave a job waiting at the gate, nor one that could reach
    // the gate while the gated part of the processor is being destroyed.
    ~GatedProcessorTest() override
    {
        processor.release.signal();
        harness.setProject (nullptr);
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([this] { return processor.getNumJobs() == 0; }));
    }

    ScratchFolder scratch;
    DictionaryManager dictionaries { scratch.folder };
    GatedProcessor processor { dictionaries };
    ProcessorHarness harness { processor };
};
} // namespace

// Jobs outstanding for references 1, 2 and 3 when reference 1 moves to 3 finish under the
// indices the references have then.
TEST_F (GatedProcessorTest, JobsFollowAReferenceThatMoves)
{
    auto project = Project::createEmpty();
    auto& track = addTrack (*project, "english", "arpabet", { "my" });
    int at = 0;
    for (auto* lyric : { "love", "is", "here" })
    {
        auto& group = *project->getNoteGroup (project->addNoteGroup (std::make_unique<NoteGroup> (lyric), -1, false));
        group.addNote (note_group_test::makeNote (0, quarter, lyric), -1, false);
        auto reference = std::make_unique<NoteGroupReference> (&group, false);
        reference->blickOffset = (++at) * 4 * quarter;
        track.addGroupReference (std::move (reference), -1, false);
    }

    harness.setProject (project.get());
    ASSERT_TRUE (processor.started.wait (ql::testing::eventTimeoutMs)); // (0, 0) runs; 1, 2 and 3 wait
    track.beginGroupReferenceEdit (1);
    track.getGroupReference (1)->blickOffset = 20 * quarter;
    EXPECT_EQ (track.finishGroupReferenceEdit (1, -1, false), 3);
    processor.release.signal();

    ASSERT_TRUE (harness.awaitConverted());
    for (int g = 1; g <= 3; ++g)
    {
        const auto* reference = track.getGroupReference (g);
        const auto* entry = processor.getResults().getGroup (0, g);
        ASSERT_EQ (entry->reference, reference);
        const auto* phonemizer = phonemizerFor ("english", "arpabet");
        juce::StringArray lyric (reference->getTarget()->getNote (0)->lyrics);
        juce::StringArray syllables;
        for (const auto& syllable : phonemizer->convert (lyric)[0].syllables)
            syllables.add (syllable.phonemes.joinIntoString (" "));
        EXPECT_EQ (entry->notes[0].phonemes, syllables.joinIntoString (" ")) << g;
    }
}

// Notes entered while the group's job waits to copy its entry make no further job: that job
// converts them all when it goes on, so an edit costs the same whatever the group's size.
TEST_F (GatedProcessorTest, EditsWhileTheJobWaitsAreConvertedByIt)
{
    auto project = Project::createEmpty();
    auto& track = addTrack (*project, "english", "arpabet", { "my" });
    harness.setProject (project.get());
    ASSERT_TRUE (processor.started.wait (ql::testing::eventTimeoutMs));
    int at = 1;
    for (auto* lyric : { "love", "is", "here" })
        track.mainGroup.addNote (note_group_test::makeNote ((at++) * quarter, quarter, lyric), -1, false);
    processor.release.signal();

    ASSERT_TRUE (harness.awaitConverted());
    juce::StringArray lyrics ({ "my", "love", "is", "here" });
    juce::StringArray expected;
    for (const auto& word : phonemizerFor ("english", "arpabet")->convert (lyrics))
    {
        juce::StringArray syllables;
        for (const auto& syllable : word.syllables)
            syllables.add (syllable.phonemes.joinIntoString (" "));
        expected.add (syllables.joinIntoString (" "));
    }
    EXPECT_EQ (harness.phonemes (0, 0), expected);
    EXPECT_EQ (processor.starts.load(), 1);
}

// A new project while a job runs: no wait for that job, and its result never reaches the
// new table.
TEST_F (GatedProcessorTest, ANewProjectDoesNotWaitForTheRunningJob)
{
    auto first = Project::createEmpty();
    addTrack (*first, "english", "arpabet", { "hello" });
    auto second = Project::createEmpty();
    addTrack (*second, "english", "arpabet", { "love" });

    harness.setProject (first.get());
    ASSERT_TRUE (processor.started.wait (ql::testing::eventTimeoutMs));
    harness.setProject (second.get());
    EXPECT_FALSE (processor.passedTheGate) << "the new project waited for the running job";
    processor.release.signal();

    ASSERT_TRUE (harness.awaitConverted());
    EXPECT_EQ (harness.phonemes (0, 0), juce::StringArray ("l ah v"));
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return ! harness.updates.empty(); }));
    EXPECT_EQ (harness.updates.size(), 1u);
}

// Whatever ends what a job is about to read, in whatever order its owners go, the job reads
// nothing of it afterwards: a read of a freed track or placement fails under the address
// sanitizer. The job waits at its start, before it looks at its entry, while the test frees.
TEST_F (GatedProcessorTest, AJobReadsNothingOfWhatWasFreedWhileItWaitedOrRan)
{
    using Free = std::function<void (std::unique_ptr<Project>&, ProcessorHarness&)>;
    struct Case
    {
        const char* name;
        LyricsProcessor::JobKey gated; // the job running while the test frees
        Free free;
    };
    const auto other = Project::createEmpty();
    const Free destroyProject = [] (auto& project, auto& h) {
        h.project = nullptr; // as a fixture that lets the project go before the processor
        project.reset();
    };
    const Case cases[] = {
        { "the project destroyed before the processor", { 0, 0, -1 }, destroyProject },
        { "the project destroyed while the placement's job runs", { 0, 1, -1 }, destroyProject },
        { "the track removed", { 0, 0, -1 }, [] (auto& project, auto&) { project->removeTrack (0, false); } },
        { "the placement removed", { 0, 1, -1 }, [] (auto& project, auto&) { project->getTrack (0)->removeGroupReference (1, false); } },
        { "the placed group removed with its placement", { 0, 1, -1 }, [] (auto& project, auto&) { project->removeNoteGroup (0, false); } },
        { "another project opened, then the first destroyed", { 0, 0, -1 }, [&other] (auto& project, auto& h) {
             h.setProject (other.get());
             project.reset();
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GatedProcessor gated { dictionaries };
        gated.gatedKey = c.gated;
        ProcessorHarness h { gated };
        auto project = Project::createEmpty();
        auto& track = addTrack (*project, "english", "arpabet", { "my", "love" });
        auto& verse = *project->getNoteGroup (project->addNoteGroup (std::make_unique<NoteGroup> ("verse"), -1, false));
        verse.addNote (note_group_test::makeNote (0, quarter, "here"), -1, false);
        track.addGroupReference (std::make_unique<NoteGroupReference> (&verse, false), -1, false);
        addTrack (*project, "english", "arpabet", { "is" });

        h.setProject (project.get());
        ASSERT_TRUE (gated.started.wait (ql::testing::eventTimeoutMs));
        c.free (project, h);
        gated.release.signal();
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return gated.getNumJobs() == 0; }));

        // The table names only what is alive.
        const auto& results = gated.getResults();
        if (h.project == nullptr)
        {
            EXPECT_TRUE (results.tracks.empty());
            continue;
        }
        ASSERT_EQ ((int) results.tracks.size(), h.project->getNumTracks());
        for (int t = 0; t < h.project->getNumTracks(); ++t)
        {
            const auto& live = *h.project->getTrack (t);
            ASSERT_EQ ((int) results.tracks[(size_t) t]->groups.size(), live.getNumGroupReferences() + 1);
            EXPECT_EQ (results.getGroup (t, 0)->reference, &live.mainRef);
            for (int g = 1; g <= live.getNumGroupReferences(); ++g)
                EXPECT_EQ (results.getGroup (t, g)->reference, live.getGroupReference (g));
        }
        EXPECT_TRUE (h.awaitConverted());
    }
}

// Readers on another thread take the table's read lock and never see an entry half changed.
TEST_F (LyricsProcessorTest, ReadersOnAnotherThreadSeeWholeEntries)
{
    auto& track = addTrack (*project, "english", "arpabet", { "my", "love", "is", "here" });
    harness.setProject (project.get());
    ASSERT_TRUE (harness.awaitConverted());

    std::atomic<int> reads { 0 }, passes { 0 };
    // Stopped and joined however the test ends.
    std::jthread reader ([&] (std::stop_token stop) {
        while (! stop.stop_requested())
        {
            {
                const LyricsProcessor::ResultTable::ScopedRead sr (processor.getResults().getLock());
                if (const auto* entry = processor.getResults().getGroup (0, 0))
                    for (const auto& note : entry->notes)
                        reads += note.phonemes.length() + (note.pending ? 1 : 0);
            }
            ++passes;
        }
    });
    // The reader reads the table after every edit, however the threads happen to be scheduled:
    // a pass that began after the edit has ended.
    const auto readAgain = [&] {
        const auto seen = passes.load();
        return ql::testing::runMessageLoopUntil ([&] { return passes > seen + 1; });
    };
    for (auto* lyric : { "heart", "my", "love", "here" })
    {
        editLyric (track.mainGroup, 1, lyric);
        track.mainGroup.addNote (note_group_test::makeNote (8 * quarter, quarter, "now"), -1, false);
        track.mainGroup.removeNote (4, false);
        EXPECT_TRUE (readAgain());
        ASSERT_TRUE (harness.awaitConverted());
    }
    reader.request_stop();
    reader.join();
    EXPECT_EQ (harness.phonemes (0, 0), juce::StringArray ({ "m ay", "hh iy r", "ih z", "hh iy r" }));
}

// A job held inside the copy of its entry, the event lock held, while the project is destroyed:
// the processor hears that the project ends before anything of it goes, and waits there for the
// copy to finish; freeing the tracks first would leave the job reading a freed placement. The job
// goes on once the project has begun to end.
TEST_F (GatedProcessorTest, AJobCopyingItsEntryFinishesTheCopyBeforeTheProjectFreesAnything)
{
    for (const auto gated : { LyricsProcessor::JobKey { 0, 0, -1 }, LyricsProcessor::JobKey { 0, 1, -1 } })
    {
        SCOPED_TRACE (gated.group);
        GatedProcessor held { dictionaries };
        held.gatedKey = gated;
        held.insideTheCopy = held.releaseAsTheProjectEnds = true;
        ProcessorHarness h { held };
        auto project = Project::createEmpty();
        auto& track = addTrack (*project, "english", "arpabet", { "my", "love" });
        auto& verse = *project->getNoteGroup (project->addNoteGroup (std::make_unique<NoteGroup> ("verse"), -1, false));
        verse.addNote (note_group_test::makeNote (0, quarter, "here"), -1, false);
        track.addGroupReference (std::make_unique<NoteGroupReference> (&verse, false), -1, false);

        h.setProject (project.get());
        ASSERT_TRUE (held.started.wait (ql::testing::eventTimeoutMs));
        h.project = nullptr;
        project.reset();
        EXPECT_TRUE (held.passedTheGate) << "the project's end waited for the copy";
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return held.getNumJobs() == 0; }));
        EXPECT_TRUE (held.getResults().tracks.empty());
    }
}
