/*
 * Pins down how the Eigen backend behaves where it has rules of its own: what it refuses to hold,
 * the order in which it fills matrices, how outputs are resized, and how it treats ties and
 * repeated blocks. Where the difference matters, a portable backend is set beside it. Inputs are
 * small enough to work out by hand, and most results are compared exactly.
 */
#include "engine/inference/fallback_matrices.h"
#include "engine/inference/tests/test_support.h"

#include <cmath>

namespace {

using namespace inference_test;

// Each test gets a new fixture and so a new backend, with nothing drawn from its random generator
// yet.
struct EigenBackend : ::testing::Test {
    hnni::backend_eigen backend;
};

TEST_F(EigenBackend, HoldsNoQuantizedMatrices)
{
    const float scale = 1.0f;
    const std::int8_t weight = 1;
    // Equal row pointers describe one block row without blocks, which is why the column array may
    // be null.
    const int row_ptr[] = {0, 0};
    EXPECT_EQ(backend.new_matrix_dense_quantized(1, 1, {8, 0}, 1, &scale, &weight, nullptr), nullptr);
    EXPECT_EQ(backend.new_matrix_sparse_quantized({8, 0}, 1, nullptr, row_ptr, {1, 1, 1, 1, 0}, &scale, &weight, nullptr),
              nullptr);
}

TEST_F(EigenBackend, FillsMatricesRowByRow)
{
    hnni::backend_fallback portable;
    auto eigen_matrix = backend.new_matrix_dense(2, 2, true, false);
    auto portable_matrix = portable.new_matrix_dense(2, 2, true, false);
    eigen_matrix->fill_uniform(0.0f, 1.0f);
    portable_matrix->fill_uniform(0.0f, 1.0f);
    EXPECT_EQ(eigen_matrix->get(0, 0), portable_matrix->get(0, 0));
    // The second number drawn lands at row 0, column 1 here but at row 1, column 0 on the portable
    // backend, which fills by columns.
    EXPECT_EQ(eigen_matrix->get(0, 1), portable_matrix->get(1, 0));
}

TEST_F(EigenBackend, OutputsTakeTheSizeOfTheirResult)
{
    auto four = make_vector(backend, {-1, 2, -3, 4});
    auto out = backend.new_vector(10, true, false);
    // The output had 10 elements and takes the 4 of its input; below, one of 7 shrinks to the
    // matrix's 2 rows.
    four->relu(*out);
    EXPECT_EQ(out->size(), 4);

    auto m = make_dense(backend, 2, 3, {1, 0, 0, 0, 1, 0});
    auto x = make_vector(backend, {5, 6, 7});
    auto y = backend.new_vector(7, true, false);
    m->mul(*y, *x);
    expect_near(y->to_floats(), {5, 6}, 0.0f);
}

TEST_F(EigenBackend, SoftmaxUsesTheTrueMaximumAndPrunesStrictly)
{
    // Both values lie far below zero, so a maximum search that began at a fixed floor could miss
    // them. They differ by 1e10, so the smaller one's share is exactly 0.
    auto low = make_vector(backend, {-3e10f, -2e10f});
    low->softmax(*low);
    expect_near(low->to_floats(), {0, 1}, 0.0f);

    auto ties = make_vector(backend, {1, 1, 0});
    auto out = backend.new_vector(3, false, false);
    // At threshold 1 not even the two tied maxima pass, so every output and the returned value are
    // 0.
    EXPECT_EQ(ties->softmax_pruned(*out, 1.0f), 0.0f);
    expect_near(out->to_floats(), {0, 0, 0}, 0.0f);
}

TEST_F(EigenBackend, TanhIsARationalApproximation)
{
    // Covers both signs, zero, a tiny value and the flat ends, where tanh is almost 1 or -1.
    const std::vector<float> x{-20.0f, -2.0f, -0.3f, 0.0f, 0.001f, 0.7f, 5.0f, 9.0f};
    auto v = make_vector(backend, x);
    v->tanh(*v);
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(v->get(static_cast<int>(i)), std::tanh(x[i]), 2e-6f) << x[i];
}

TEST_F(EigenBackend, RepeatedBlockColumnsAreSummed)
{
    // One block row naming block column 0 twice.
    const int col_index[] = {0, 0};
    // One block row owns both 2 × 1 blocks, (1, 2) and (10, 20). Added up they give 11 and 22, and
    // multiplying by 2 gives 22 and 44; keeping only the last block would give 20 and 40.
    const int row_ptr[] = {0, 2};
    const float values[] = {1, 2, 10, 20};
    auto sparse = backend.new_matrix_sparse(col_index, row_ptr, values, {1, 1, 2, 1, 2});
    auto dense = sparse->to_dense();
    EXPECT_EQ(dense->get(0, 0), 11.0f);
    EXPECT_EQ(dense->get(1, 0), 22.0f);
    auto x = make_vector(backend, {2});
    auto y = backend.new_vector(2, false, false);
    sparse->mul(*y, *x);
    expect_near(y->to_floats(), {22, 44}, 0.0f);
}

TEST_F(EigenBackend, BlockSparseCopiesKeepTheirArrays)
{
    // Block row 0 lists column 2 before column 0. A copy that sorted the columns would change the
    // arrays checked below.
    const int col_index[] = {2, 0, 1};
    const int row_ptr[] = {0, 2, 3};
    std::vector<float> values(12);
    for (std::size_t k = 0; k < values.size(); ++k)
        values[k] = static_cast<float>(k + 1);
    auto sparse = backend.new_matrix_sparse(col_index, row_ptr, values.data(), {2, 3, 2, 2, 3});
    hnni::backend_fallback portable;
    auto copy = sparse->clone_to(&portable, true);
    // A cast to a reference throws if the copy is of another type, so the fields are read only
    // from the expected class.
    const auto& arrays = dynamic_cast<const hnni::backend_fallback::matrix_sparse_impl&>(*copy);
    EXPECT_EQ(arrays.m_shape.block_count, 3);
    EXPECT_EQ(arrays.m_col_index[0], 2);
    EXPECT_EQ(arrays.m_row_ptr[2], 3);
    for (std::size_t k = 0; k < values.size(); ++k)
        EXPECT_EQ(arrays.m_values[static_cast<std::int64_t>(k)], values[k]) << k;
}

} // namespace
