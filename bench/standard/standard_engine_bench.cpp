// A 32-note score on the synthetic singing voice, one core: rendering it whole (against its
// length in real time) and to its first sample; its unit planning, and the lattice costs beside
// the raw alignments of the same unit pairs that the lattice joins.

#include "engine/container/memstream.h"
#include "engine/standard/engine/engine_v.h"
#include "engine/standard/engine/unit_planner.h"
#include "engine/voicedb/database_loader.h"
#include "tools/synthvoice/singing_voice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The voice, its planner and a score, built once for all benchmarks here. The constructor's order
// matters: the language is registered before the voice is written, the loader exists before the
// database and planner that read from it, and distance is filled before its address goes to the
// planner. Members are destroyed in reverse, so bytes outlives the loader whose stream was opened
// on it.
struct planning_voice {
    planning_voice()
    {
        synthvoice::register_singing_language();
        bytes = synthvoice::write_standard_voice(synthvoice::make_singing_voice());
        loader = std::make_unique<qlx::database_loader_nofs>(std::make_unique<nofs::memstream>(bytes.data(), bytes.size(), 65536), 1);
        db = std::make_shared<qlx::database>(*loader, false, true);
        distance = loader->config.m_acoustic;
        planner = qlx::load_unit_planner(*loader, db->environment, &distance);
        static const char* const syllables[][2] = {{"k", "aa"}, {"s", "aa"}, {"n", "aa"}, {"k", "iy"}, {"s", "iy"}, {"y", "aa"}};
        score.push_back(segment({"sil"}, 0));
        // Cycles through six syllables while the pitch steps by 5 within 55 to 78: 55, 60, 65, 70,
        // 75, then 56. As 5 and 24 share no factor, no pitch repeats before note 24. With the
        // silence at both ends the score has 34 segments.
        for (int i = 0; i < 32; ++i)
            score.push_back(segment({syllables[i % 6][0], syllables[i % 6][1]}, 55 + (i * 5) % 24));
        score.push_back(segment({"sil"}, 0));
    }

    static qlx::note_segment segment(std::vector<std::string> phonemes, std::int32_t pitch)
    {
        qlx::note_segment s;
        s.source.pitch = pitch;
        s.source.duration = 0.4;
        s.phonemes = std::move(phonemes);
        return s;
    }

    std::string bytes;
    std::unique_ptr<qlx::database_loader_nofs> loader;
    std::shared_ptr<qlx::database> db;
    qlx::acoustic_distance distance;
    std::unique_ptr<qlx::unit_planner> planner;
    std::vector<qlx::note_segment> score;
};

planning_voice& voice()
{
    // Built on the first call and shared from then on, so no benchmark times the loading as long
    // as it calls this before its loop. The static also keeps the address of distance fixed for
    // the planner.
    static planning_voice v;
    return v;
}

void BM_PlanScore(benchmark::State& state)
{
    auto& v = voice();
    for (auto _ : state) {
        // A new deque each time, so every iteration plans into an empty one.
        std::deque<qlx::unit_plan_entry> plan;
        v.planner->plan_units(*v.db, v.score, 0, 0, plan, nullptr);
        benchmark::DoNotOptimize(plan.size());
    }
}
BENCHMARK(BM_PlanScore)->Unit(benchmark::kMillisecond);

std::vector<qlx::unit_lattice_node> candidate_nodes()
{
    auto& v = voice();
    return v.planner->find_candidates(*v.db, v.planner->make_targets(*v.db, v.score));
}

void BM_LatticeCosts(benchmark::State& state)
{
    auto& v = voice();
    const auto nodes = candidate_nodes();
    for (auto _ : state) {
        // The two steps below modify the lattice, so each iteration starts from an untouched copy
        // of the candidates; the time of that copy is included in the result.
        auto lattice = nodes;
        qlx::unit_planner::prepare_lattice(lattice);
        v.planner->compute_lattice_costs(lattice);
        benchmark::DoNotOptimize(lattice.back().costs.data());
    }
}
BENCHMARK(BM_LatticeCosts)->Unit(benchmark::kMillisecond);

// The pairs the lattice aligns: a candidate and the recorded successor of a candidate before it,
// when both name the same phoneme, or the successor names the target's and the target is no
// consonant before a vowel; never for silent targets or a unit that follows itself.
void BM_RawAlignments(benchmark::State& state)
{
    auto& v = voice();
    const auto nodes = candidate_nodes();
    const auto& dict = v.planner->dictionary;
    std::vector<std::pair<qlx::unit_ref, qlx::unit_ref>> pairs;
    // Starts at 1 because each pair needs a candidate from the node before. The pairs are gathered
    // ahead of the timed loop, which then holds only span lookups and alignments.
    for (std::size_t k = 1; k < nodes.size(); ++k) {
        const auto& target = nodes[k].target;
        const std::string wanted = target.context_at(0);
        if (dict.get_category(wanted) == qlx::category_silence)
            continue;
        const bool leads_into_vowel = dict.is_vowel(target.context_at(1)) && !dict.is_vowel(wanted);
        for (const auto& unit : nodes[k].candidates)
            for (const auto& before : nodes[k - 1].candidates) {
                const auto after = before.next();
                // With target "k" before "aa", a successor naming "k" is paired only with a unit
                // that is also "k"; with target "aa" before "s", a successor naming "aa" is paired
                // with any candidate.
                const bool joins = after.phoneme() == unit.phoneme() || (after.phoneme() == wanted && !leads_into_vowel);
                if (joins && !(after == unit))
                    pairs.emplace_back(unit, after);
            }
    }
    for (auto _ : state) {
        double total = 0.0;
        for (const auto& [unit, after] : pairs) {
            const auto a = qlx::unit_acoustic_span(unit);
            const auto b = qlx::unit_acoustic_span(after);
            double d = 0.0;
            v.distance.align(*a, *b, d);
            // Scales the cost by the shorter span, so long units do not dominate: a distance of 6
            // over spans of 30 and 20 frames adds 0.3.
            total += d / std::min(a->stored_count(), b->stored_count());
        }
        benchmark::DoNotOptimize(total);
    }
    // The number of pairs in one iteration; dividing the iteration's time by it gives the cost of
    // one alignment.
    state.counters["alignments"] = static_cast<double>(pairs.size());
}
BENCHMARK(BM_RawAlignments)->Unit(benchmark::kMillisecond);

void queue_score(qlx::engine_v& engine)
{
    // The same syllables, pitches and durations as the planning score, here as text for the
    // engine: 32 notes of 0.4 s, 12.8 s in all, before the trailing rest.
    static const char* const syllables[] = {"k aa", "s aa", "n aa", "k iy", "s iy", "y aa"};
    for (int i = 0; i < 32; ++i) {
        qlx::note n;
        n.text = syllables[i % 6];
        n.pitch = 55 + (i * 5) % 24;
        n.duration = 0.4;
        engine.add_note(n);
    }
    engine.add_trailing_rest();
}

void BM_RenderScore(benchmark::State& state)
{
    auto& v = voice();
    float block[4096];
    std::size_t samples = 0;
    for (auto _ : state) {
        qlx::engine_v engine(v.db);
        queue_score(engine);
        // Reset each time, so after the loop it holds the length of one rendering, which the
        // counter multiplies by the iterations: 564480 samples are 12.8 s, and ten iterations
        // count as 128 s.
        samples = 0;
        // Each synthesis step is followed by reading until nothing is left; a return of 2 ends the
        // rendering.
        while (engine.synthesize() != 2)
            for (std::int32_t got; (got = engine.read_samples(block, 4096)) > 0;)
                samples += static_cast<std::size_t>(got);
        benchmark::DoNotOptimize(samples);
    }
    // Seconds of voice per second of rendering.
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(samples) / 44100.0 * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderScore)->Unit(benchmark::kMillisecond);

void BM_FirstSample(benchmark::State& state)
{
    auto& v = voice();
    float sample = 0.0f;
    for (auto _ : state) {
        qlx::engine_v engine(v.db);
        queue_score(engine);
        // Reading comes first, and synthesis runs only while no sample is ready, so the loop does
        // no work beyond the step that yields the first one. Creating the engine and queueing the
        // score are timed too.
        while (engine.read_samples(&sample, 1) == 0 && engine.synthesize() != 2) {
        }
        benchmark::DoNotOptimize(sample);
    }
}
BENCHMARK(BM_FirstSample)->Unit(benchmark::kMillisecond);

} // namespace
