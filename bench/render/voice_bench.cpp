// Installed voices on the render path. First the voice runtimes: a cold getRuntime of a synthetic
// AI voice with models of a real voice's widths beside a plain sequential read of its file, and
// a warm getRuntime. Then a 60 s project of one AI-voice and one standard-voice group (120 notes
// each) rendered through the scheduler with one thread, beside the same two scores sung by the
// voice engines themselves in a plain loop (no scheduler, no adapter) and by the adapters in a
// plain loop (no scheduler). Run those on one core (taskset -c N): the AI engine has a worker
// thread. Last, eight groups (four on each voice, or eight on either) on 1 and 8 scheduler
// threads: how rendering scales, which needs the cores.
#include "bench/render/block_storage_counter.h"
#include "bench/render/output_hash.h"
#include "bench/render/process_cpu_counter.h"
#include "bench/render/render_wait.h"
#include "bench/render/sixty_second_score.h"
#include "bench/render/thread_cpu_times.h"
#include "bench/support/calling_thread_cpu.h"
#include "engine/aivoice/engine_mu.h"
#include "engine/container/filestream.h"
#include "engine/standard/engine/engine_v.h"
#include "engine/voicedb/database.h"
#include "engine/voicedb/database_loader.h"
#include "engine/aivoice/mu_voice.h"
#include "engine/voicedb/voice_loader.h"
#include "model/Project.h"
#include "model/Track.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/DatabaseRuntimeManager.h"
#include "render/runtimes/QLR2SynthesisEngineBase.h"
#include "render/runtimes/SilenceSkippingEngineWrapper.h"
#include "render/runtimes/tests/InstalledVoiceTestSupport.h"
#include "render/scheduling/ProjectManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{
namespace score = sixty_second_score;
constexpr int renderTimeoutMs = 600000;

struct Voice
{
    const char* name;
    const char* phonemes;
};
const Voice aiVoice { "Nova", "k aa" };
const Voice standardVoice { "Aria", "s aa" };

// The databases folder of the whole run: the AI voice at a real voice's widths ("Big"), and the
// two voices of the project at the synthetic voices' own sizes.
struct InstalledVoices
{
    InstalledVoices()
    {
        namespace test = installed_voice_test;
        bigVoice = folder.write ("big/v.qlv", test::singingAIVoice (test::identity ("Big", "1"), synthvoice::ai_model_sizes::of_a_real_voice()));
        aiFile = folder.write ("nova/v.qlv", test::singingAIVoice (test::identity (aiVoice.name, "1")));
        standardFile = folder.write ("aria/v.qlv", test::singingStandardVoice (test::identity (standardVoice.name, "1")));
        DatabaseManager::getInstance()->setDatabasesFolder (folder.getFile());
    }
    ~InstalledVoices() { DatabaseManager::getInstance()->setDatabasesFolder ({}); }

    installed_voice_test::TemporaryFolder folder;
    // The weight caches of this run alone: runs at once would otherwise read each other's.
    installed_voice_test::TemporaryFolder weightCaches;
    juce::File bigVoice, aiFile, standardFile;
};

InstalledVoices& installedVoices()
{
    static InstalledVoices voices;
    return voices;
}

//==============================================================================
// Every byte of the file read once, front to back, through one reused buffer; the bytes read.
int64_t readWholeFile (const juce::File& file, std::vector<char>& buffer)
{
    juce::FileInputStream in (file);
    int64_t bytes = 0;
    for (int got; (got = in.read (buffer.data(), (int) buffer.size())) > 0;)
        bytes += got;
    benchmark::DoNotOptimize (buffer.data());
    return bytes;
}

// The reference of a cold load: every byte of the file read once, front to back. Beside the wall
// time, the process's CPU time, as for the loads it anchors: on a busy machine it is the figure
// to compare.
void BM_SequentialFileRead (benchmark::State& state)
{
    const auto file = installedVoices().bigVoice;
    std::vector<char> buffer (1 << 20);
    int64_t bytes = 0;
    const ProcessCpuCounter cpu (state);
    for (auto _ : state)
        bytes = readWholeFile (file, buffer);
    state.counters["file_mb"] = (double) bytes / (1 << 20);
}
BENCHMARK (BM_SequentialFileRead)->Unit (benchmark::kMillisecond)->UseRealTime();

// Arguments: whether the JIT keeps weights as half floats (the studio's default) or as floats,
// and the voice's weight cache: none (every load lays the weights out), written by this load
// (the first load after an install), or read (a studio started again).
enum WeightCacheUse { noCache, cacheWritten, cacheRead };

void BM_ColdGetRuntime (benchmark::State& state)
{
    installedVoices();
    auto& runtimes = LRS::DatabaseRuntimeManager::getInstance();
    const auto defaults = runtimes.getInferenceSettings();
    auto settings = defaults;
    settings.enableF16C = state.range (0) != 0;
    const auto cacheUse = (WeightCacheUse) state.range (1);
    const auto cacheFolder = installedVoices().weightCaches.getFile().getChildFile ("voice-bench-cache");
    if (cacheUse != noCache)
        settings.weightCacheFolder = cacheFolder;
    runtimes.setInferenceSettings (settings);
    if (cacheUse == cacheRead)
        runtimes.getRuntime ("Big", "-1");
    {
        // The process's CPU time of the loads alone: the clearing between them is left out. A
        // user's first load is one event, so the cache the last load wrote in the background is
        // finished before the next is timed: clearing the runtimes waits for it, and the load
        // itself never waits for its writer (caller_cpu_ms, the loading thread's own CPU time,
        // is the process's less the few microseconds the new writer runs before the pause).
        // Loads back to back burden "written" with a cost a user's first load does not meet:
        // each gets back the very memory whose weights the writer, on another core, has just
        // read, and taking those lines back from that core's cache costs about half the load
        // again (pinned to one core the difference is gone). The cache work on the loading
        // thread is about a tenth of a load, so a user's first load costs about "none" and that
        // tenth.
        // Only the cache file goes between the loads, not its folder: the studio keeps the folder
        // once made, and making it again was a twentieth of every "written" load.
        // Before each load, untimed, a plain read of the voice file as BM_SequentialFileRead does
        // it: the multiples of a read (times_a_read, from the calling thread's CPU time, and
        // wall_times_a_read) then compare two figures taken in the same moments, under the same
        // load on the machine and after the same work between iterations. Runs minutes apart
        // drift by more than the difference sought.
        ProcessCpuCounter cpu (state);
        double callerSeconds = 0.0, readSeconds = 0.0, readWallSeconds = 0.0, loadWallSeconds = 0.0;
        std::vector<char> readBuffer (1 << 20);
        for (auto _ : state)
        {
            state.PauseTiming();
            cpu.pause();
            runtimes.clear();
            if (cacheUse == cacheWritten)
                for (const auto& file : cacheFolder.findChildFiles (juce::File::findFiles, false))
                    file.deleteFile();
            const auto readWallStart = std::chrono::steady_clock::now();
            const auto readStart = callingThreadCpuSeconds();
            readWholeFile (installedVoices().bigVoice, readBuffer);
            readSeconds += callingThreadCpuSeconds() - readStart;
            readWallSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - readWallStart).count();
            cpu.resume();
            state.ResumeTiming();
            const auto loadWallStart = std::chrono::steady_clock::now();
            const auto callerStart = callingThreadCpuSeconds();
            const auto runtime = runtimes.getRuntime ("Big", "-1");
            callerSeconds += callingThreadCpuSeconds() - callerStart;
            loadWallSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - loadWallStart).count();
            if (runtime == nullptr || ! runtime->isValid())
                state.SkipWithError ("the voice did not load");
        }
        state.counters["caller_cpu_ms"] = benchmark::Counter (callerSeconds * 1000.0, benchmark::Counter::kAvgIterations);
        state.counters["times_a_read"] = readSeconds > 0.0 ? callerSeconds / readSeconds : 0.0;
        state.counters["wall_times_a_read"] = readWallSeconds > 0.0 ? loadWallSeconds / readWallSeconds : 0.0;
    }
    runtimes.clear();
    runtimes.setInferenceSettings (defaults);
    cacheFolder.deleteRecursively();
}
BENCHMARK (BM_ColdGetRuntime)
    ->ArgNames ({ "f16", "cache" })
    ->ArgsProduct ({ { 1, 0 }, { noCache, cacheWritten, cacheRead } })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

void BM_WarmGetRuntime (benchmark::State& state)
{
    installedVoices();
    auto& runtimes = LRS::DatabaseRuntimeManager::getInstance();
    if (runtimes.getRuntime ("Big", "-1") == nullptr)
        state.SkipWithError ("the voice did not load");
    for (auto _ : state)
        benchmark::DoNotOptimize (runtimes.getRuntime ("Big", "-1"));
    runtimes.clear();
}
BENCHMARK (BM_WarmGetRuntime)->Unit (benchmark::kMicrosecond)->UseRealTime();

//==============================================================================
// Which voices sing the tracks of a project.
enum VoiceMix
{
    aiAndStandard, // even tracks the AI voice, odd ones the standard voice
    aiOnly,
    standardOnly
};

// The project: every track sings the same 120 notes.
struct VoiceProject
{
    explicit VoiceProject (int tracks = 2, VoiceMix mix = aiAndStandard) : trackCount (tracks)
    {
        installedVoices();
        project = std::make_unique<Project>();
        for (int track = 1; track < tracks; ++track)
            project->appendTrack (std::make_unique<Track> (project.get()));
        for (int track = 0; track < tracks; ++track)
        {
            const auto sungByAi = mix == aiOnly || (mix == aiAndStandard && track % 2 == 0);
            const auto& voice = sungByAi ? aiVoice : standardVoice;
            auto& reference = project->getTrack (track)->mainRef;
            reference.database.name = voice.name;
            score::addNotes (project->getTrack (track)->mainGroup);
            LyricsProcessor::NoteResult converted;
            converted.phonemes = voice.phonemes;
            converted.pending = false;
            auto& results = *lyrics.tracks.emplace_back (std::make_unique<LyricsProcessor::TrackResult>());
            results.groups.push_back (std::make_unique<LyricsProcessor::GroupResult>());
            results.groups[0]->notes.resize (score::noteCount, converted);
        }
    }

    const int trackCount;
    std::unique_ptr<Project> project;
    LyricsProcessor::ResultTable lyrics;
};

bool fullyRendered (LRS::ProjectManager& manager, int tracks = 2)
{
    for (int track = 0; track < tracks; ++track)
    {
        const auto flags = manager.getGroupManager (track, 0)->getRenderedChunks();
        if (! std::all_of (flags.begin(), flags.end(), [] (bool f) { return f; }))
            return false;
    }
    return manager.countActiveJobs() == 0;
}

// A checksum of every group's rendered audio and pitch (FNV-1a over their bits, folded to 32 bits
// so that a benchmark counter holds it exactly): a change meant to make rendering faster must
// leave it as it was, at any thread count.
double renderedChecksum (LRS::ProjectManager& manager, int tracks)
{
    uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash] (const void* data, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i)
            hash = (hash ^ static_cast<const unsigned char*> (data)[i]) * 1099511628211ull;
    };
    for (int track = 0; track < tracks; ++track)
    {
        auto& buffer = *manager.getGroupManager (track, 0)->getOutputBuffer();
        for (int b = 0; b < buffer.getNumBlocks(); ++b)
        {
            const auto block = buffer.readBlock (b);
            for (int channel = 0; channel < block->audio.getNumChannels(); ++channel)
                add (block->audio.getReadPointer (channel), sizeof (float) * (size_t) block->audio.getNumSamples());
            for (const auto& point : block->pitchPoints)
            {
                add (&point.time, sizeof point.time);
                add (&point.value, sizeof point.value);
            }
        }
    }
    return (double) (uint32_t) (hash ^ (hash >> 32));
}

// Loaded voices are kept across iterations, as the studio keeps them: the loop measures singing.
// A render before the timed ones warms the kept block storage, as in the references below.
void BM_SchedulerVoiceProject (benchmark::State& state)
{
    VoiceProject voices;
    for (const auto* name : { aiVoice.name, standardVoice.name })
        if (LRS::DatabaseRuntimeManager::getInstance().getRuntime (name, "-1") == nullptr)
            state.SkipWithError ("a voice did not load");
    render_bench::OutputHash hash;
    const auto render = [&] (LRS::Scheduler& scheduler, render_bench::OutputHash* output = nullptr) {
        LRS::ProjectManager manager (&scheduler, *voices.project, score::format);
        manager.setLyricsResults (&voices.lyrics);
        const auto done = render_bench::runMessageLoopUntilDone ([&] { return fullyRendered (manager, voices.trackCount); }, renderTimeoutMs);
        manager.setLyricsResults (nullptr);
        for (int track = 0; output != nullptr && track < voices.trackCount; ++track)
            output->add (*manager.getGroupManager (track, 0)->getOutputBuffer());
        return done;
    };
    {
        LRS::Scheduler warmUp (1);
        render (warmUp, &hash);
    }
    state.counters["output_hash"] = hash.value();
    const ProcessCpuCounter cpu (state);
    for (auto _ : state)
    {
        state.PauseTiming();
        LRS::Scheduler scheduler (1);
        state.ResumeTiming();
        if (! render (scheduler))
            state.SkipWithError ("render did not finish");
    }
}
BENCHMARK (BM_SchedulerVoiceProject)->Unit (benchmark::kMillisecond)->UseRealTime();

// Eight groups (four on each voice, or all on one) on 1 and 8 scheduler threads: how rendering
// scales. Eight threads gain over one by the process CPU time at one thread over the busiest
// pool thread's at eight, where a loaded machine hides the wall-time gain. An AI voice's engine
// runs its vocoder on a worker thread of its own beside the pool thread, at one pool thread too:
// with that voice, one pool thread already keeps about two cores busy, and the wall time at
// eight is bounded by the process CPU time at eight over the eight cores. A render before the
// timed ones warms the kept block storage, so that neither thread count pays the first touch of
// the output's pages for the other. The idlest scheduler thread's CPU time beside the busiest
// shows the spread of the work. The checksum of the rendered output shows that the work is the
// same; it is taken, and the project's renderer and scheduler are let go, outside the timed
// region and the CPU count: hashing eight minutes of audio on one thread took a fifth of a
// second, which at eight threads was a sixth of the wall time measured.
void BM_EightVoiceGroups (benchmark::State& state)
{
    constexpr int groups = 8;
    const auto threads = (int) state.range (0);
    VoiceProject voices (groups, (VoiceMix) state.range (1));
    for (const auto* name : { aiVoice.name, standardVoice.name })
        if (LRS::DatabaseRuntimeManager::getInstance().getRuntime (name, "-1") == nullptr)
            state.SkipWithError ("a voice did not load");
    double checksum = 0.0;
    const auto startRender = [&] (LRS::Scheduler& scheduler) {
        auto manager = std::make_unique<LRS::ProjectManager> (&scheduler, *voices.project, score::format);
        manager->setLyricsResults (&voices.lyrics);
        return manager;
    };
    const auto finishRender = [&] (std::unique_ptr<LRS::ProjectManager> manager, bool done) {
        manager->setLyricsResults (nullptr);
        if (done)
            checksum = renderedChecksum (*manager, groups);
    };
    const auto renderUntilDone = [&] (LRS::ProjectManager& manager) {
        return render_bench::runMessageLoopUntilDone ([&] { return fullyRendered (manager, groups); }, renderTimeoutMs);
    };
    {
        LRS::Scheduler warmUp (threads);
        auto manager = startRender (warmUp);
        const auto done = renderUntilDone (*manager);
        finishRender (std::move (manager), done);
    }
    ProcessCpuCounter cpu (state);
    const BlockStorageCounter blockStorage (state);
    NewThreadsCpu poolThreads;
    for (auto _ : state)
    {
        state.PauseTiming();
        cpu.pause();
        poolThreads.start();
        auto scheduler = std::make_unique<LRS::Scheduler> (threads);
        cpu.resume();
        state.ResumeTiming();

        auto manager = startRender (*scheduler);
        const auto done = renderUntilDone (*manager);

        state.PauseTiming();
        cpu.pause();
        poolThreads.stop (threads);
        if (! done)
            state.SkipWithError ("render did not finish");
        finishRender (std::move (manager), done);
        scheduler.reset();
        cpu.resume();
        state.ResumeTiming();
    }
    state.counters["busiest_pool_thread_cpu_ms"] = benchmark::Counter (poolThreads.busiestMs, benchmark::Counter::kAvgIterations);
    state.counters["idlest_pool_thread_cpu_ms"] = benchmark::Counter (poolThreads.idlestMs, benchmark::Counter::kAvgIterations);
    state.counters["output_checksum"] = checksum;
}
// Three timed renders after the warm-up: one alone swung with the machine's load.
BENCHMARK (BM_EightVoiceGroups)
    ->Iterations (3)
    ->ArgNames ({ "threads", "voices" })
    ->ArgsProduct ({ { 1, 8 }, { aiAndStandard, aiOnly, standardOnly } })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

//==============================================================================
// The references. First the adapters of the installed voices, wrapped as a render job wraps them.
void BM_AdaptersPlainLoop (benchmark::State& state)
{
    installedVoices();
    const auto singBoth = [] {
        for (const auto& voice : { aiVoice, standardVoice })
        {
            const auto runtime = LRS::DatabaseRuntimeManager::getInstance().getRuntime (voice.name, "-1");
            LRS::SilenceSkippingEngineWrapper engine (runtime->createEngine (LRS::EngineOptions {}));
            score::singInPlainLoop (engine, voice.phonemes);
        }
    };
    singBoth(); // warms the voices and the memory, as the scheduler's warm-up render does
    const ProcessCpuCounter cpu (state);
    for (auto _ : state)
        singBoth();
}
BENCHMARK (BM_AdaptersPlainLoop)->Unit (benchmark::kMillisecond)->UseRealTime();

// The voice engines themselves, their voices loaded once from the files as the runtimes load them.
void singOnEngine (qlx::synth_engine& engine, const Voice& voice)
{
    // The half second of rest every engine puts before its score, as the adapters count it.
    constexpr double engineLead = 0.5;
    engine.add_leading_rest();
    engine.set_sample_rate (score::sampleRate);
    engine.set_output_time (engineLead + score::leadingRestSeconds);
    const auto addRest = [&] (double seconds, int pitch) {
        qlx::note rest;
        rest.duration = seconds;
        rest.kind = qlx::silence;
        rest.pitch = pitch;
        engine.add_note (rest);
    };
    addRest (score::leadingRestSeconds, 60);

    std::vector<float> voiced (QLR2SynthesisEngineBase::scratchSize), aspiration (QLR2SynthesisEngineBase::scratchSize);
    int fed = 0;
    double nextPoint = 0.0;
    for (bool ended = false;;)
    {
        if (! ended && engine.note_window_full() == 0)
        {
            qlx::note sung;
            sung.duration = score::noteSeconds;
            sung.text = voice.phonemes;
            sung.kind = qlx::phoneme_text;
            sung.pitch = score::pitchOf (fed);
            engine.add_note (sung);
            addRest (score::stepSeconds - score::noteSeconds, sung.pitch);
            for (++fed; nextPoint < fed * score::stepSeconds; nextPoint += score::pointSeconds)
                engine.add_control_point (QLR2SynthesisEngineBase::toControlPoint (engineLead + score::leadingRestSeconds + nextPoint, score::pointAt (nextPoint)));
            if (fed == score::noteCount)
            {
                addRest (1.0, sung.pitch);
                engine.add_trailing_rest();
                ended = true;
            }
            continue;
        }
        const auto result = engine.synthesize();
        while (engine.read_sample_pairs (voiced.data(), aspiration.data(), (int32_t) voiced.size()) > 0)
        {
        }
        benchmark::DoNotOptimize (engine.take_segments());
        if (result == 2 && ended)
            break;
    }
    benchmark::DoNotOptimize (voiced.data());
}

void BM_EnginesPlainLoop (benchmark::State& state)
{
    auto& files = installedVoices();
    synthvoice::register_singing_language();
    qlx::voice_loader_nofs aiLoader (std::make_unique<nofs::filestream> (files.aiFile.getFullPathName().toStdString(), false));
    const auto settings = LRS::DatabaseRuntimeManager::getInstance().getInferenceSettings();
    const auto ai = std::make_shared<qlx::mu_voice> (
        aiLoader, qlx::mu_voice::backend_options { settings.enableF16C, settings.enableQuantization, settings.pipelineParallelism, {}, {} });
    qlx::database_loader_nofs standardLoader (std::make_unique<nofs::filestream> (files.standardFile.getFullPathName().toStdString(), false), 1);
    const auto standard = std::make_shared<qlx::database> (standardLoader, false, true);

    qlx::engine_mu::options options;
    options.threaded = true; // as the AI adapter makes its engine
    options.render_mode = 1;
    const auto singBoth = [&] {
        qlx::engine_mu aiEngine (ai, options);
        singOnEngine (aiEngine, aiVoice);
        qlx::engine_v standardEngine (standard);
        singOnEngine (standardEngine, standardVoice);
    };
    singBoth(); // warms the memory, as the scheduler's warm-up render does
    const ProcessCpuCounter cpu (state);
    for (auto _ : state)
        singBoth();
}
BENCHMARK (BM_EnginesPlainLoop)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
