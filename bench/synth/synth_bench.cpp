// Frame pipeline: 10 s of voiced frames of gliding pitch through the frame transforms and the
// renderer, read out sample by sample, beside the same frames rendered alone; the rate counter
// is seconds of audio per second (above 1 is faster than real time). Alignment: 300 × 300
// frames of 40 values under the three windows beside a bare loop over all frame pairs, with the
// allocations each alignment makes. Resampling: 44.1 to 48 kHz in blocks of 4096 samples. Run
// on one core (taskset -c 0).
#include "bench/support/allocation_count.h"
#include "engine/synth/resampler.h"
#include "engine/synth/vocoder.h"
#include "engine/voicedb/types/acoustic_block.h"
#include "engine/voicedb/types/acoustic_distance.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>

namespace {

constexpr int pipeline_frames = 2000; // 10 s at 5 ms
constexpr double pipeline_seconds = 10.0;

double glide(int i)
{
    return 250.0 - 150.0 * std::cos(2.0 * std::numbers::pi * i / 400.0);
}

// Dense frames decoded from flat vectors, as a standard voice's units arrive at the renderer.
std::vector<std::unique_ptr<qlx::vocoder_frame>> pipeline_frames_for(const qlx::vocoder& v)
{
    std::vector<std::unique_ptr<qlx::vocoder_frame>> frames;
    for (int i = 0; i < pipeline_frames; ++i) {
        std::vector<float> values(72, 0.0f);
        values[0] = 1.0f;
        values[1] = static_cast<float>(glide(i));
        values[2] = 1.0f + 0.3f * static_cast<float>(std::sin(i * 0.05));
        values[3] = -2.0f;
        values[4] = -0.8f;
        values[5] = 0.2f;
        for (int k = 0; k < 5; ++k)
            values[67 + static_cast<std::size_t>(k)] = 0.05f + 0.2f * static_cast<float>(k);
        const auto flat = v.make_encoding_frame(values);
        frames.emplace_back(v.convert_frame(flat.get(), qlx::encoding_dense, false));
    }
    return frames;
}

void run_pipeline(benchmark::State& state, bool transform)
{
    qlx::vocoder v {qlx::vocoder::settings {}};
    const auto frames = pipeline_frames_for(v);
    qlx::control_point controls;
    float sample = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < pipeline_frames; ++i) {
            std::unique_ptr<qlx::vocoder_frame> frame(frames[static_cast<std::size_t>(i)]->clone());
            if (transform) {
                controls.params[0] = glide(i) * 1.06;
                controls.params[1] = 0.1;
                controls.params[2] = 1.2;
                v.to_sgm_frame(*frame, controls);
            }
            v.render_frame(*frame);
            while (v.available() > 0 && v.read_sample(sample) == 1)
                benchmark::DoNotOptimize(sample);
        }
    }
    state.counters["audio_s_per_s"] =
        benchmark::Counter(pipeline_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FramePipelineTransformed(benchmark::State& state)
{
    run_pipeline(state, true);
}
BENCHMARK(BM_FramePipelineTransformed)->Unit(benchmark::kMillisecond);

void BM_FramePipelineRenderOnly(benchmark::State& state)
{
    run_pipeline(state, false);
}
BENCHMARK(BM_FramePipelineRenderOnly)->Unit(benchmark::kMillisecond);

constexpr int dtw_frames = 300;
constexpr int dtw_dimension = 40;

qlx::acoustic_block random_block(unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> value(0.0f, 1.0f);
    std::vector<float> values(static_cast<std::size_t>(dtw_frames * dtw_dimension));
    for (float& x : values)
        x = value(random);
    return qlx::acoustic_block(values, dtw_dimension, 0.005);
}

void BM_Alignment(benchmark::State& state)
{
    static const char* const windows[] = {"full", "itakura", "sakoe-chiba"};
    qlx::acoustic_distance metric;
    metric.dimension = dtw_dimension;
    metric.window = windows[state.range(0)];
    metric.window_parameter = 0.2;
    const auto first = random_block(1);
    const auto second = random_block(2);
    double cost = 0.0;
    qlbench::start_counting_allocations();
    for (auto _ : state)
        benchmark::DoNotOptimize(metric.align(first, second, cost));
    const auto allocations = qlbench::stop_counting_allocations();
    state.SetLabel(metric.window);
    state.counters["allocations_per_call"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Alignment)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The same frame distances over every pair, summed: the floor of any full alignment.
void BM_BareDistanceLoop(benchmark::State& state)
{
    qlx::acoustic_distance metric;
    metric.dimension = dtw_dimension;
    const auto first = random_block(1);
    const auto second = random_block(2);
    for (auto _ : state) {
        double sum = 0.0;
        for (int i = 0; i < dtw_frames; ++i)
            for (int j = 0; j < dtw_frames; ++j)
                sum += metric.distance(*first.frame_at(i), *second.frame_at(j));
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_BareDistanceLoop)->Unit(benchmark::kMillisecond);

void BM_Resample44To48(benchmark::State& state)
{
    constexpr int block = 4096;
    qlx::resampler converter(block, 44100.0, 48000.0);
    std::vector<float> input(block);
    for (int i = 0; i < block; ++i)
        input[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * i / 44100.0));
    std::vector<float> output;
    for (auto _ : state) {
        converter.process(input, output);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["audio_s_per_s"] =
        benchmark::Counter(block / 44100.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Resample44To48);

} // namespace

BENCHMARK_MAIN();
