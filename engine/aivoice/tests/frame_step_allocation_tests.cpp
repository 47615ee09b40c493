// Once warmed up, the AI engine's frame steps (a frame through the vocoder, its samples through
// the post-processor and the resamplers) allocate nothing. The score ends in a long note whose
// frames are all made early, so the steps in its middle are frame steps only.

#include "engine/aivoice/tests/engine_test_support.h"
#include "engine/signal/tests/allocation_count.h"

namespace aivoice_test {
namespace {

using synthvoice::ai_vocoder_kind;

struct step_counts {
    long counted_steps = 0;
    long allocations = 0;
    bool finished = false;
};

// Renders the score to the end and counts the allocations of the steps taken while the output
// lies between the two times.
step_counts count_allocations_between(qlx::engine_mu& engine, double from, double to, double rate)
{
    step_counts counts;
    std::vector<float> a(4096);
    std::vector<float> b(4096);
    std::size_t read = 0;
    for (int step = 0; step < 2000000 && !counts.finished; ++step) {
        const double now = static_cast<double>(read) / rate;
        long allocated = 0;
        {
            const signal_test::allocation_counter counter;
            counts.finished = engine.synthesize() == 2;
            allocated = counter.count();
        }
        for (int n; (n = engine.read_sample_pairs(a.data(), b.data(), 4096)) > 0;)
            read += static_cast<std::size_t>(n);
        engine.take_segments();
        if (now >= from && now < to) {
            ++counts.counted_steps;
            counts.allocations += allocated;
        }
    }
    return counts;
}

TEST(FrameStepAllocations, AIEngineFrameStepsAllocateNothingOnceWarm)
{
    if (!signal_test::allocation_counter::available())
        GTEST_SKIP() << "allocations are counted through the sanitizer build's hooks";
    struct vocoder_case {
        const char* name;
        ai_vocoder_kind kind;
    };
    const vocoder_case cases[] = {
        // With the harmonic-plus-noise post-processor and both resamplers.
        {"autoregressive vocoder", ai_vocoder_kind::autoregressive},
        // Frames in blocks through the harmonic and noise filters, their spectra shaped per frame.
        {"filter-based vocoder", ai_vocoder_kind::filter_based},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const loaded_voice v(synthvoice::make_singing_ai_voice(c.kind));
        qlx::engine_mu engine(v.voice, 1u, false);
        // 0.5 s of leading rest, two short notes, then 4 s of one vowel under a rising pitch curve.
        add_score(engine, {phonemes("k aa", 0.3), phonemes("s iy", 0.25, 62), phonemes("aa", 4.0, 52)});
        const step_counts counts = count_allocations_between(engine, 1.6, 3.2, 44100.0);
        ASSERT_TRUE(counts.finished);
        EXPECT_GT(counts.counted_steps, 100);
        EXPECT_EQ(counts.allocations, 0) << "over " << counts.counted_steps << " steps";
    }
}

} // namespace
} // namespace aivoice_test
