// The library's complex and packed real FFTs against FFTW single precision (FFTW_MEASURE).
// Each transform runs in place on the result of the previous one, as FFTW's plans do.
#include "engine/signal/fft.h"
#include "engine/signal/real_fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <vector>

namespace {
// Fills n floats from a linear congruential generator with a fixed seed, so the same n gives both
// libraries the same input on each run. Values lie in [-0.5, 0.5).
std::vector<float> test_signal(size_t n)
{
    std::vector<float> v(n);
    unsigned s = 12345;
    for (auto& x : v) {
        s = s * 1664525u + 1013904223u;
        // The shift keeps the upper 24 of 32 bits, which a float holds exactly: 0 gives -0.5 and
        // 2^23 gives 0.0.
        x = static_cast<float>(s >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }
    return v;
}

void complex_split_radix(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    const auto input = test_signal(2 * static_cast<size_t>(points));
    auto a = input;
    for (auto _ : state) {
        // The length passed counts floats, not points: 256 points are 512 floats, real and
        // imaginary parts side by side.
        split_radix_fft(2 * points, -1, a.data());
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * points);
}

void complex_fftw(benchmark::State& state)
{
    const int points = static_cast<int>(state.range(0));
    auto* data = fftwf_alloc_complex(static_cast<size_t>(points));
    // Planning with FFTW_MEASURE overwrites the arrays it is given, so the input is copied in only
    // afterwards; filled earlier, it would be lost.
    fftwf_plan plan = fftwf_plan_dft_1d(points, data, data, FFTW_FORWARD, FFTW_MEASURE);
    const auto input = test_signal(2 * static_cast<size_t>(points));
    for (int j = 0; j < points; ++j) {
        data[j][0] = input[2 * static_cast<size_t>(j)];
        data[j][1] = input[2 * static_cast<size_t>(j) + 1];
    }
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * points);
    fftwf_destroy_plan(plan);
    fftwf_free(data);
}
void real_split_radix(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    auto a = test_signal(static_cast<size_t>(n));
    for (auto _ : state) {
        split_radix_rfft(n, 1, a.data());
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void real_fftw(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    float* in = fftwf_alloc_real(static_cast<size_t>(n));
    auto* out = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
    // A real transform of n samples yields n / 2 + 1 complex bins, 129 for n = 256. Input and
    // output are separate arrays here, so each iteration reads the same samples.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    const auto input = test_signal(static_cast<size_t>(n));
    std::copy(input.begin(), input.end(), in);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
} // namespace

// Doubling from 256 to 8192 gives six sizes, counted in complex points for the first pair and in
// real samples for the second.
BENCHMARK(complex_split_radix)->RangeMultiplier(2)->Range(256, 8192);
BENCHMARK(complex_fftw)->RangeMultiplier(2)->Range(256, 8192);
BENCHMARK(real_split_radix)->RangeMultiplier(2)->Range(256, 8192);
BENCHMARK(real_fftw)->RangeMultiplier(2)->Range(256, 8192);
