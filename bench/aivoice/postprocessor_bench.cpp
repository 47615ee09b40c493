// The post-processor turning 10 s of a voiced vocoder signal (22,050 Hz, 5 ms frames) into its two
// streams, beside the same number of bare FFTW complex transforms of its FFT size (one forward
// and one inverse per frame, FFTW_MEASURE): "x_realtime" is seconds of signal per second.
#include "engine/aivoice/spectral_postprocessor.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <vector>

namespace {

// 5 ms at 22,050 Hz is 110.25 samples, cut to a whole 110, so 2000 frames span 220,000 samples,
// about 9.98 s, which both counters take as 10.
constexpr int hop = 110;
constexpr double rate = 22050.0;
constexpr int frames = 2000; // 10 s at 5 ms

std::vector<float> voiced_signal()
{
    std::vector<float> v(static_cast<std::size_t>(frames * hop));
    double phase = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double f0 = 220.0 + 30.0 * std::sin(i / rate * 2.0);
        // The phase is summed sample by sample, so the wave stays continuous while f0 sweeps
        // between 190 and 250 Hz.
        phase += 2.0 * M_PI * f0 / rate;
        double s = 0.0;
        // The twelfth harmonic peaks at 12 * 250 = 3000 Hz, well under the 11,025 Hz Nyquist
        // limit, so nothing aliases.
        for (int k = 1; k <= 12; ++k)
            s += std::sin(k * phase) / k;
        v[i] = static_cast<float>(0.2 * s);
    }
    return v;
}

void postprocessor_10s(benchmark::State& state)
{
    const auto signal = voiced_signal();
    qlx::encoding_frame frame;
    frame.first_size = 64;
    frame.values.assign(3 + 64 + 5, -3.0f);
    frame.values[0] = 1.0f;
    frame.values[2] = 1.0f;
    qlx::control_point point;
    std::vector<float> hop_samples(hop);
    std::vector<float> a;
    std::vector<float> b;
    for (auto _ : state) {
        // Built inside the timed loop, so every iteration starts from fresh state and pays for
        // construction too.
        qlx::spectral_postprocessor p({}, hop, rate);
        for (int f = 0; f < frames; ++f) {
            std::copy_n(signal.begin() + f * hop, hop, hop_samples.begin());
            // f * hop is the index of the hop's first sample, so this repeats the f0 formula of
            // voiced_signal; change both together or the frame's pitch no longer matches the
            // signal.
            frame.values[1] = static_cast<float>(220.0 + 30.0 * std::sin(f * hop / rate * 2.0));
            point.params[0] = frame.values[1] * 1.1;
            p.push_samples(hop_samples);
            p.push_frame(frame, point);
            if (p.has_output())
                p.take_output(a, b);
        }
        p.finish(a, b);
        benchmark::DoNotOptimize(a.data());
    }
    // kIsRate divides the total by the measured time: iterations of 50 ms each would give 10 /
    // 0.05 = 200.
    state.counters["x_realtime"] =
        benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void fftw_same_transforms(benchmark::State& state)
{
    // A temporary post-processor supplies the size, so the reference follows any change of it.
    const int n = qlx::spectral_postprocessor({}, hop, rate).fft_size();
    auto* data = fftwf_alloc_complex(static_cast<std::size_t>(n));
    fftwf_plan forward = fftwf_plan_dft_1d(n, data, data, FFTW_FORWARD, FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_dft_1d(n, data, data, FFTW_BACKWARD, FFTW_MEASURE);
    // Filled only after planning, because FFTW_MEASURE overwrites the array while it tries out
    // algorithms.
    for (int j = 0; j < n; ++j) {
        data[j][0] = static_cast<float>(std::sin(0.1 * j));
        data[j][1] = 0.0f;
    }
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f) {
            fftwf_execute(forward);
            fftwf_execute(inverse);
        }
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(data);
}

} // namespace

BENCHMARK(postprocessor_10s)->Unit(benchmark::kMillisecond);
BENCHMARK(fftw_same_transforms)->Unit(benchmark::kMillisecond);
