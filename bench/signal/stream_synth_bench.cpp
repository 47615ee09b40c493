// Real-time factor of the streaming synthesizer: 10 s of source-layer frames rendered pulse by
// pulse (up to 120 harmonics, f0 gliding between 100 and 400 Hz) on one core.
#include "engine/signal/frame.h"
#include "engine/signal/layers.h"
#include "engine/signal/options.h"
#include "engine/signal/stream_synth.h"
#include "engine/signal/tests/engine_config.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
constexpr float k_rate = 44100.0f;
constexpr float k_hop = 0.005f;
constexpr int k_frames = 2000; // 10 s

// Frames as the engine feeds them: source layer, pulse mode, phases advanced by the voice phase.
std::vector<sgm_member_table*> make_frames(const sgm_member_table* config)
{
    // The frames are built once, before timing, and belong to the caller, which deletes each one.
    // The coder is needed only while they are made.
    sgm_vector_coder* coder = sgm_create_vector_coder(config, 64, 5);
    std::vector<sgm_member_table*> frames;
    double voice_phase = 0.0;
    for (int i = 0; i < k_frames; ++i) {
        // One glide lasts 400 frames (2 s): 100 Hz at frame 0, 400 Hz at frame 200 and back, five
        // times in all.
        const float f0 = static_cast<float>(250.0 - 150.0 * std::cos(2.0 * M_PI * i / 400.0));
        std::vector<float> v(72, 0.0f);
        v[0] = 1;
        v[1] = f0;
        v[2] = 1.0f + 0.3f * static_cast<float>(std::sin(i * 0.05));
        v[3] = -2.0f;
        v[4] = -0.8f;
        v[5] = 0.2f;
        // Fills the last five of the 72 values with 0.05, 0.25, 0.45, 0.65 and 0.85.
        for (int k = 0; k < 5; ++k)
            v[67 + k] = 0.05f + 0.2f * k;
        sgm_member_table* frame = sgm_frame_from_vector_source(coder, v.data());
        const float* phases = sgm_member_float_array(frame, SGM_FRM_SOURCE_PHASE);
        // Caps the phases at 120 and keeps a shorter array whole. They are copied out before the
        // new array is attached under the same member.
        const int count = std::min(sgm_float_array_length(phases), 120);
        float* source = sgm_create_float_array(count);
        std::copy(phases, phases + count, source);
        sgm_member_table_attach_as(frame, SGM_FRM_SOURCE_PHASE, source, sgm_float_array_kind);
        sgm_member_table_attach_as(frame, SGM_FRM_PULSE_MODE, sgm_create_int(1), sgm_int_kind);
        sgm_frame_advance_phase(frame, static_cast<float>(voice_phase));
        // The phase moves on after the frame has used it, so each frame starts where the earlier
        // ones ended: frame 0 gets 0 and, at 100 Hz for 5 ms, frame 1 gets pi. The wrap keeps the
        // sum small enough not to lose precision as a float.
        voice_phase = std::fmod(voice_phase + 2.0 * M_PI * f0 * k_hop, 2.0 * M_PI);
        frames.push_back(frame);
    }
    sgm_delete_vector_coder(coder);
    return frames;
}

void stream_synth_realtime(benchmark::State& state)
{
    sgm_member_table* config = signal_test::engine_config(k_hop);
    sgm_synth_options* options = sgm_create_synth_options(k_rate);
    options->pulse_synthesis = 1;
    const auto frames = make_frames(config);
    double rendered_seconds = 0.0;
    for (auto _ : state) {
        // Creating the synthesizer and copying the frames stay outside the measured time. Each
        // iteration works on its own copies, so the prepared frames serve every iteration
        // unchanged.
        state.PauseTiming();
        sgm_stream_synth* synth = sgm_create_stream_synth(options, config, 32768);
        sgm_stream_synth_set_threaded(synth, 0);
        sgm_stream_synth_set_latency(synth, 2048);
        std::vector<sgm_member_table*> work;
        for (const auto* f : frames)
            work.push_back(sgm_copy_member_table(f));
        state.ResumeTiming();
        float sum = 0.0f, x;
        for (sgm_member_table* f : work) {
            sgm_stream_synth_process(synth, f);
            // Drains what is ready before the next frame goes in, one sample per call, so the cost
            // of reading is part of the result. The sum keeps the samples in use.
            while (sgm_stream_synth_read(synth, &x))
                sum += x;
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        for (auto* f : work)
            sgm_delete_member_table(f);
        sgm_delete_stream_synth(synth);
        rendered_seconds += k_frames * k_hop;
        state.ResumeTiming();
    }
    // Each iteration adds 2000 * 0.005 = 10 s of audio; the rate divides the total by the measured
    // wall time, so 10 s rendered in 0.5 s reads as 20.
    state.counters["realtime_factor"] =
        benchmark::Counter(rendered_seconds, benchmark::Counter::kIsRate); // audio seconds per second
    for (auto* f : frames)
        sgm_delete_member_table(f);
    sgm_delete_synth_options(options);
    sgm_delete_member_table(config);
}
} // namespace

BENCHMARK(stream_synth_realtime)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
