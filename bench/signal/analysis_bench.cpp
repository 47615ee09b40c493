// Real-time factor of the signal-model analysis on one core: 2 s of a synthetic voice at
// 44.1 kHz (f0 gliding between 120 and 280 Hz, 40 harmonics, breath noise), analysed with the
// default options (per-frame measurement) and with the iterative harmonic estimator.
#include "engine/signal/signal_analysis.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {
constexpr float k_rate = 44100.0f;
constexpr float k_hop = 0.005f;
constexpr int k_frames = 400; // 2 s

struct voice {
    std::vector<float> x;
    std::vector<float> f0;
};

voice make_voice()
{
    voice v;
    const int n = static_cast<int>(k_frames * k_hop * k_rate);
    v.x.assign(static_cast<size_t>(n), 0.0f);
    std::mt19937 rng(1);
    std::normal_distribution<float> breath(0.0f, 0.003f);
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double f0 = 200.0 - 80.0 * std::cos(2.0 * M_PI * i / n);
        phase += 2.0 * M_PI * f0 / k_rate;
        float s = breath(rng);
        for (int k = 1; k <= 40 && k * f0 < 0.5 * k_rate; ++k)
            s += static_cast<float>(0.3 / k * std::cos(k * phase));
        v.x[i] = s;
    }
    for (int l = 0; l < k_frames; ++l)
        v.f0.push_back(static_cast<float>(200.0 - 80.0 * std::cos(2.0 * M_PI * l / k_frames)));
    return v;
}

void analysis_realtime(benchmark::State& state)
{
    omp_set_num_threads(1);
    const voice v = make_voice();
    sgm_analysis_options* options = sgm_create_analysis_options();
    options->harmonic_method = static_cast<int>(state.range(0));
    double analysed_seconds = 0.0;
    for (auto _ : state) {
        std::vector<float> f0 = v.f0;
        sgm_random_source source = sgm_seeded_random_source(7);
        sgm_frame_sequence* seq = sgm_analyze(options, v.x.data(), static_cast<int>(v.x.size()), f0.data(), nullptr,
                                              k_frames, k_rate, nullptr, nullptr, &source);
        benchmark::DoNotOptimize(seq);
        state.PauseTiming();
        sgm_delete_frame_sequence(seq);
        analysed_seconds += k_frames * k_hop;
        state.ResumeTiming();
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(analysed_seconds, benchmark::Counter::kIsRate); // audio seconds per second
    sgm_delete_analysis_options(options);
}
} // namespace

// 1: per-frame measurement (the default); 2: the iterative harmonic estimator.
BENCHMARK(analysis_realtime)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
