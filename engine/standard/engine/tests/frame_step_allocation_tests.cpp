// Once warmed up, the standard engine's frame steps (emitting a staged frame, rendering a queued
// one) allocate nothing. Steps that plan or produce a phone build new frames and are not counted.

#include "engine/signal/tests/allocation_count.h"
#include "engine/standard/engine/engine_v.h"
#include "engine/standard/engine/tests/singing_database.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qlx {
namespace {

note held(const char* phonemes, std::int32_t pitch, double duration)
{
    note n;
    n.text = phonemes;
    n.pitch = pitch;
    n.duration = duration;
    return n;
}

struct step_counts {
    long frame_steps = 0;
    long allocations = 0;
    bool finished = false;
};

// Renders the score to the end; counts the allocations of the frame steps taken after the
// first warm_up of them.
step_counts count_frame_step_allocations(engine_v& engine, long warm_up)
{
    step_counts counts;
    float block[512];
    for (int step = 0; step < 200000 && !counts.finished; ++step) {
        const std::int32_t phones = engine.phone_counter;
        const std::size_t queued = engine.phone_queue.size() + engine.plan_queue.size() + engine.segment_queue.size();
        long allocated = 0;
        std::int32_t r = 0;
        {
            const signal_test::allocation_counter counter;
            r = engine.synthesize();
            allocated = counter.count();
        }
        for (std::int32_t got; (got = engine.read_samples(block, 512)) > 0;) {
        }
        counts.finished = r == 2;
        const bool frame_step = r == 0 && engine.phone_counter == phones
                             && engine.phone_queue.size() + engine.plan_queue.size() + engine.segment_queue.size() == queued;
        if (!frame_step)
            continue;
        if (++counts.frame_steps > warm_up)
            counts.allocations += allocated;
    }
    return counts;
}

TEST(FrameStepAllocations, StandardEngineFrameStepsAllocateNothingOnceWarm)
{
    if (!signal_test::allocation_counter::available())
        GTEST_SKIP() << "allocations are counted through the sanitizer build's hooks";
    struct Case {
        const char* name;
        bool response_curves;
    };
    // The synthetic voice stores flat frames and has an output model; the response curves expand
    // every emitted frame to the dense form before it is queued.
    for (const Case c : {Case {"flat frames through the output model", false}, Case {"with response curves", true}}) {
        SCOPED_TRACE(c.name);
        auto voice = synthvoice::make_singing_voice();
        if (c.response_curves) {
            voice.config.m_auxiliary_values_1 = {11025.0, 6.0};
            voice.config.m_auxiliary_values_2 = {0.0, -10.0};
        }
        testing::singing_database shared(voice);
        engine_v engine(shared.db);
        ASSERT_TRUE(engine.ready);
        // Pitch that falls and rises between 110 and 440 Hz, so later frames carry more harmonics
        // than the first ones.
        for (const note& n : {held("s aa", 72, 0.6), held("k aa", 48, 1.2), held("aa", 79, 0.8), held("k iy", 45, 1.0)})
            engine.add_note(n);
        engine.add_trailing_rest();
        for (int i = 0; i <= 20; ++i) {
            control_point p;
            p.time = 3.6 * i / 20.0;
            p.params[0] = 110.0 * std::pow(2.0, (i % 5) / 2.0);
            p.params[2] = 1.2;
            p.params[3] = 0.8;
            engine.add_control_point(p);
        }
        // Warm once the curve's lowest pitch (first at 0.9 s, voiced) has been sung: the frames
        // with the most harmonics size the vocoder's scratch buffers.
        const step_counts counts = count_frame_step_allocations(engine, 500);
        ASSERT_TRUE(counts.finished);
        EXPECT_GT(counts.frame_steps, 1000);
        EXPECT_EQ(counts.allocations, 0);
    }
}

} // namespace
} // namespace qlx
