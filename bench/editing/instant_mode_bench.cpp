/*
 * Times automatic pitch generation for a 16-note phrase, from the model event that requests it to
 * the result in the project. Phrase holds the project, the catalogue with its one voice and the
 * worker pool, and makes the processors that use them. An event or a launch gives the processor a
 * job, and awaitApplied runs the message loop until its result is applied. Direct generation and a
 * bare message-loop pass serve as references, and the last benchmark measures destroying a
 * processor in mid-job.
 */
#include "editing/InstantModeProcessor.h"
#include "engine/pitchapi/f0model_factory.h"
#include "model/JoiningThreadPool.h"
#include "model/NoteGroupNotesChanged.h"
#include "model/Project.h"
#include "tools/modelimage/pitch_model_nodes.h"
#include "tools/testing/MessageLoop.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{
constexpr int phraseNotes = 16;
constexpr int64_t quarter = Blicks::perQuarter;

// One installed voice whose pitch network is the model zoo's fourth generation.
struct BenchVoice : PitchVoice
{
    juce::String getName() const override { return "Bench"; }
    juce::String getVersionText() const override { return "1"; }
    void resolveLanguage (juce::String&, juce::String&) const override {}
    bool supportsPhonemeLanguages() const override { return false; }
    std::shared_ptr<AutoPitchGenerator> createAutoPitchGenerator (AutoPitchGenerator::Services services) const override
    {
        // Each generator builds its own network from the image, so creating one includes the
        // loading; the image itself is made once per voice.
        return AutoPitchGenerator::create (qlx::api::create_f0model_from_memory (image.data(), (int32_t) image.size()), services, {});
    }

    std::vector<std::uint8_t> image = modelimage::image (modelimage::pitch::gen4_generator());
};

struct BenchCatalogue : PitchVoiceCatalogue
{
    bool isInstalled (const juce::String& name) const override { return name == "Bench"; }
    // The version is ignored: the name alone decides, and a name other than "Bench" gives null.
    std::shared_ptr<const PitchVoice> findModel (const juce::String& name, const juce::String&) const override
    {
        return isInstalled (name) ? voice : nullptr;
    }
    std::shared_ptr<BenchVoice> voice = std::make_shared<BenchVoice>();
};

// A phrase of 16 touching eighth notes with phonemes, sung by the bench voice.
struct Phrase
{
    Phrase()
    {
        auto& track = *project.getTrack (0);
        // Must match the name the catalogue knows, or findModel returns no voice for this
        // reference.
        track.mainRef.database.name = "Bench";
        for (int i = 0; i < phraseNotes; ++i)
        {
            auto note = std::make_unique<Note>();
            note->onset = i * quarter / 2;
            note->duration = quarter / 2;
            note->lyrics = "la";
            note->phonemes = "l aa";
            note->pitch = 60 + (i % 5);
            track.mainGroup.addNote (std::move (note), -1, false);
        }
    }

    NoteGroup& group() { return project.getTrack (0)->mainGroup; }
    ObjectPath groupPath()
    {
        // The path's first level is dropped before the processor gets it, the same step
        // NoteSummaryForwarder in note_edit_bench.cpp takes for the project's level.
        auto path = group().getPath();
        path.descend (1);
        return path;
    }
    // The processor is handed this phrase's project, worker and catalogue, so it must be destroyed
    // before the phrase. The benchmarks declare the phrase first, which gives that order.
    std::unique_ptr<InstantModeProcessor> makeProcessor() { return std::make_unique<InstantModeProcessor> (project, worker, AutoPitchGenerator::Services { nullptr, &catalogue }, nullptr); }

    Project project;
    BenchCatalogue catalogue;
    JoiningThreadPool worker { 1 };
};

bool awaitApplied (InstantModeProcessor& processor)
{
    // An empty job count is not enough, since a finished job's result may still wait to be
    // applied. The message loop has to run meanwhile, because this thread would otherwise block
    // the delivery. False means the wait ran out.
    return ql::testing::runMessageLoopUntil ([&] { return processor.getNumJobs() == 0 && processor.getNumPendingResults() == 0; }, 60000);
}

// From the event the document posts at the end of an edit until the result is in the document.
void BM_InstantModeTurnaround (benchmark::State& state)
{
    Phrase phrase;
    auto processor = phrase.makeProcessor();
    const auto path = phrase.groupPath();
    NoteGroup::EventNotesChanged edit;
    // Covers the whole phrase: notes 0 to 15 and the time from 0 to 16 eighths, which is 8
    // quarters.
    edit.overlaps = { 0, phraseNotes - 1, 0, phraseNotes * quarter / 2 };
    processor->handleModelEvent (path, edit); // loads the network once
    awaitApplied (*processor);
    for (auto _ : state)
    {
        // The event alone requests the work; no note is edited in the loop, so each iteration asks
        // for the same phrase.
        processor->handleModelEvent (path, edit);
        if (! awaitApplied (*processor))
            state.SkipWithError ("no result");
    }
}
BENCHMARK (BM_InstantModeTurnaround)->Unit (benchmark::kMillisecond);

// The same notes through the generator directly: the reference for the turnaround.
void BM_DirectGenerateForNotes (benchmark::State& state)
{
    Phrase phrase;
    auto generator = phrase.catalogue.voice->createAutoPitchGenerator ({});
    AutoPitchOptions options;
    // Creating and configuring the generator happens once, before the loop, so the time holds
    // neither loading nor any job or message handling.
    generator->configure (ReferenceSnapshot::take (phrase.project.getTrack (0)->mainRef), options);
    juce::Array<const Note*> notes;
    for (int i = 0; i < phraseNotes; ++i)
        notes.add (phrase.group().getNote (i));
    const AutoPitchGenerator::VibratoEnvelope envelope { { 0.0, 1.0f } };
    for (auto _ : state)
        benchmark::DoNotOptimize (generator->generateForNotes (notes, phrase.project.getTimeAxis(), &envelope));
}
BENCHMARK (BM_DirectGenerateForNotes)->Unit (benchmark::kMillisecond);

// One posted message awaited the way the turnaround awaits its result: the message-loop pass
// the turnaround may spend beyond the generation.
void BM_MessageLoopPass (benchmark::State& state)
{
    for (auto _ : state)
    {
        // A plain bool is enough: callAsync delivers on the message thread, which is the thread
        // running the loop here.
        bool delivered = false;
        juce::MessageManager::callAsync ([&delivered] { delivered = true; });
        ql::testing::runMessageLoopUntil ([&delivered] { return delivered; });
    }
}
BENCHMARK (BM_MessageLoopPass)->Unit (benchmark::kMillisecond);

// A project change destroys the processor while its job generates: how long the message
// thread is blocked.
void BM_ProjectChangeWhileAJobRuns (benchmark::State& state)
{
    Phrase phrase;
    {
        // One complete job before the timing, so that first-use costs do not fall into an
        // iteration. The inner scope destroys this processor before the measured ones are made.
        auto warm = phrase.makeProcessor();
        warm->launchForReference (phrase.project.getTrack (0)->mainRef);
        awaitApplied (*warm);
    }
    for (auto _ : state)
    {
        auto processor = phrase.makeProcessor();
        processor->launchForReference (phrase.project.getTrack (0)->mainRef);
        // Waits until the job has visibly begun, so that the reset below meets it at work. The
        // second condition ends the wait if the job finishes before its progress is seen.
        while (processor->getProgress() <= 0.0 && processor->getNumJobs() > 0)
            std::this_thread::yield();
        const auto started = std::chrono::steady_clock::now();
        processor.reset();
        // With manual time only the reset counts; making the processor, launching the job and
        // waiting for its start are left out.
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
    }
}
BENCHMARK (BM_ProjectChangeWhileAJobRuns)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace
