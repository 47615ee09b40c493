/*
 * Checks the fixed-point arithmetic and the matrix kinds of the backends on small products with
 * known results. The fixed-point tests pin down rounding and saturation, on which the expected
 * values of the quantized products further down rest. Dense and block-sparse float matrices run on
 * both backends through a parameterised fixture, while quantized ones use the fallback backend.
 * Throughout, mul overwrites the target vector and mul_add adds to it, so many targets start with
 * nonzero values to tell the two apart.
 */
#include "engine/inference/fallback_vector.h"
#include "engine/inference/fixed_point.h"
#include "engine/inference/tests/test_support.h"

#include <cstdint>
#include <stdexcept>

namespace {

using namespace inference_test;

// quantize multiplies by the factor, rounds and limits the result to 16 bits: 0.5 × 256 = 128,
// while 200 × 256 = 51200 stops at 32767. The exact half of -0.5 goes away from zero to -1, and
// NaN ends at the upper limit.
TEST(FixedPoint, InputsRoundHalfAwayAndSaturate)
{
    struct Case {
        float x;
        std::int16_t expected;
    };
    for (const Case& c : {Case{0.5f, 128}, Case{200.0f, 32767}, Case{-200.0f, -32768}, Case{-0.5f / 256, -1},
                          Case{std::numeric_limits<float>::quiet_NaN(), 32767}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(hnni::fixed_point::quantize(c.x, 256.0f), c.expected);
    }
}

// A term is input × weight divided by 128 for one-byte weights and by 32768 for two-byte ones: 128
// × 64 / 128 = 64. Halves go up here, unlike in quantize, where they go away from zero. The
// largest two-byte pair gives slightly more than 32766 and rounds to that.
TEST(FixedPoint, ProductTermsRoundHalfUpAndNeverFlipSign)
{
    struct Case {
        std::int16_t input;
        std::int32_t weight;
        int element_size;
        std::int16_t expected;
    };
    const Case cases[] = {
        {128, 64, 1, 64},
        {-3, 64, 1, -1},              // -1.5 rounds up to -1
        {-32768, -128, 1, 32767},     // 32768 does not fit: saturates instead of turning negative
        {-32768, -32768, 2, 32767},
        {32767, 32767, 2, 32766},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.input) + " x " + std::to_string(c.weight));
        EXPECT_EQ(hnni::fixed_point::term(c.input, c.weight, c.element_size), c.expected);
    }
    // The plain sums would be 32860 and -32860; in 16 bits both would wrap round and change sign.
    EXPECT_EQ(hnni::fixed_point::accumulate(32760, 100), 32767);
    EXPECT_EQ(hnni::fixed_point::accumulate(-32760, -100), -32768);
}

// Creates the backend named by the test parameter, anew for every test, so each TEST_P below runs
// once per name in the list.
class DenseOnBothBackends : public ::testing::TestWithParam<std::string> {
protected:
    std::unique_ptr<hnni::backend> m_backend = make_backend(GetParam());
};

INSTANTIATE_TEST_SUITE_P(Backends, DenseOnBothBackends, ::testing::Values("fallback", "eigen"));

TEST_P(DenseOnBothBackends, ProductsOfASmallMatrix)
{
    auto m = make_dense(*m_backend, 2, 3, {1, 2, 3, 4, 5, 6});
    auto x = make_vector(*m_backend, {1, 0, -1});
    auto y = make_vector(*m_backend, {10, 20});
    // The product alone is (1 - 3, 4 - 6) = (-2, -2). Adding it to 10 and 20 gives 8 and 18, and
    // the plain mul afterwards has to discard those.
    m->mul_add(*y, *x);
    expect_near(y->to_floats(), {8, 18}, 0.0f);
    m->mul(*y, *x);
    expect_near(y->to_floats(), {-2, -2}, 0.0f);

    // A row has as many entries as the matrix has columns, here 3, and a column as many as it has
    // rows, here 2.
    auto row = m_backend->new_vector(3, false, false);
    m->row(*row, 1);
    expect_near(row->to_floats(), {4, 5, 6}, 0.0f);
    auto column = m_backend->new_vector(2, false, false);
    m->column(*column, 2);
    expect_near(column->to_floats(), {3, 6}, 0.0f);
}

TEST_P(DenseOnBothBackends, EmptyMatricesMultiplyToZeros)
{
    // With no columns there is nothing to sum, but mul must still clear the old values 5 and 5.
    auto wide = m_backend->new_matrix_dense(2, 0, false, false);
    auto x = m_backend->new_vector(0, false, false);
    auto y = make_vector(*m_backend, {5, 5});
    wide->mul(*y, *x);
    expect_near(y->to_floats(), {0, 0}, 0.0f);
}

TEST_P(DenseOnBothBackends, CloneToTheSameBackendIsEqualAndIndependent)
{
    auto m = make_dense(*m_backend, 2, 2, {1, 2, 3, 4});
    m->m_id = 3;
    auto copy = m->clone_to(m_backend.get(), true);
    auto& dense = dynamic_cast<hnni::matrix_dense&>(*copy);
    // The copy does not inherit the id 3, because an id names one matrix in a pool and a copy is
    // not registered there.
    EXPECT_EQ(copy->m_id, -1);
    EXPECT_EQ(dense.get(1, 0), 3.0f);
    dense.set(1, 0, 0.0f);
    EXPECT_EQ(m->get(1, 0), 3.0f);
}

TEST_P(DenseOnBothBackends, BlockSparseMatchesItsDenseForm)
{
    // 4 × 6 in 2 × 3 blocks: block row 0 stores block column 1, block row 1 stores 0 and 1.
    const int col_index[] = {1, 0, 1};
    const int row_ptr[] = {0, 1, 3};
    // Three stored blocks of 2 × 3 make 18 values. The offset of 7.5 keeps each of them away from
    // zero, so a zero in the dense form can only come from a block that is not stored.
    std::vector<float> values(18);
    for (std::size_t k = 0; k < values.size(); ++k)
        values[k] = static_cast<float>(k) - 7.5f;
    auto sparse = m_backend->new_matrix_sparse(col_index, row_ptr, values.data(), {2, 2, 2, 3, 3});
    EXPECT_EQ(sparse->rows(), 4);
    EXPECT_EQ(sparse->cols(), 6);
    EXPECT_EQ(sparse->stored_count(), 18);
    auto dense = sparse->to_dense();
    // Block column 1 starts at column 3, so the first stored value lands at (0, 3). The next one
    // lies below it and the third in the next column, which shows that a block is stored column by
    // column.
    EXPECT_EQ(dense->get(0, 3), values[0]);
    EXPECT_EQ(dense->get(1, 3), values[1]);
    EXPECT_EQ(dense->get(0, 4), values[2]);
    EXPECT_EQ(dense->get(0, 0), 0.0f);

    auto x = make_vector(*m_backend, {1, -2, 3, 0.5f, -1, 2});
    auto from_sparse = m_backend->new_vector(4, false, false);
    auto from_dense = m_backend->new_vector(4, false, false);
    sparse->mul(*from_sparse, *x);
    dense->mul(*from_dense, *x);
    // The two forms may add their terms in a different order, so they can differ in the last
    // digits. The copy checked below runs the same kind of product again and has to match exactly.
    expect_near(from_sparse->to_floats(), from_dense->to_floats(), 1e-5f);

    auto copy = sparse->clone_to(m_backend.get(), false);
    auto again = m_backend->new_vector(4, false, false);
    copy->mul(*again, *x);
    expect_near(again->to_floats(), from_sparse->to_floats(), 0.0f);
}

TEST_P(DenseOnBothBackends, BlockSparseWithoutBlocksIsZero)
{
    // Equal row pointers mean an empty block row. As nothing is stored, the index and value arrays
    // may be null; mul_add then leaves y alone and mul clears it.
    const int row_ptr[] = {0, 0};
    auto sparse = m_backend->new_matrix_sparse(nullptr, row_ptr, nullptr, {1, 1, 2, 2, 0});
    auto x = make_vector(*m_backend, {1, 1});
    auto y = make_vector(*m_backend, {3, 4});
    sparse->mul_add(*y, *x);
    expect_near(y->to_floats(), {3, 4}, 0.0f);
    sparse->mul(*y, *x);
    expect_near(y->to_floats(), {0, 0}, 0.0f);
    EXPECT_EQ(sparse->stored_count(), 0);
    expect_near({sparse->to_dense()->get(1, 1)}, {0.0f}, 0.0f);
}

TEST(BlockShape, StoredCountsPastAnIntAreRefusedNotWrapped)
{
    // The count is block height × block width × number of blocks, 3 × 2 × 5 = 30; the size of the
    // grid plays no part.
    EXPECT_EQ(hnni::stored_count_of({2, 3, 3, 2, 5}), 30);
    // 46340 is the largest number whose square fits a 32-bit int. The two refused shapes both come
    // to 2^32, which would wrap to 0 in 32 bits and pass for an empty matrix; in the second the
    // block itself fits and only the number of blocks goes too far.
    EXPECT_EQ(hnni::stored_count_of({1, 1, 46340, 46340, 1}), 46340 * 46340);
    EXPECT_THROW(hnni::stored_count_of({1, 1, 65536, 65536, 1}), std::length_error);
    EXPECT_THROW(hnni::stored_count_of({1, 1, 64, 64, 1 << 20}), std::length_error);
}

// Quantized kinds live on the portable backend only.

struct QuantizedFixture : ::testing::Test {
    hnni::backend_fallback backend;

    // Makes a matrix of one-byte weights listed column by column, with one scale per row and no
    // auxiliary matrix. The shift sets the factor 2^shift that the input is multiplied by before
    // rounding.
    std::unique_ptr<hnni::matrix> dense8(int rows, int cols, const std::vector<std::int8_t>& column_major,
                                         const std::vector<float>& scales, int shift)
    {
        return backend.new_matrix_dense_quantized(rows, cols, {8, shift}, 1, scales.data(), column_major.data(), nullptr);
    }
};

TEST_F(QuantizedFixture, DenseProductOfOneWeight)
{
    // The input becomes 0.5 × 2^8 = 128 and the term 128 × 64 / 128 = 64. Scaling back gives 64 ×
    // 2 / 2^8 = 0.5, and mul_add then adds the same amount once more.
    auto m = dense8(1, 1, {64}, {2.0f}, 8);
    auto x = make_vector(backend, {0.5f});
    auto y = make_vector(backend, {1.0f});
    m->mul(*y, *x);
    EXPECT_EQ(y->get(0), 0.5f);
    m->mul_add(*y, *x);
    EXPECT_EQ(y->get(0), 1.0f);
}

TEST_F(QuantizedFixture, AccumulatorsSaturatePerRow)
{
    // Four terms of 127 × 32767 / 128 overflow 16 bits; the row stops at 32767.
    auto m = dense8(1, 4, {127, 127, 127, 127}, {256.0f}, 8);
    // Each input, 500 × 256, is already cut to 32767, and each term is about 32511, so the second
    // addition reaches the limit. The scale of 256 cancels the shift of 8, which makes the limit
    // itself visible in y.
    auto x = make_vector(backend, {500, 500, 500, 500});
    auto y = backend.new_vector(1, false, false);
    m->mul(*y, *x);
    EXPECT_EQ(y->get(0), 32767.0f);
}

TEST_F(QuantizedFixture, MostNegativeOperandsDoNotFlipTheSignOfTheResult)
{
    const std::vector<std::int16_t> weights{-32768};
    const float scale = 1.0f;
    // Both operands end up at -32768, and their product over 32768 is 32768, one more than 16 bits
    // hold. Wrapping would turn the result negative, whereas the limit gives 32767.
    auto m = backend.new_matrix_dense_quantized(1, 1, {16, 0}, 2, &scale, weights.data(), nullptr);
    auto x = make_vector(backend, {-40000.0f}); // saturates to -32768
    auto y = backend.new_vector(1, false, false);
    m->mul(*y, *x);
    EXPECT_GT(y->get(0), 0.0f);
    EXPECT_EQ(y->get(0), 32767.0f);
}

TEST_F(QuantizedFixture, ShiftsBeyondThirtyOneBitsStayDefined)
{
    // 2^-40 of the scale survives; the input scaled by 2^40 saturates at 32767.
    auto wide = dense8(1, 1, {64}, {1.0f}, 40);
    auto x = make_vector(backend, {1.0f});
    auto y = backend.new_vector(1, false, false);
    wide->mul(*y, *x);
    EXPECT_EQ(y->get(0), 16384.0f * 0x1p-40f);

    auto negative = dense8(1, 1, {64}, {1.0f}, -40);
    negative->mul(*y, *x);
    EXPECT_EQ(y->get(0), 0.0f) << "the input rounds to 0";
    // The copy must keep the negative shift too. The input 2^41 becomes 2, the term 2 × 64 / 128 =
    // 1, and scaling back gives 2^40.
    auto copy = negative->clone_to(&backend, true);
    copy->mul(*y, *make_vector(backend, {0x1p41f}));
    EXPECT_EQ(y->get(0), 0x1p40f);
}

TEST_F(QuantizedFixture, UnknownElementSizesAddNothing)
{
    const std::vector<std::int32_t> weights{1 << 20};
    const float scale = 1.0f;
    // The matrix can be created with four-byte weights, but the product has no rule for them and
    // leaves y as it was.
    auto m = backend.new_matrix_dense_quantized(1, 1, {32, 0}, 4, &scale, weights.data(), nullptr);
    auto x = make_vector(backend, {1.0f});
    auto y = make_vector(backend, {5.0f});
    m->mul_add(*y, *x);
    EXPECT_EQ(y->get(0), 5.0f);
}

TEST_F(QuantizedFixture, CopiesKeepScalesAndTheAuxiliaryMatrix)
{
    auto auxiliary = make_dense(backend, 2, 2, {1, 0, 0, 1});
    const std::vector<std::int8_t> weights{10, 20, 30, 40};
    const std::vector<float> scales{1.0f, 0.5f};
    // Ownership of the auxiliary matrix passes to m here; from now on it is reached through
    // m->auxiliary().
    auto m = backend.new_matrix_dense_quantized(2, 2, {8, 4}, 1, scales.data(), weights.data(), std::move(auxiliary));
    auto x = make_vector(backend, {0.25f, -1.0f});
    auto expected = backend.new_vector(2, false, false);
    m->mul(*expected, *x);

    hnni::backend_fallback other;
    auto x_other = make_vector(other, {0.25f, -1.0f});
    // Covers a copy on the same backend and one on another. The auxiliary pointers must differ
    // from that of m, so that neither copy depends on the lifetime of the original.
    for (const auto& copy : {m->clone(), m->clone_to(&other, true)}) {
        ASSERT_NE(copy->auxiliary(), nullptr);
        EXPECT_NE(copy->auxiliary(), m->auxiliary());
        auto y = copy->backend()->new_vector(2, false, false);
        // Pairs each copy with an input vector made by its own backend, as its output vector is.
        copy->mul(*y, copy->backend() == &other ? *x_other : *x);
        expect_near(y->to_floats(), expected->to_floats(), 0.0f);
    }
}

TEST_F(QuantizedFixture, OneBlockCoveringTheMatrixMultipliesLikeTheDenseKind)
{
    // Three rows by two columns, stored by columns. A single block of the same size uses that same
    // order, so one array serves both kinds. The extreme weights make the two also agree where
    // rounding and saturation matter.
    const std::vector<std::int16_t> weights{1000, -2000, 3000, 32767, -32768, 5};
    const std::vector<float> scales{0.5f, 2.0f, 1.0f};
    const int col_index[] = {0};
    const int row_ptr[] = {0, 1};
    auto dense = backend.new_matrix_dense_quantized(3, 2, {16, 6}, 2, scales.data(), weights.data(), nullptr);
    auto sparse = backend.new_matrix_sparse_quantized({16, 6}, 2, col_index, row_ptr, {1, 1, 3, 2, 1}, scales.data(),
                                                      weights.data(), nullptr);
    auto x = make_vector(backend, {100.0f, -3.5f});
    auto from_dense = backend.new_vector(3, false, false);
    auto from_sparse = backend.new_vector(3, false, false);
    dense->mul(*from_dense, *x);
    sparse->mul(*from_sparse, *x);
    expect_near(from_sparse->to_floats(), from_dense->to_floats(), 0.0f);
}

TEST_F(QuantizedFixture, ScratchBufferGrowsWithItsVector)
{
    // Past 32 entries, so that a 16-bit buffer made for 4 entries (one 64-byte line) overflows.
    constexpr int large_size = 40;
    auto small = dense8(4, 4, std::vector<std::int8_t>(16, 64), std::vector<float>(4, 1.0f), 8);
    auto large = dense8(large_size, large_size, std::vector<std::int8_t>(large_size * large_size, 64),
                        std::vector<float>(large_size, 1.0f), 8);

    auto x = make_vector(backend, {1, 1, 1, 1});
    auto y = backend.new_vector(4, false, false);
    small->mul(*y, *x); // x and y now carry 4-entry scratch buffers

    // Copying the longer vector in resizes x and y from 4 to 40 entries. The scratch buffers have
    // to follow, since 40 entries of 16 bits take 80 bytes.
    auto longer = make_vector(backend, std::vector<float>(large_size, 1.0f));
    longer->copy_to(*x);
    longer->copy_to(*y);
    large->mul(*y, *x);
    // Each of the 40 terms in a row is 256 × 64 / 128 = 128, so a row sums to 5120, and 5120 / 256
    // = 20 is half the size.
    expect_near(y->to_floats(), std::vector<float>(large_size, large_size / 2.0f), 0.0f);
}

} // namespace
