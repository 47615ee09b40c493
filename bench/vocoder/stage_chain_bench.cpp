// srcgen → ltvgen_simple → ltvapply over 60 s at 48 kHz, hop 240, reported as audio seconds
// per CPU second ("x_realtime"); run on one core, e.g. taskset -c 0 bench_vocoder_stages.
#include "engine/inference/backend_fallback.h"
#include "engine/signal/fft.h"
#include "engine/signal/real_fft.h"
#include "engine/vocoder/intern/ltvapply.h"
#include "engine/vocoder/intern/ltvgen.h"
#include "engine/vocoder/intern/srcgen.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <vector>

namespace {

// The four values describe one timeline: 60 × 48000 / 240 gives 12000 frames, and period must stay
// equal to hop / rate, 240 / 48000 = 0.005 s, since the source is given both.
constexpr int rate = 48000;
constexpr int hop = 240;
constexpr float period = 0.005f;
constexpr int seconds = 60;
constexpr int frames = seconds * rate / hop;

// The filters' FFT length for an overlap factor: twice the smallest power of two not below
// hop × overlap − 1 (1024 for 2, 2048 for 4).
int fft_size_for(int overlap)
{
    int size = 2;
    while (size / 2 < hop * overlap - 1)
        size *= 2;
    return size;
}
constexpr int cepstrum_order = 60;
// Frames per call to the stages, 0.25 s of audio. It must divide frames exactly, as the loops fill
// start to start + chunk without clamping: 12000 / 50 gives 240 calls.
constexpr int chunk = 50;

// A glide between 100 and 400 Hz, voiced throughout.
float f0_at(int i)
{
    // The sine repeats about every 2094 frames, some 10.5 s, so a run covers between five and six
    // glides and the number of harmonics under the Nyquist limit keeps changing.
    return 250.0f + 150.0f * std::sin(static_cast<float>(i) * 0.003f);
}

void report(benchmark::State& state)
{
    // Each iteration renders the full 60 s, so audio time is 60 × iterations, and kIsRate divides
    // it by the measured time: 10 iterations in 3 s come out as 600 / 3 = 200.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(seconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void stage_chain(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const int overlap = static_cast<int>(state.range(1));
    const int fft_size = fft_size_for(overlap);
    // Locals are destroyed in reverse order, so the backend and both pools declared first outlast
    // the stages and vectors made from them.
    hnni::backend_fallback backend;
    auto frame_pool = nhv::cfg::create_frmbuf_pool(hop);
    auto filter_pool = nhv::cfg::create_ltvbuf_pool(fft_size);
    nhv::srcgen source(frame_pool, mode, hop, 1.0f, period);
    nhv::ltvgen_simple generator(filter_pool, fft_size);
    nhv::ltvapply applier(frame_pool, filter_pool, overlap * hop, fft_size, hop);
    hnni::sequence cepstra;
    for (int i = 0; i < chunk; ++i) {
        // The 50 cepstral frames are built once, outside the timed loop, and passed again for
        // every chunk; only their final flag changes between calls. Generator time therefore
        // excludes preparing its input.
        cepstra.frames.push_back(backend.new_vector(cepstrum_order, false, false));
        for (int q = 0; q < cepstrum_order; ++q)
            cepstra.frames.back()->set(q, 0.02f * std::cos(0.3f * static_cast<float>(q + i)));
    }
    nhv::source_param_sequence records;
    nhv::frmbuf_sequence excitation, filters, out;
    for (auto _ : state) {
        // The previous iteration ended its streams with the final flag set, so all three stages
        // start afresh before frame 0 comes in again.
        source.reset();
        generator.reset();
        applier.reset();
        std::size_t produced = 0;
        for (int start = 0; start < frames; start += chunk) {
            // True just for the chunk starting at 11950, where 11950 + 50 reaches 12000. The flag
            // goes to the source, the generator and the applier alike.
            const bool last = start + chunk >= frames;
            records.data.clear();
            for (int i = start; i < start + chunk; ++i)
                records.data.push_back({f0_at(i), 1.0f, 0.0f, true});
            records.is_final = last;
            cepstra.final = last;
            source.proc(excitation, records, nullptr);
            generator.proc(filters, cepstra);
            // The source's first and final calls shift its blocks by one; the filters follow.
            while (filters.data.size() > excitation.data.size())
                filters.data.pop_back();
            // At most one of the two loops removes anything, because the first leaves no more
            // filters than excitation blocks. Both drop from the back, so the blocks that remain
            // keep their pairing by index.
            while (excitation.data.size() > filters.data.size())
                excitation.data.pop_back();
            filters.is_final = excitation.is_final = last;
            applier.proc(out, filters, excitation);
            produced += out.data.size();
        }
        benchmark::DoNotOptimize(produced);
    }
    report(state);
}

// The same transforms per frame in FFTW: the chirp's three complex FFTs of 1024 points, the
// generator's forward real FFT and the applier's forward and inverse real FFTs.
void fftw_transforms(benchmark::State& state)
{
    const int fft_size = fft_size_for(static_cast<int>(state.range(0)));
    const int chirp_points = 1024;
    auto* complex_data = fftwf_alloc_complex(chirp_points);
    auto* complex_kernel = fftwf_alloc_complex(chirp_points);
    float* real_data = fftwf_alloc_real(fft_size);
    auto* spectrum = fftwf_alloc_complex(fft_size / 2 + 1);
    // The plans are made before the buffers are filled, because planning with FFTW_MEASURE runs
    // trial transforms that overwrite the arrays. Input and output are the same array here, so the
    // complex transforms work in place.
    fftwf_plan forward = fftwf_plan_dft_1d(chirp_points, complex_data, complex_data, FFTW_FORWARD, FFTW_MEASURE);
    fftwf_plan kernel = fftwf_plan_dft_1d(chirp_points, complex_kernel, complex_kernel, FFTW_FORWARD, FFTW_MEASURE);
    fftwf_plan backward = fftwf_plan_dft_1d(chirp_points, complex_data, complex_data, FFTW_BACKWARD, FFTW_MEASURE);
    // A real input of fft_size points has fft_size / 2 + 1 distinct bins, 513 for 1024, which is
    // why spectrum is allocated at that length.
    fftwf_plan r2c = fftwf_plan_dft_r2c_1d(fft_size, real_data, spectrum, FFTW_MEASURE);
    fftwf_plan c2r = fftwf_plan_dft_c2r_1d(fft_size, spectrum, real_data, FFTW_MEASURE);
    for (int i = 0; i < chirp_points; ++i) {
        complex_data[i][0] = complex_kernel[i][0] = 0.001f * static_cast<float>(i % 17);
        complex_data[i][1] = complex_kernel[i][1] = 0.0f;
    }
    for (int i = 0; i < fft_size; ++i)
        real_data[i] = 0.001f * static_cast<float>(i % 13);
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f) {
            fftwf_execute(forward);
            fftwf_execute(kernel);
            fftwf_execute(backward);
            // Both forward runs read real_data and rewrite spectrum. The inverse comes last
            // because a one-dimensional complex-to-real plan may destroy its input, which the next
            // frame's forward run fills again.
            fftwf_execute(r2c);
            fftwf_execute(r2c);
            fftwf_execute(c2r);
        }
        benchmark::DoNotOptimize(real_data[0]);
    }
    report(state);
    // Plans refer to the buffers, so they go first; the buffers came from FFTW's own allocator and
    // must return through fftwf_free.
    for (auto plan : {forward, kernel, backward, r2c, c2r})
        fftwf_destroy_plan(plan);
    fftwf_free(complex_data);
    fftwf_free(complex_kernel);
    fftwf_free(real_data);
    fftwf_free(spectrum);
}

// The same transforms per frame in the signal library, to tell its FFT's share of the gap to
// FFTW from the stages' own work.
void library_transforms(benchmark::State& state)
{
    const int fft_size = fft_size_for(static_cast<int>(state.range(0)));
    const int chirp_points = 1024;
    // Complex data is laid out as interleaved real and imaginary floats, so 1024 points need 2048
    // floats.
    std::vector<float> complex_data(2 * chirp_points), complex_kernel(2 * chirp_points), real_data(fft_size);
    // Even indices are real parts and odd ones imaginary parts: index 4 gets 0.004 and index 5
    // gets 0.
    for (int i = 0; i < 2 * chirp_points; ++i)
        complex_data[static_cast<std::size_t>(i)] = complex_kernel[static_cast<std::size_t>(i)] =
            i % 2 == 0 ? 0.001f * static_cast<float>(i % 17) : 0.0f;
    for (int i = 0; i < fft_size; ++i)
        real_data[static_cast<std::size_t>(i)] = 0.001f * static_cast<float>(i % 13);
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f) {
            // The length passed counts floats, 2048, not complex points. The six calls keep the
            // order of the FFTW loop, so the two timings can be set side by side.
            split_radix_fft(2 * chirp_points, -1, complex_data.data());
            split_radix_fft(2 * chirp_points, -1, complex_kernel.data());
            split_radix_fft(2 * chirp_points, 1, complex_data.data());
            split_radix_rfft(fft_size, 1, real_data.data());
            split_radix_rfft(fft_size, 1, real_data.data());
            split_radix_rfft(fft_size, -1, real_data.data());
        }
        benchmark::DoNotOptimize(real_data.data());
    }
    report(state);
}

// The harmonic source alone, through the chirp transform.
void source_chirp(benchmark::State& state)
{
    auto frame_pool = nhv::cfg::create_frmbuf_pool(hop);
    // Mode 1, the same glide and the same chunking as the flat case of stage_chain, so the
    // difference between the two timings is what the generator and applier add.
    nhv::srcgen source(frame_pool, 1, hop, 1.0f, period);
    nhv::source_param_sequence records;
    nhv::frmbuf_sequence excitation;
    for (auto _ : state) {
        source.reset();
        for (int start = 0; start < frames; start += chunk) {
            records.data.clear();
            for (int i = start; i < start + chunk; ++i)
                records.data.push_back({f0_at(i), 1.0f, 0.0f, true});
            records.is_final = start + chunk >= frames;
            source.proc(excitation, records, nullptr);
        }
        benchmark::DoNotOptimize(excitation.data.size());
    }
    report(state);
}

// The same two-hop segments as a direct sum a_k·cos(k·φ) per sample.
void source_direct_sum(benchmark::State& state)
{
    std::vector<float> segment(2 * hop);
    const float fs = static_cast<float>(rate);
    for (auto _ : state) {
        // Phase is counted in cycles and kept in double, because it grows to thousands of cycles
        // over a run; only its fraction is turned into a float angle below.
        double phase = 0.0;
        for (int i = 0; i < frames; ++i) {
            const float f0 = f0_at(i);
            // The advance comes before the segment is summed. Frame 0 at 250 Hz adds 250 × 0.005 =
            // 1.25 cycles, whose fraction 0.25 makes theta0 a quarter turn, π/2.
            phase += static_cast<double>(f0 * period);
            // Counts the harmonics up to half the sample rate: 96 at 250 Hz and 60 at 400 Hz. The
            // cap of 479 would bind only near 50 Hz and below, which this glide does not reach.
            // Giving each harmonic the amplitude 1 / k_count keeps the sum within ±1 apart from
            // rounding.
            const int k_count = std::min(static_cast<int>(0.5f * fs / f0), 2 * hop - 1);
            const float a = 1.0f / static_cast<float>(k_count);
            const float theta0 = 2.0f * static_cast<float>(M_PI) * static_cast<float>(std::fmod(phase, 1.0));
            const float w0 = 2.0f * static_cast<float>(M_PI) * f0 / fs;
            // The cost is samples times harmonics: at 250 Hz, 480 × 96 = 46080 cosines for one
            // frame.
            for (int n = 0; n < 2 * hop; ++n) {
                const float phi = w0 * static_cast<float>(n) + theta0;
                float s = 0.0f;
                for (int k = 1; k <= k_count; ++k)
                    s += a * std::cos(static_cast<float>(k) * phi);
                segment[static_cast<std::size_t>(n)] = s;
            }
            benchmark::DoNotOptimize(segment.data());
        }
    }
    report(state);
}

} // namespace

// Runs four cases, modes 1 and 0 each with overlap 2 and 4; the argument order must match range(0)
// and range(1) in the function.
BENCHMARK(stage_chain)->ArgsProduct({{1, 0}, {2, 4}})->ArgNames({"flat_1_glottal_0", "overlap"})->Unit(benchmark::kMillisecond);
// The overlap changes only the real transforms, 1024 points for 2 and 2048 for 4; the chirp's
// complex ones stay at 1024.
BENCHMARK(fftw_transforms)->Arg(2)->Arg(4)->ArgName("overlap")->Unit(benchmark::kMillisecond);
BENCHMARK(library_transforms)->Arg(2)->Arg(4)->ArgName("overlap")->Unit(benchmark::kMillisecond);
BENCHMARK(source_chirp)->Unit(benchmark::kMillisecond);
BENCHMARK(source_direct_sum)->Unit(benchmark::kMillisecond);
