// The JIT backend side by side with the Eigen backend, the portable backend, OpenBLAS and a
// read-only streaming loop, in one binary. Run on one core:
//   taskset -c 2 build/release/bench/jit/bench_inference_jit
// Counters: GFLOP/s (2 × stored weights per product) and GB/s (weight bytes read per product).

#include "engine/inference/backend_eigen.h"
#include "engine/inference/backend_fallback.h"
#include "engine/inference/jit/backend_asmjit.h"
#include "engine/inference/layer_gru.h"
#include "engine/inference/parameter_pool.h"

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <emmintrin.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace hnni;

enum which { with_jit, with_eigen, with_portable };

// The portable case leaves the switch and shares the final return, so a value outside the
// enumerators would also get the portable backend.
std::unique_ptr<backend> make_backend(which w)
{
    switch (w) {
    case with_jit: return std::make_unique<backend_asmjit>(backend_asmjit::options(true));
    case with_eigen: return std::make_unique<backend_eigen>();
    case with_portable: break;
    }
    return std::make_unique<backend_fallback>();
}

void report(benchmark::State& state, double flops, double bytes)
{
    // Scaled to units of 10^9 per product, then turned into a rate over all iterations. A dense
    // f32 product at n = 4096 does 33,554,432 FLOP and reads 67,108,864 bytes, which enter as
    // about 0.0336 and 0.0671.
    state.counters["GFLOP/s"] = benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["GB/s"] = benchmark::Counter(bytes * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// Here vector is the engine's type, brought in by the using directive; the standard container is
// spelled std::vector throughout. The caller owns the result and should let it go before the
// backend that made it.
std::unique_ptr<vector> random_vector(backend& b, int n)
{
    auto v = b.new_vector(n, false, false);
    v->fill_uniform(-1.0f, 1.0f);
    return v;
}

// Dense f32 y = M x; the parameter flag off keeps the JIT in single precision.
void dense_f32(benchmark::State& state, which w)
{
    const int n = static_cast<int>(state.range(0));
    // Declared first so that the matrix and vectors below are destroyed before their backend.
    auto b = make_backend(w);
    auto m = b->new_matrix_dense(n, n, true, false);
    m->fill_uniform(-1.0f, 1.0f);
    auto x = random_vector(*b, n), y = b->new_vector(n, true, false);
    for (auto _ : state)
        m->mul(*y, *x);
    // The leading floating-point factor makes the whole product a double, so no int multiplication
    // can overflow. Only the matrix is counted, not the reads of x or the writes of y.
    report(state, 2.0 * n * n, 4.0 * n * n);
}

// The same product with the streaming kernel at every size, to place the streaming threshold.
void dense_f32_streamed(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    backend_asmjit b{backend_asmjit::options(true)};
    // Set before the matrix is created, so the threshold applies whether the kernel is chosen at
    // creation or at the first product.
    b.impl().mvm_streaming_bytes = 0;
    auto m = b.new_matrix_dense(n, n, true, false);
    m->fill_uniform(-1.0f, 1.0f);
    auto x = random_vector(b, n), y = b.new_vector(n, true, false);
    for (auto _ : state)
        m->mul(*y, *x);
    report(state, 2.0 * n * n, 4.0 * n * n);
}

void dense_cblas(benchmark::State& state)
{
    openblas_set_num_threads(1);
    const int n = static_cast<int>(state.range(0));
    std::vector<float> m(static_cast<std::size_t>(n) * n), x(n), y(n);
    // One generator fills the matrix and then x, so the data are the same in every run for a given
    // n.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (float& v : m)
        v = d(rng);
    for (float& v : x)
        v = d(rng);
    for (auto _ : state) {
        cblas_sgemv(CblasColMajor, CblasNoTrans, n, n, 1.0f, m.data(), n, x.data(), 1, 0.0f, y.data(), 1);
        benchmark::DoNotOptimize(y.data());
    }
    report(state, 2.0 * n * n, 4.0 * n * n);
}

// The bandwidth ceiling: a read-only pass over 512 MB, four 16-byte loads per step.
void stream_read(benchmark::State& state)
{
    const std::size_t bytes = std::size_t{512} << 20;
    // The 16 extra integers are 64 bytes of slack for the alignment below, which moves the start
    // by at most 63. Filling the vector also writes to its pages before timing begins.
    std::vector<std::int32_t> storage(bytes / 4 + 16, 1);
    // Rounds the address up to a multiple of 64: 1,010 becomes (1,010 + 63) / 64 * 64 = 1,024. The
    // aligned loads in the loop need at least a 16-byte boundary.
    const auto* data
        = reinterpret_cast<const __m128i*>((reinterpret_cast<std::uintptr_t>(storage.data()) + 63) / 64 * 64);
    const std::size_t count = bytes / 16;
    for (auto _ : state) {
        // Four separate sums keep each addition from waiting on the load and addition just before
        // it, so that the loop is limited by memory rather than by one dependency chain.
        __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
        // The count is 33,554,432 vectors, a multiple of 4, so i + 3 stays within the buffer and
        // no remainder loop is needed.
        for (std::size_t i = 0; i < count; i += 4) {
            a = _mm_add_epi32(a, _mm_load_si128(data + i));
            b = _mm_add_epi32(b, _mm_load_si128(data + i + 1));
            c = _mm_add_epi32(c, _mm_load_si128(data + i + 2));
            d = _mm_add_epi32(d, _mm_load_si128(data + i + 3));
        }
        // All four sums feed the result; a sum left out here could be removed by the compiler
        // together with its loads.
        benchmark::DoNotOptimize(_mm_add_epi32(_mm_add_epi32(a, b), _mm_add_epi32(c, d)));
    }
    report(state, 0.0, static_cast<double>(bytes));
}

// Half-precision and 8-bit weights of the JIT backend.
void dense_f16_jit(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    backend_asmjit b{backend_asmjit::options(true)};
    auto m = b.new_matrix_dense(n, n, true, true);
    m->fill_uniform(-1.0f, 1.0f);
    auto x = random_vector(b, n), y = b.new_vector(n, true, false);
    for (auto _ : state)
        m->mul(*y, *x);
    // Two bytes per weight, against four in dense_f32, for the same number of operations; the
    // figure holds only while the backend stores these weights in half precision.
    report(state, 2.0 * n * n, 2.0 * n * n);
}

void dense_i8_jit(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    backend_asmjit b{backend_asmjit::options(true)};
    std::vector<std::int8_t> weights(static_cast<std::size_t>(n) * n);
    std::mt19937 rng(2);
    // The draw is made in int and then narrowed, since the standard does not allow an 8-bit type
    // for uniform_int_distribution. The range is symmetric and leaves out -128, so each value's
    // negation also fits.
    for (auto& w : weights)
        w = static_cast<std::int8_t>(std::uniform_int_distribution<int>(-127, 127)(rng));
    std::vector<float> scales(n, 0.01f);
    auto m = b.new_matrix_dense_quantized(n, n, {8, 10}, 1, scales.data(), weights.data(), nullptr);
    auto x = random_vector(b, n), y = b.new_vector(n, true, false);
    for (auto _ : state)
        m->mul(*y, *x);
    // One byte per weight; the scales are not counted. At n = 4096 they add 16,384 bytes to
    // 16,777,216 bytes of weights.
    report(state, 2.0 * n * n, 1.0 * n * n);
}

// Block-sparse f32, 16 × 1 blocks, 10% of the blocks stored, 1024².
void sparse_f32(benchmark::State& state, which w)
{
    const int n = 1024, bh = 16;
    std::vector<int> row_ptr{0}, col_index;
    std::mt19937 rng(3);
    for (int r = 0; r < n / bh; ++r) {
        // One draw in ten keeps a block, so a block row holds about 102 of its 1,024 possible
        // blocks, and the 64 rows together about 6,554 blocks or 105,000 weights.
        for (int c = 0; c < n; ++c)
            if (std::uniform_int_distribution<int>(0, 9)(rng) == 0)
                col_index.push_back(c);
        row_ptr.push_back(static_cast<int>(col_index.size()));
    }
    std::vector<float> values(col_index.size() * bh, 0.5f);
    auto b = make_backend(w);
    // The replacement has to come before the matrix and vectors are made, because assigning it
    // destroys the backend from make_backend. The lambda is called on the spot, since the option
    // must be changed before the constructor sees it.
    if (w == with_jit) // single precision: half precision would halve the bytes read
        b = std::make_unique<backend_asmjit>([] {
            backend_asmjit::options o(true);
            o.f16c = false;
            return o;
        }());
    auto m = b->new_matrix_sparse(
        col_index.data(), row_ptr.data(), values.data(), {n / bh, n, bh, 1, static_cast<int>(col_index.size())});
    auto x = random_vector(*b, n), y = b->new_vector(n, true, false);
    for (auto _ : state)
        m->mul(*y, *x);
    report(state, 2.0 * col_index.size() * bh, 4.0 * col_index.size() * bh);
}

// One step of a GRU cell with 512 inputs and 512 hidden units.
void gru_step(benchmark::State& state, which w)
{
    auto b = make_backend(w);
    // The pool gets a bare pointer and does not show up as an owner here, so the backend is
    // declared before it and the cell after it; destruction then runs cell, pool, backend.
    parameter_pool pool(b.get());
    layer_grucell cell(pool, 512, 512);
    auto x = random_vector(*b, 512), h = b->new_vector(512, true, false);
    // The same h goes into every step and is not reset between iterations.
    for (auto _ : state)
        cell.step(h.get(), x.get());
    // A GRU has an input matrix and a recurrent matrix for each of its two gates and its candidate
    // state, hence 6 matrices of 512 × 512. That makes 3,145,728 FLOP per step; biases,
    // activations and elementwise work are left out of the count but not out of the time.
    report(state, 2.0 * 6 * 512 * 512, 4.0 * 6 * 512 * 512);
}

// First-use pauses: generating the kernels of one matrix on a fresh backend.
void compile_dense(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A new backend_impl in each iteration means that no kernel from an earlier round can be
        // reused. Building it happens with the timer stopped, so just the fetch is measured.
        state.PauseTiming();
        auto impl = std::make_unique<jit::backend_impl>(backend_asmjit::options(true).reduced());
        state.ResumeTiming();
        benchmark::DoNotOptimize(impl->fetch_mvm(n, n, false, jit::weight_kind::f32));
        state.PauseTiming();
        // Destroyed while the timer is still stopped; left to the end of the scope, the teardown
        // would be timed. The timer must run again before the iteration ends, as the library
        // expects it to be running when the loop finishes.
        impl.reset();
        state.ResumeTiming();
    }
}

void compile_sparse(benchmark::State& state)
{
    const int n = 1024, bh = 16;
    std::vector<int> row_ptr{0};
    // Same seed and same sequence of draws as sparse_f32, so the row offsets describe the same
    // pattern as in that benchmark.
    std::mt19937 rng(3);
    int count = 0;
    for (int r = 0; r < n / bh; ++r) {
        // Adds 1 for each kept block. Just the running total is stored, because the compile call
        // below takes row offsets and no column indices.
        for (int c = 0; c < n; ++c)
            count += std::uniform_int_distribution<int>(0, 9)(rng) == 0;
        row_ptr.push_back(count);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto impl = std::make_unique<jit::backend_impl>(backend_asmjit::options(true).reduced());
        state.ResumeTiming();
        benchmark::DoNotOptimize(impl->compile_bspmvm(n / bh, bh, bh, 1, row_ptr.data(), false, jit::weight_kind::f32));
        state.PauseTiming();
        impl.reset();
        state.ResumeTiming();
    }
}

} // namespace

// The sizes run from 256 KB of f32 weights at 256 to 256 MB at 8192, half the size of the buffer
// that stream_read passes over.
BENCHMARK_CAPTURE(dense_f32, jit, with_jit)->Arg(256)->Arg(512)->Arg(1024)->Arg(4096)->Arg(8192);
// These sizes are also run by dense_f32/jit, so the two can be compared row by row.
BENCHMARK(dense_f32_streamed)->Arg(256)->Arg(512)->Arg(1024);
BENCHMARK_CAPTURE(dense_f32, eigen, with_eigen)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(dense_f32, portable, with_portable)->Arg(512)->Arg(4096);
BENCHMARK(dense_cblas)->Arg(512)->Arg(4096);
BENCHMARK(stream_read);
BENCHMARK(dense_f16_jit)->Arg(4096)->Arg(8192);
BENCHMARK(dense_i8_jit)->Arg(4096)->Arg(8192);
BENCHMARK_CAPTURE(sparse_f32, jit, with_jit);
BENCHMARK_CAPTURE(sparse_f32, eigen, with_eigen);
BENCHMARK_CAPTURE(gru_step, jit, with_jit);
BENCHMARK_CAPTURE(gru_step, eigen, with_eigen);
BENCHMARK(compile_dense)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(compile_sparse)->Unit(benchmark::kMillisecond);
