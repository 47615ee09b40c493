/*
 * Checks automatic pitch from the selection to the document. A selection is turned into a plan of
 * phrase notes and partitions, a generator runs the plan through a fake network, and the results
 * land in the group's pitch curve, the reference's system curve and the notes' attributes. The
 * fake logs what it was given, so many checks read the log instead of the output. Runs started on
 * the message thread write before they return, while those on a worker queue their writes for the
 * message loop. The last tests cover how generators and network files are lent out and reused.
 */
#include "editing/APGInstancePool.h"
#include "editing/SharedPitchNetwork.h"
#include "editing/tests/AutoPitchTestScene.h"
#include "tools/modelimage/pitch_model_nodes.h"
#include "tools/synthvoice/pitch_voice.h"
#include "tools/testing/MessageLoop.h"
#include "tools/testing/Watchdog.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace editing_test
{

namespace
{
// One selection and the plan expected for it. The selected and phrase entries are note indices in
// the group, while a partition's range counts positions in the phrase list, so the two differ once
// a note is left out.
struct PartitionCase
{
    const char* name;
    std::vector<int> selected;
    std::vector<int> phraseNotes;                     // group indices of the phrase list
    std::vector<std::pair<int, juce::Range<int>>> partitions; // pair index, range into the list
};

// Notes 0-2 touch, a rest, notes 3-4 touch, notes 5 and 6 overlap, note 7 follows them.
struct PhraseScene : AutoPitchScene
{
    // In quarters: notes 0 to 2 fill 0 to 3, the rest lasts until 4, and notes 3 and 4 fill 4 to
    // 6. Note 5 spans 6 to 7 and note 6 spans 6.5 to 7.5, which makes the overlap, and note 7
    // starts at 7.5. They are added in time order, so the indices match these numbers.
    PhraseScene()
    {
        addNote (0, 1);
        addNote (1, 1);
        addNote (2, 1);
        addNote (4, 1);
        addNote (5, 1);
        addNote (6, 1);
        addNote (6.5, 1);
        addNote (7.5, 1);
    }
};

// Reduces the plan's notes to their group indices, so that a failed comparison prints plain
// numbers.
std::vector<int> indicesOf (const PartitioningSelectionProcessor::Plan& plan)
{
    std::vector<int> indices;
    for (const auto& note : plan.notes)
        indices.push_back (note.index);
    return indices;
}
} // namespace

TEST (PartitioningSelection, PartitionsFollowRestsAndOverlapsAroundTheSelection)
{
    // Ranges are half open. In the second case the list is 0, 1, 2, 3, 4, 7, so range 2 to 3 is
    // note 2 and range 3 to 4 is note 3, one partition on each side of the rest. In the third, the
    // list 3, 4, 7 puts note 4 at position 1 and note 7 at position 2; notes 5 and 6 are missing
    // because they overlap.
    const PartitionCase cases[] = {
        { "inside one phrase", { 1 }, { 0, 1, 2 }, { { 0, { 1, 2 } } } },
        { "across a rest", { 2, 3 }, { 0, 1, 2, 3, 4, 7 }, { { 0, { 2, 3 } }, { 1, { 3, 4 } } } },
        { "overlapping notes split the phrase", { 4, 7 }, { 3, 4, 7 }, { { 0, { 1, 2 } }, { 1, { 2, 3 } } } },
        { "only an overlapping note", { 5 }, { 3, 4, 7 }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new scene for each case, because selectNote adds to what is already selected.
        PhraseScene scene;
        for (auto i : c.selected)
            scene.selection.selectNote (scene.group().getNote (i));
        const auto plan = PartitioningSelectionProcessor::makePlan (scene.selection);
        // The last case expects a plan with no partitions, not a null one.
        ASSERT_NE (plan, nullptr);
        EXPECT_EQ (indicesOf (*plan), c.phraseNotes);
        std::vector<std::pair<int, juce::Range<int>>> partitions;
        for (const auto& p : plan->partitions)
            partitions.push_back ({ p.pairIndex, p.range });
        EXPECT_EQ (partitions, c.partitions);
    }
}

TEST (PartitioningSelection, NothingSelectedPlansNothing)
{
    PhraseScene scene;
    // Null means that nothing was selected, as opposed to a plan whose partitions are empty.
    EXPECT_EQ (PartitioningSelectionProcessor::makePlan (scene.selection), nullptr);
}

TEST (AutoPitchTuning, DirectRunWritesAThinnedCurveAsOneUndoStepThatUndoRestores)
{
    AutoPitchScene scene;
    scene.addNote (1, 2);
    scene.addNote (3, 1);
    // Lies a full quarter ahead of the first note, so the run must leave it alone.
    scene.group().getParameter ({ ParameterType::pitchDelta, {} })->addPoint (0, 20.0f, false);
    const auto before = scene.group().getParameter ({ ParameterType::pitchDelta, {} })->getAllPoints (false);
    scene.select ({ 0, 1 });

    auto generator = scene.makeGenerator();
    // Opens a new undo record, so that the run's changes can be undone apart from the setup.
    scene.project().newUndoRecord();
    generator->generate (scene.selection);

    const auto* pitch = scene.group().getParameter ({ ParameterType::pitchDelta, {} });
    const auto points = pitch->getAllPoints (false);
    ASSERT_GT (points.size(), before.size());
    EXPECT_EQ (points.front(), before.front()); // outside the margins the old curve stays
    // The network's semitone above the first note, a quarter second after its onset.
    EXPECT_NEAR (pitch->getValueAt ((int64_t) (1.5 * quarter), pitch->getInterpolationMethod()), 100.0f, 5.0f);
    EXPECT_FLOAT_EQ (scene.group().getNote (0)->attributes.tF0Offset, -0.02f);
    EXPECT_FLOAT_EQ (scene.group().getNote (0)->attributes.dF0Vbr, 0.0f) << "even pitch: the network gave no vibrato";
    // NaN marks an attribute the run didn't set. The second note keeps it for its vibrato, while
    // the first got a real 0.
    EXPECT_TRUE (std::isnan (scene.group().getNote (1)->attributes.dF0Vbr));
    const auto system = scene.track().mainRef.systemPitchDelta.getAllPoints (false);
    ASSERT_EQ (system.size(), 2u);
    EXPECT_EQ (system[0].second, 0.0f);

    // A single undo has to take back the curve, the system curve and the note attributes together.
    // That canUndo is false afterwards shows the run left no second step.
    ASSERT_TRUE (scene.document.undoManager.undo());
    EXPECT_EQ (pitch->getAllPoints (false), before);
    EXPECT_TRUE (scene.track().mainRef.systemPitchDelta.getAllPoints (false).empty());
    EXPECT_TRUE (std::isnan (scene.group().getNote (0)->attributes.tF0Offset));
    EXPECT_FALSE (scene.document.undoManager.canUndo());
}

TEST (AutoPitchTuning, ACancelledRunChangesNothing)
{
    PhraseScene scene;
    scene.select ({ 1, 3 }); // two partitions
    auto generator = scene.makeGenerator();
    int calls = 0;
    // The callback's true asks for the run to stop. It returns true on its first call, so a second
    // call would show that the run went on regardless.
    generator->generate (PartitioningSelectionProcessor::makePlan (scene.selection), [&calls] (double) { return ++calls == 1; });

    EXPECT_EQ (calls, 1);
    EXPECT_EQ (scene.log->curves.load(), 1) << "the partition in progress completes, no later one starts";
    // One curve was computed, yet nothing may reach the document: a cancelled run must not leave
    // the result of its finished partition behind.
    EXPECT_TRUE (scene.group().getParameter ({ ParameterType::pitchDelta, {} })->getAllPoints (false).empty());
    for (int i = 0; i < scene.group().getNumNotes(); ++i)
        EXPECT_TRUE (std::isnan (scene.group().getNote (i)->attributes.tF0Offset));
    EXPECT_FALSE (scene.document.undoManager.canUndo());
}

// A worker's results wait in the message queue, and the document can change before they are
// applied. The case without a removal shows that the same setup does write when everything is
// still there.
TEST (AutoPitchTuning, WriteBacksOfDeletedObjectsAreDropped)
{
    enum class Removed { reference, note, nothing };
    for (auto removed : { Removed::reference, Removed::note, Removed::nothing })
    {
        SCOPED_TRACE ((int) removed);
        AutoPitchScene scene;
        auto& library = project_test::addLibraryGroup (scene.project(), "verse", 0);
        for (double onset : { 0.0, 1.0 })
            library.addNote (project_test::makeNote ((int64_t) (onset * quarter), quarter, "a"), -1, false);
        scene.track().addGroupReference (project_test::placeAt (library, 4 * quarter), 1, false);
        // Index 1 is the reference just added; index 0 is the track's main reference.
        auto* reference = scene.track().getGroupReference (1);
        scene.selection.setCurrentReference (reference);
        scene.selection.selectNote (library.getNote (0));
        scene.selection.selectNote (library.getNote (1));

        auto generator = scene.makeGenerator();
        auto plan = PartitioningSelectionProcessor::makePlan (scene.selection);
        std::thread worker ([&] { generator->generate (plan, [] (double) { return false; }); });
        // This thread is the message thread and doesn't run its loop while it joins, so the queued
        // writes are still waiting when the removal below happens.
        worker.join();

        if (removed == Removed::reference)
            scene.track().removeGroupReference (1, false);
        else if (removed == Removed::note)
            library.removeNote (0, false);

        bool delivered = false;
        // Posted behind the worker's writes. Messages are handled in order, so once this one has
        // run, the writes have been handled too.
        juce::MessageManager::callAsync ([&delivered] { delivered = true; });
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return delivered; }));
        // With the reference gone there is no result to compare; the case asks only that the queue
        // drains without trouble.
        if (removed != Removed::reference)
        {
            EXPECT_FALSE (library.getParameter ({ ParameterType::pitchDelta, {} })->getAllPoints (false).empty());
            // Reads the last note, which exists in both cases: after the removal of note 0 it is
            // the former note 1, now at index 0.
            EXPECT_FLOAT_EQ (library.getNote (library.getNumNotes() - 1)->attributes.tF0Offset, -0.02f);
        }
        if (removed == Removed::note)
        {
            EXPECT_EQ (library.getNumNotes(), 1);
        }
    }
}

TEST (AutoPitchTuning, TheMessageThreadNeverWaitsForPendingLyrics)
{
    AutoPitchScene scene;
    for (int i = 0; i < 4; ++i)
        scene.addNote (i, 1);
    LyricsProcessor::ResultTable lyrics;
    lyrics.rebuild (&scene.project(), nullptr); // every entry pending
    auto& entries = lyrics.getGroup (0, 0)->notes;
    // One entry is ready, with phonemes that differ from the "a" stored in the note, so the log
    // can show which of the two was used.
    entries[1].phonemes = "k a";
    entries[1].pending = false;
    scene.select ({ 0, 1, 2, 3 });

    // A worker would wait for the three pending lyrics longer than the test runs; they stay
    // pending until generate returns. Were the message thread waiting for them, a watchdog
    // would end its wait by storing them.
    const auto released = ql::testing::neededRescue (
        [&] { scene.makeGenerator ({ &lyrics, nullptr, ql::testing::heavyWorkTimeoutMs })->generate (scene.selection); },
        [&] {
            // Runs only if generate is still blocked, while the other thread may be reading the
            // table, hence the write lock.
            const LyricsProcessor::ResultTable::ScopedWrite write (lyrics.getLock());
            for (auto& entry : entries)
                entry.pending = false;
        });
    EXPECT_FALSE (released) << "the message thread waited for pending lyrics";

    ASSERT_EQ (scene.log->prepared.size(), 1u);
    // Position 5 is note 0 and position 6 is note 1, the one whose entry was ready. It shows that
    // the call skips the waiting but still uses lyrics that have arrived.
    EXPECT_EQ (scene.log->prepared[0][6].lyric, "k a") << "five context records, then the notes";
}

TEST (AutoPitchTuning, AWorkerWaitsForAPendingLyricUntilItArrives)
{
    AutoPitchScene scene;
    scene.addNote (0, 1);
    LyricsProcessor::ResultTable lyrics;
    lyrics.rebuild (&scene.project(), nullptr);
    scene.select ({ 0 });
    // However late the lyric comes, it comes before the worker would give up waiting.
    auto generator = scene.makeGenerator ({ &lyrics, nullptr, ql::testing::heavyWorkTimeoutMs });
    auto plan = PartitioningSelectionProcessor::makePlan (scene.selection);

    // Started while the entry is still pending. The result is the same whether the worker reaches
    // the lyric before or after the block below fills it in.
    std::thread worker ([&] { generator->generate (plan, [] (double) { return false; }); });
    {
        // The lock is given back at the end of this block, before the join, so the worker can get
        // at the table and finish.
        const LyricsProcessor::ResultTable::ScopedWrite write (lyrics.getLock());
        lyrics.getGroup (0, 0)->notes[0].phonemes = "s o";
        lyrics.getGroup (0, 0)->notes[0].pending = false;
    }
    worker.join();
    ASSERT_EQ (scene.log->prepared.size(), 1u);
    // The note itself says "a", so "s o" can only have come from the table.
    EXPECT_EQ (scene.log->prepared[0][5].lyric, "s o");
}

//==============================================================================
TEST (AutoPitchGenerator, ConfigureMapsOptionsVoiceAndStylesOntoTheRequest)
{
    struct Case
    {
        // Input of the case. The three floats after it are expected values, compared below with
        // the request's expressiveness, correction_min_duration and correction_tolerance.
        double expressiveness;
        float variation, spread, excess;
        int32_t voiceImprovise;
        bool expectedImprovise;
    };
    // The mapping isn't one straight line: 0.6 gives 0.3 and 1.0 gives 0.5, but 1.5 gives 1.0. The
    // two correction values stay at 0.15 and 0 up to 1.0 and are raised at 1.5. A voice setting
    // left unset counts as improvising.
    const Case cases[] = {
        { 1.0, 0.5f, 0.15f, 0.0f, VoiceInfo::triUnset, true },
        { 1.5, 1.0f, 0.4f, 1.0f, VoiceInfo::triFalse, false },
        { 0.6, 0.3f, 0.15f, 0.0f, VoiceInfo::triTrue, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expressiveness);
        AutoPitchScene scene;
        // Declared before the generator, which gets its address, and so destroyed after it.
        FakeCatalogue catalogue;
        catalogue.voice = std::make_shared<FakeVoice> (scene.log);
        scene.track().mainRef.database.name = "Ayla";
        scene.track().mainRef.database.language = "mandarin";
        scene.track().mainRef.voice.improviseAttackRelease = c.voiceImprovise;
        auto generator = scene.makeGenerator ({ nullptr, &catalogue });

        AutoPitchOptions options;
        options.expressiveness = c.expressiveness;
        options.enableCorrection = true;
        options.randomSeed = 7;
        // Has to come out in the log as the one style the network was given, with its value
        // unchanged.
        options.styleValues.set ("soft", 0.25);
        generator->configure (ReferenceSnapshot::take (scene.track().mainRef), options);

        ASSERT_EQ (scene.log->requests.size(), 1u);
        const auto& r = scene.log->requests[0];
        EXPECT_FLOAT_EQ (r.expressiveness, c.variation);
        EXPECT_FLOAT_EQ (r.correction_min_duration, c.spread);
        EXPECT_FLOAT_EQ (r.correction_tolerance, c.excess);
        EXPECT_EQ (r.correction_strength, 1.0f);
        EXPECT_EQ (r.sampling_steps, 100);
        EXPECT_EQ (r.seed, 7);
        EXPECT_EQ (r.improvise_attack_release, c.expectedImprovise);
        EXPECT_EQ (r.language, "japanese") << "the voice has no mandarin";
        // Set by configure: the options built above leave it alone.
        EXPECT_TRUE (generator->getOptions().phonemeLanguages);
        EXPECT_EQ (scene.log->styles, (std::vector<std::pair<std::string, float>> { { "soft", 0.25f } }));
    }
}

TEST (AutoPitchGenerator, NotesConvertToRecords)
{
    struct Case
    {
        const char* name;
        juce::String lyric, phonemes;
        int32_t takeId, takeSeed;
        int32_t kind;
        bool sung, voiced;
        int phonemes_count;
        int32_t seed;
        bool hasSeed;
    };
    // A dash is an extension with no phonemes of its own. "cl" is sung but unvoiced. "k a " splits
    // at its blanks into "k", "a" and an empty unit, hence three. A take's own seed of 5 is passed
    // on as it is; take 3 has none, so its id is combined with the random seed 9, and 3 ^ 9 is 10.
    // Take 0 without a seed gives no note seed.
    const Case cases[] = {
        { "dash", "-", "", 0, -1, qlx::extension, false, false, 0, 0, false },
        { "closure", "a", "cl", 0, -1, qlx::phoneme_text, true, false, 1, 0, false },
        { "trailing blank", "a", "k a ", 0, 5, qlx::phoneme_text, true, true, 3, 5, true },
        { "take 3", "a", "a", 3, -1, qlx::phoneme_text, true, true, 1, 3 ^ 9, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Note note;
        note.lyrics = c.lyric;
        note.phonemes = c.phonemes;
        note.onset = quarter;
        note.duration = quarter;
        RetakeList::Take take (c.takeId);
        take.seed = c.takeSeed;
        note.pitchTakes.modifyTake (take, false);
        // Take 0 needs no more than the change above; another id is also loaded and made active,
        // so that the conversion sees it.
        if (c.takeId != 0)
        {
            note.pitchTakes.loadTake (take);
            note.pitchTakes.loadActiveTakeId (c.takeId);
        }
        AutoPitchGenerator::NoteContext context;
        // The other operand of the seed expected for take 3.
        context.options.randomSeed = 9;
        TimeAxis axis;
        // At 120 beats per minute a quarter lasts half a second, which is the duration expected
        // below.
        axis.loadTempoMark ({ 0, 120.0 });
        axis.updateTempoTimes();

        qlx::api::f0_note out;
        AutoPitchGenerator::convertNote (out, note, axis, quarter, context);
        EXPECT_EQ (out.kind, c.kind);
        EXPECT_EQ (out.sung, c.sung);
        EXPECT_EQ (out.voiced, c.voiced);
        EXPECT_EQ (out.phoneme_count, c.phonemes_count);
        EXPECT_EQ ((int) out.phoneme_units.size(), c.phonemes_count);
        EXPECT_EQ (out.note_seed, c.seed);
        EXPECT_EQ (out.has_note_seed, c.hasSeed);
        EXPECT_DOUBLE_EQ (out.duration, 0.5);
        EXPECT_NEAR (out.time_left, 0.1, 1e-6);
    }
}

TEST (AutoPitchGenerator, RapOnlyInTheNetworksRapLanguages)
{
    Note note;
    note.musicalType = Note::rap;
    note.accent = "H";
    note.attributes.rTone = 0.5f;
    TimeAxis axis;
    // The context's last list names the rap languages. Only "english" is in it, so the same rap
    // note has to lose its rap flag, accent and tone under "japanese".
    for (const auto& [language, rap] : { std::pair { "english", true }, std::pair { "japanese", false } })
    {
        SCOPED_TRACE (language);
        qlx::api::f0_note out;
        AutoPitchGenerator::convertNote (out, note, axis, 0, { language, {}, { "english" } });
        EXPECT_EQ (out.is_rap, rap);
        EXPECT_EQ (out.rap_accent, rap ? "H" : "");
        // An unused tone is NaN, and NaN never compares equal, so the check goes through isnan.
        EXPECT_EQ (std::isnan (out.rap_tone), ! rap);
    }
}

TEST (AutoPitchGenerator, GenerateForNotesReturnsCopiesAndPointsWithoutTouchingTheDocument)
{
    AutoPitchScene scene;
    const auto& a = scene.addNote (1, 2);
    const auto& b = scene.addNote (3, 1);
    auto generator = scene.makeGenerator();
    // A single point, so the envelope is flat and each sample must equal 0.75 wherever it is
    // taken.
    const AutoPitchGenerator::VibratoEnvelope envelope { { 0.0, 0.75f } };

    const auto generated = generator->generateForNotes ({ &a, &b }, scene.project().getTimeAxis(), &envelope);
    ASSERT_EQ (generated->notes.size(), 2);
    EXPECT_FLOAT_EQ (generated->notes[0]->attributes.tF0Offset, -0.02f);
    // The result is in the returned copy, and the scene's own note still has the attribute unset.
    EXPECT_TRUE (std::isnan (a.attributes.tF0Offset));
    ASSERT_FALSE (generated->pitchPoints.isEmpty());
    // Strictly ascending times, so no two points share a position.
    for (int i = 1; i < generated->pitchPoints.size(); ++i)
        EXPECT_GT (generated->pitchPoints[i].first, generated->pitchPoints[i - 1].first);
    ASSERT_EQ (scene.log->samples.size(), 1u);
    for (auto v : scene.log->samples[0])
        ASSERT_EQ (v, 0.75f);

    generator->generateForNotes ({ &a }, scene.project().getTimeAxis(), nullptr);
    // The second run logs a second entry. Without an envelope it is empty, not filled with zeros.
    EXPECT_TRUE (scene.log->samples[1].empty());
}

//==============================================================================
TEST (APGInstancePool, LendsOneGeneratorPerHolderAndKeepsReturnedOnes)
{
    auto log = std::make_shared<PitchNetworkLog>();
    FakeVoice voice (log);
    APGInstancePool pool ({});
    // Nothing has been released yet, so both calls have to create a generator, and the first isn't
    // lent twice.
    auto first = pool.acquire (voice);
    auto second = pool.acquire (voice);
    ASSERT_TRUE (first && second);
    EXPECT_NE (first, second);
    pool.release (first, "Ayla", "1.2");
    pool.release (second, "Ayla", "1.2");
    EXPECT_EQ (pool.countIdle ("Ayla/1.2"), 2);
    // The pool hands out the latest return first, which leaves the first generator idle under the
    // same key.
    EXPECT_EQ (pool.acquire (voice), second) << "the one released last";

    voice.version = "1";
    // The key joins name and version, so version "1" finds no idle generator even though one waits
    // under "1.2". A new one is created, the third in all.
    EXPECT_NE (pool.acquire (voice), first) << "another version shares nothing";
    EXPECT_EQ (voice.created.load(), 3);

    // The key is built from the strings given to release, not from the voice the generator was
    // acquired for.
    pool.release (first, "Other", "2b0");
    EXPECT_EQ (pool.countIdle ("Other/2b0"), 1);
}

TEST (APGInstancePool, HandlesGiveGeneratorsBackAndVoicesWithoutNetworkGiveNone)
{
    auto log = std::make_shared<PitchNetworkLog>();
    APGInstancePool pool ({});
    FakeVoice voice (log);
    {
        // The handle holds the generator for the length of this block, so the idle count is 0
        // inside it and 1 after it.
        auto handle = APGInstancePool::makeRAII (&pool, voice);
        ASSERT_NE (handle, nullptr);
        EXPECT_EQ (pool.countIdle ("Ayla/1.2"), 0);
    }
    EXPECT_EQ (pool.countIdle ("Ayla/1.2"), 1);

    // This voice has no network, so there is no generator to wrap: the handle is null and nothing
    // may be added to the pool.
    FakeVoice silent (log, false);
    silent.name = "Mute";
    EXPECT_EQ (APGInstancePool::makeRAII (&pool, silent), nullptr);
    EXPECT_EQ (pool.countIdle ("Mute/1.2"), 0);

    {
        // A handle around a generator that came from no pool; its end must not put the generator
        // into this one, so the count stays at 1.
        APGInstancePool::RAII outside (AutoPitchGenerator::create (makeFakePitchModel (log), {}, {}));
    }
    EXPECT_EQ (pool.countIdle ("Ayla/1.2"), 1);
}

TEST (AutoPitchGenerator, TheVibratoEnvelopeIsSampledOnlyAtUsableFramePeriods)
{
    AutoPitchScene scene;
    const auto reference = ReferenceSnapshot::take (scene.track().mainRef);
    struct Case
    {
        // Step between samples over the second from 1.0 to 2.0, so 0.05 gives 20 samples and 0.005
        // gives 200.
        double period;
        size_t samples;
    };
    // A period below the spacing of doubles near the start would never move the sampling time on.
    const Case cases[] = { { 0.05, 20 }, { 0.005, 200 }, { 1e-17, 0 }, { 0.0, 0 }, { -0.005, 0 }, { 0.25, 0 },
                           { std::numeric_limits<double>::quiet_NaN(), 0 }, { 3600.0, 0 } };
    // Unusable periods give an empty result, not an endless loop or a huge one: near 1.0 doubles
    // lie about 2e-16 apart, so adding 1e-17 changes nothing. Zero, negative and NaN periods are
    // refused too, and so are 0.25 and 3600, which are too coarse.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.period);
        EXPECT_EQ (AutoPitchGenerator::sampleVibratoEnvelope (reference, 1.0, 2.0, c.period).size(), c.samples);
    }
}

TEST (AutoPitchGenerator, StyleNamesThatAreNotUtf8ReadByteByByte)
{
    const juce::TemporaryFile styled;
    // The bytes C0 80 are an overlong form that UTF-8 forbids, so the name can't be read as UTF-8.
    const std::string notUtf8 = "\xc0\x80" + std::string (40, 'A');
    const auto image = synthvoice::model_entry (modelimage::pitch::gen4_generator (modelimage::pitch::gen4_style_book ({ notUtf8, "soft" }, false)));
    styled.getFile().replaceWithData (image.data(), image.size());
    const auto generator = AutoPitchGenerator::createFromFile (styled.getFile(), {});
    ASSERT_NE (generator, nullptr);
    juce::StringArray names;
    for (const auto& field : generator->getStyles())
        names.add (field.name);
    // Each bad byte becomes a character of its own, as in Windows-1252: C0 turns into U+00C0 and
    // 80 into U+20AC, written here in UTF-8. The plain letters stay as they are.
    const auto expected = juce::String (juce::CharPointer_UTF8 ("\xc3\x80\xe2\x82\xac")) + juce::String::repeatedString ("A", 40);
    EXPECT_TRUE (names.contains (expected)) << names.joinIntoString (",");
}

TEST (SharedPitchNetwork, TheNetworkFileIsParsedOnceAndLentToOneUserAtATime)
{
    const juce::TemporaryFile styled, plain, damaged;
    const auto write = [] (const juce::File& file, const std::string& image) { file.replaceWithData (image.data(), image.size()); };
    namespace pitch = modelimage::pitch;
    // Three files: one with two styles, one valid but without a style book, and one that is no
    // network at all. Only the first may load.
    write (styled.getFile(), synthvoice::model_entry (pitch::gen4_generator (pitch::gen4_style_book ({ "soft", "bright" }, false))));
    write (plain.getFile(), synthvoice::model_entry (pitch::gen4_generator()));
    write (damaged.getFile(), "not a network");

    EXPECT_EQ (SharedPitchNetwork::load (plain.getFile(), {}), nullptr) << "no singing style";
    EXPECT_EQ (SharedPitchNetwork::load (damaged.getFile(), {}), nullptr);
    // A file that doesn't exist gives null, just like a damaged one.
    EXPECT_EQ (SharedPitchNetwork::load (juce::File ("/nonexistent/f0.hnni"), {}), nullptr);

    auto network = SharedPitchNetwork::load (styled.getFile(), {});
    ASSERT_NE (network, nullptr);
    {
        // The handle ends with this block and gives its generator back, which is what lets the
        // next acquire do without another load.
        auto handle = network->makeRAII();
        ASSERT_NE (handle, nullptr);
        EXPECT_EQ (handle->generator->getStyles().size(), 2);
    }
    auto again = network->acquire();
    EXPECT_EQ (network->getLoadCount(), 1);
    // The first generator is still held in again, so this call can't share it and needs a second
    // load.
    auto concurrent = network->acquire();
    EXPECT_NE (concurrent, again);
    EXPECT_EQ (network->getLoadCount(), 2);
}
} // namespace editing_test
