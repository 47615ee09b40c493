// The playback callback: 512 frames of a 16-track project with 2 audio files placed on tracks
// and the metronome, pulled as the sound card does once the producer has blocks queued. Reports
// the p99 callback time and the allocations per callback beside a plain
// FloatVectorOperations::add loop over the same channels. The block period is 11.6 ms.
#include "bench/support/allocation_count.h"
#include "render/scheduling/ProjectAudioSource.h"
#include "render/scheduling/tests/StoredProjectFixture.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
constexpr int numTracks = 16, frames = 512, fileTracks = 2;

juce::File writeFile (int index)
{
    // The name depends on the index alone, so a later run replaces the file instead of leaving
    // more behind.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("playback-bench-" + juce::String (index) + ".wav");
    // Ten seconds, longer than the 7 s at which playback goes back to the start, so the files do
    // not run out first.
    juce::AudioBuffer<float> audio (2, 44100 * 10);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, 0.25f * (float) std::sin (0.05 * i + c));
    // FileOutputStream appends to a file that exists, so an old one has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
    // The writer now owns the stream and deletes it. Its destructor, on leaving this function,
    // completes the WAV file before the caller opens it.
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

struct PlaybackProject
{
    PlaybackProject()
    {
        // Blocks are stored directly, with a level from 0.01 on the first track to 0.16 on the
        // sixteenth, so playback has material without a render.
        for (int t = 0; t < numTracks; ++t)
            for (int b = 0; b < stored.group (t).getOutputBuffer()->getNumBlocks(); ++b)
                stored.storeBlock (t, b, 0.01f * (float) (t + 1), 0.001f);
        for (int t = 0; t < fileTracks; ++t)
        {
            auto& ref = stored.project.getTrack (t)->mainRef;
            ref.isInstrumental = true;
            ref.setAudio (writeFile (t), false);
        }
        // Made last, once the blocks and audio files are in place, because it works from the
        // stored project's manager.
        source = std::make_unique<LRS::ProjectAudioSource> (*stored.manager);
        source->setMetronomeSettings (true, true);
        source->prepareToPlay (frames, 44100.0);
    }

    // The source goes before the project whose manager it was given. The member order below would
    // do the same; the reset keeps it so if the members are moved.
    ~PlaybackProject() { source.reset(); }

    // Untimed: the producer keeps two blocks ahead, as it does in real time.
    void awaitBlocks() const
    {
        // There is no time limit: this relies on the producer reaching two blocks, so playback
        // must turn back before the material ends.
        while (source->getNumQueuedBlocks() < 2)
            std::this_thread::yield();
    }

    ql::testing::StoredProject stored { numTracks, 8.0 };
    std::unique_ptr<LRS::ProjectAudioSource> source;
};

// Sorts micros in place and needs at least one entry; the fixed iteration counts below provide
// 3000.
void reportPercentiles (benchmark::State& state, std::vector<double>& micros, int64_t allocated, int64_t callbacks)
{
    std::sort (micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    // With 3000 times this is index 2970, which leaves 29 slower callbacks above it.
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    // The period is 512 / 44100 s, about 11610 us, so a p99 of 116 us reads as 1 percent.
    state.counters["p99_of_period_pct"] = 100.0 * micros[micros.size() * 99 / 100] / (1.0e6 * frames / 44100.0);
    state.counters["allocs_per_callback"] = (double) allocated / (double) std::max<int64_t> (1, callbacks);
}

void BM_PlaybackCallback (benchmark::State& state)
{
    PlaybackProject project;
    juce::AudioBuffer<float> out (2, frames);
    std::vector<double> micros;
    int64_t allocated = 0;

    for (auto _ : state)
    {
        project.awaitBlocks();
        // Counting covers the callback alone: the wait comes before it, and push_back, which may
        // grow the vector, comes after it stops.
        qlbench::start_counting_allocations();
        const auto start = std::chrono::steady_clock::now();
        project.source->getNextAudioBlock ({ &out, 0, frames });
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        allocated += qlbench::stop_counting_allocations();
        micros.push_back (seconds * 1.0e6);
        // UseManualTime takes the iteration's time from here, in seconds, so the wait for blocks
        // stays out of the figure.
        state.SetIterationTime (seconds);
        benchmark::DoNotOptimize (out.getReadPointer (0));
        // Near the end of the material, go round again.
        if (project.source->getNextReadPosition() > 7 * 44100)
            project.source->setNextReadPosition (0);
    }
    reportPercentiles (state, micros, allocated, (int64_t) state.iterations());
}
// 3000 callbacks of 512 frames are about 34.8 s of audio, so the run goes back to the start
// several times.
BENCHMARK (BM_PlaybackCallback)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (3000);

// The floor: every track's two channels added into a stereo output, nothing else.
void BM_PlainAddLoop (benchmark::State& state)
{
    juce::AudioBuffer<float> tracks (numTracks * 2, frames), out (2, frames);
    for (int c = 0; c < tracks.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (tracks.getWritePointer (c), 0.01f * (float) c, frames);
    std::vector<double> micros;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        // Clearing is timed too; 16 tracks, 2 sides and 2 layers then make 64 additions of 512
        // samples.
        out.clear();
        for (int t = 0; t < numTracks; ++t)
            for (int side = 0; side < 2; ++side)
                for (int layer = 0; layer < 2; ++layer)
                    juce::FloatVectorOperations::add (out.getWritePointer (side), tracks.getReadPointer (t * 2 + layer), frames);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        micros.push_back (seconds * 1.0e6);
        state.SetIterationTime (seconds);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    // Allocations are not counted here; 0 over 1 merely fills the column with zero.
    reportPercentiles (state, micros, 0, 1);
}
BENCHMARK (BM_PlainAddLoop)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (3000);
} // namespace
