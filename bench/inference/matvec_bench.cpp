// Dense and block-sparse matrix × vector products: the portable and Eigen backends against
// Eigen's own products and OpenBLAS's sgemv, single-threaded. Reported as FLOP/s (2 per stored
// weight) and bytes of weights read per second.

#include "engine/inference/backend_eigen.h"
#include "engine/inference/backend_fallback.h"

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// A matrix size has to be a multiple of this, because block_sparse divides by it in integers: 1024
// / 16 gives 64 block rows, while 1000 would give 62 and a matrix of only 992 rows.
constexpr int block_height = 16;
constexpr double sparse_density = 0.1;

// The argument is the number of weights in one product; the rate flag scales it by the iterations
// run and divides by the measured time. A dense 1024 × 1024 product has 1,048,576 weights, so it
// counts as 2,097,152 FLOP and 4,194,304 bytes. Column indices and row offsets of sparse matrices
// are not in the byte figure.
void report(benchmark::State& state, double weights)
{
    state.counters["FLOP/s"] = benchmark::Counter(2.0 * weights, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["weights B/s"] = benchmark::Counter(4.0 * weights, benchmark::Counter::kIsIterationInvariantRate);
}

std::vector<float> random_values(std::size_t count, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(count);
    for (float& v : values)
        v = uniform(engine);
    return values;
}

// 16 × 1 blocks with about 10% of the block columns of each block row stored.
struct block_sparse {
    explicit block_sparse(int size)
        : shape{size / block_height, size, block_height, 1, 0}
    {
        // The fixed seed makes the block pattern a function of the size alone, so all three sparse
        // benchmarks multiply by the same matrix.
        std::mt19937 engine(7);
        std::bernoulli_distribution keep(sparse_density);
        // Offsets into col_index: block row r owns the entries from row_ptr[r] up to, but not
        // including, row_ptr[r + 1]. The leading 0 makes this hold for the first row too, and a
        // row that keeps no block simply repeats the previous offset.
        row_ptr.push_back(0);
        for (int r = 0; r < shape.block_rows; ++r) {
            for (int c = 0; c < shape.block_cols; ++c)
                if (keep(engine))
                    col_index.push_back(c);
            row_ptr.push_back(static_cast<int>(col_index.size()));
        }
        // The shape starts with a block count of 0, as the count is known only after the draw; it
        // must be set before the shape goes to a backend.
        shape.block_count = static_cast<int>(col_index.size());
        values = random_values(col_index.size() * block_height, 3);
    }

    // Expands each block into single entries: value i of block b goes to row r * 16 + i, so value
    // 3 of a block in block row 2 lands in row 35.
    Eigen::SparseMatrix<float> to_eigen() const
    {
        std::vector<Eigen::Triplet<float>> triplets;
        for (int r = 0; r < shape.block_rows; ++r)
            for (int b = row_ptr[static_cast<std::size_t>(r)]; b < row_ptr[static_cast<std::size_t>(r) + 1]; ++b)
                for (int i = 0; i < block_height; ++i)
                    triplets.emplace_back(r * block_height + i, col_index[static_cast<std::size_t>(b)],
                                          values[static_cast<std::size_t>(b * block_height + i)]);
        Eigen::SparseMatrix<float> m(shape.block_rows * block_height, shape.block_cols);
        // Eigen adds up triplets that share a position; here none do, since each block row lists a
        // column at most once.
        m.setFromTriplets(triplets.begin(), triplets.end());
        return m;
    }

    hnni::block_shape shape;
    std::vector<int> col_index;
    std::vector<int> row_ptr;
    std::vector<float> values;
};

// y = M x with a random x, as often as the benchmark asks.
void run_product(benchmark::State& state, const hnni::matrix& m, hnni::backend& backend)
{
    auto x = backend.new_vector(m.cols(), false, false);
    x->fill_uniform(-1.0f, 1.0f);
    auto y = backend.new_vector(m.rows(), true, false);
    for (auto _ : state) {
        m.mul(*y, *x);
        benchmark::DoNotOptimize(y->get(0));
    }
}

template <typename Backend>
void engine_dense(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // Declared ahead of the matrix so that it is destroyed after it.
    Backend backend;
    auto m = backend.new_matrix_dense(n, n, false, true);
    m->fill_uniform(-1.0f, 1.0f);
    run_product(state, *m, backend);
    report(state, static_cast<double>(n) * n);
}

template <typename Backend>
void engine_sparse(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const block_sparse layout(n);
    Backend backend;
    auto m = backend.new_matrix_sparse(layout.col_index.data(), layout.row_ptr.data(), layout.values.data(), layout.shape);
    run_product(state, *m, backend);
    report(state, static_cast<double>(layout.values.size()));
}

void eigen_gemv(benchmark::State& state)
{
    const Eigen::Index n = state.range(0);
    const Eigen::MatrixXf m = Eigen::MatrixXf::Random(n, n);
    const Eigen::VectorXf x = Eigen::VectorXf::Random(n);
    Eigen::VectorXf y(n);
    for (auto _ : state) {
        // Without noalias, Eigen would evaluate the product into a temporary and copy it, and the
        // copy would be timed as well.
        y.noalias() = m * x;
        benchmark::DoNotOptimize(y.data());
    }
    report(state, static_cast<double>(n) * static_cast<double>(n));
}

void eigen_sparse(benchmark::State& state)
{
    const block_sparse layout(static_cast<int>(state.range(0)));
    const Eigen::SparseMatrix<float> m = layout.to_eigen();
    const Eigen::VectorXf x = Eigen::VectorXf::Random(m.cols());
    Eigen::VectorXf y(m.rows());
    for (auto _ : state) {
        y.noalias() = m * x;
        benchmark::DoNotOptimize(y.data());
    }
    report(state, static_cast<double>(layout.values.size()));
}

void openblas_sgemv(benchmark::State& state)
{
    // This setting is global to the process and stays in force after the benchmark returns.
    openblas_set_num_threads(1);
    const int n = static_cast<int>(state.range(0));
    const std::vector<float> m = random_values(static_cast<std::size_t>(n) * n, 1);
    const std::vector<float> x = random_values(static_cast<std::size_t>(n), 2);
    std::vector<float> y(static_cast<std::size_t>(n));
    for (auto _ : state) {
        // The vector from random_values is read as column-major with a leading dimension of n, and
        // beta 0 means that the old contents of y do not enter the result.
        cblas_sgemv(CblasColMajor, CblasNoTrans, n, n, 1.0f, m.data(), n, x.data(), 1, 0.0f, y.data(), 1);
        benchmark::DoNotOptimize(y.data());
    }
    report(state, static_cast<double>(n) * n);
}

} // namespace

BENCHMARK(engine_dense<hnni::backend_fallback>)->Name("dense/portable")->Arg(512)->Arg(1024);
BENCHMARK(engine_dense<hnni::backend_eigen>)->Name("dense/eigen_backend")->Arg(512)->Arg(1024);
BENCHMARK(eigen_gemv)->Name("dense/eigen_gemv")->Arg(512)->Arg(1024);
BENCHMARK(openblas_sgemv)->Name("dense/openblas_sgemv")->Arg(512)->Arg(1024);
BENCHMARK(engine_sparse<hnni::backend_fallback>)->Name("sparse16x1/portable")->Arg(1024);
BENCHMARK(engine_sparse<hnni::backend_eigen>)->Name("sparse16x1/eigen_backend")->Arg(1024);
BENCHMARK(eigen_sparse)->Name("sparse16x1/eigen_sparse")->Arg(1024);
