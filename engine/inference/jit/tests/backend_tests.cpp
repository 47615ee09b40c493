/*
 * Checks the JIT backend through its public factories and, by casting to the concrete classes,
 * through its storage, kernel caches and random state. Most cases build a backend from the host's
 * options, sometimes with single features changed, then compare results with hand-computed
 * numbers, with a slower route to the same data or with the portable backend. Paths that depend on
 * processor features are skipped or guarded by looking at the options the backend kept, not at
 * those requested. Vectors and matrices are created from a backend that is declared before them,
 * so it is destroyed after them.
 */
#include "engine/inference/backend_fallback.h"
#include "engine/inference/jit/backend_asmjit.h"
#include "engine/inference/jit/dense_matrices.h"
#include "engine/inference/jit/jit_vector.h"
#include "engine/inference/jit/quantized_matrices.h"
#include "engine/inference/jit/sparse_matrices.h"
#include "engine/inference/random_engine.h"
#include "tools/modelimage/model_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace hnni {
namespace {

// Returns a fresh value each time, so a test can switch single flags before it builds its backend
// without affecting the others.
backend_asmjit::options host_options()
{
    return backend_asmjit::options(true);
}

// Every element is set before the vector is returned, so nothing depends on what its storage held
// at first.
std::unique_ptr<vector> filled(backend& b, std::initializer_list<float> values)
{
    auto v = b.new_vector(static_cast<int>(values.size()), false, false);
    int i = 0;
    for (float x : values)
        v->set(i++, x);
    return v;
}

TEST(BackendAsmjit, SeedNameAndSupport)
{
    backend_asmjit b(host_options());
    EXPECT_STREQ(b.name(), "asmjit");
    EXPECT_TRUE(backend_asmjit::is_supported());
    // Modulo 2147483647 these seeds leave 0, 0 and 1, and each has to end as state 1, so a zero
    // remainder may not be kept as the state.
    for (unsigned s : {0u, 2147483647u, 2147483648u}) {
        b.seed(s);
        EXPECT_EQ(b.m_rng, 1u) << s;
    }
}

TEST(BackendAsmjit, ConstructionReducesTheOptions)
{
    backend_asmjit::options o(false);
    // F16C, AVX2 and FMA instructions need AVX, which is not switched on here, so the backend must
    // drop them. SSSE3 does not depend on it and stays.
    o.f16c = o.avx2 = o.fma = o.ssse3 = true;
    backend_asmjit b(o);
    EXPECT_FALSE(b.impl().options.f16c || b.impl().options.avx2 || b.impl().options.fma);
    EXPECT_TRUE(b.impl().options.ssse3);
}

TEST(JitVector, StorageIsWholeLines)
{
    backend_asmjit b(host_options());
    struct Case {
        int n, bytes;
    };
    // Five floats are 20 bytes and take one line of 64; seventeen are 68 bytes and take two. An
    // empty vector has no storage at all.
    for (const Case c : {Case{0, 0}, Case{5, 64}, Case{17, 128}}) {
        auto v = b.new_vector(c.n, true, false);
        auto& j = as_jit(*v);
        EXPECT_EQ(j.m_capacity_bytes, c.bytes) << c.n;
        EXPECT_EQ(j.m_data == nullptr, c.n == 0);
    }
}

TEST(JitVector, CopyToKeepsOrReplacesTheDestinationStorage)
{
    backend_asmjit b(host_options());
    auto source = filled(b, {1, 2, 3, 4});
    auto longer = b.new_vector(12, true, false);
    float* kept = as_jit(*longer).m_data;
    // Four floats need 16 bytes and the destination already owns 64, so only its size changes and
    // the pointer stays valid.
    source->copy_to(*longer);
    EXPECT_EQ(longer->size(), 4);
    EXPECT_EQ(as_jit(*longer).m_data, kept);
    EXPECT_EQ(longer->get(3), 4.0f);

    auto big = b.new_vector(40, true, false);
    auto shorter = b.new_vector(2, true, false);
    as_jit(*shorter).scratch(); // sized for 2 elements
    // Forty floats are 160 bytes, rounded up to 192. The 64 bytes held by the destination are too
    // few, so its storage must be replaced.
    big->copy_to(*shorter);
    EXPECT_EQ(shorter->size(), 40);
    EXPECT_EQ(as_jit(*shorter).m_capacity_bytes, 192);
    // The old scratch buffer was too small for the new storage and went with it.
    EXPECT_EQ(as_jit(*shorter).m_scratch, nullptr);
}

TEST(JitVector, SplitReadsOnlyWhatThePartsHold)
{
    backend_asmjit b(host_options());
    auto whole = filled(b, {1, 2, 3, 4, 5});
    auto first = b.new_vector(2, true, false), second = b.new_vector(2, true, false);
    // The parts hold four elements together and the source five. Each part takes as many as its
    // own size, and the fifth element is left unread.
    std::vector<vector*> parts{first.get(), second.get()};
    whole->split(parts);
    EXPECT_EQ(first->to_floats(), (std::vector<float>{1, 2}));
    EXPECT_EQ(second->to_floats(), (std::vector<float>{3, 4}));
}

TEST(JitVector, SpecialValuesOfTheActivations)
{
    backend_asmjit b(host_options());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto x = filled(b, {-0.0f, nan});
    auto out = b.new_vector(2, true, false);
    // The x86 max and min instructions return their second operand for a NaN or for two zeros, so
    // operand order can decide such results. These expectations fix them: relu passes both -0.0
    // and NaN through, while leaky_relu and elu turn NaN into 0.
    x->relu(*out);
    EXPECT_TRUE(std::signbit(out->get(0)));
    EXPECT_TRUE(std::isnan(out->get(1)));
    x->leaky_relu(*out, 0.5f);
    EXPECT_EQ(out->get(1), 0.0f);
    x->elu(*out, 1.0f);
    EXPECT_EQ(out->get(1), 0.0f);
}

TEST(JitVector, SameSizedVectorsShareKernels)
{
    backend_asmjit b(host_options());
    // The first two sizes are equal and must lead to a single cache entry; 1001 differs by one
    // element and needs an entry of its own. The backend is new, so its cache starts empty.
    auto a = b.new_vector(1000, true, false), c = b.new_vector(1000, true, false), d = b.new_vector(1001, true, false);
    a->sigmoid(*a);
    c->sigmoid(*c);
    EXPECT_EQ(b.impl().sigmoid_cache.size(), 1u);
    d->sigmoid(*d);
    EXPECT_EQ(b.impl().sigmoid_cache.size(), 2u);
}

// Backends on the shared core share its kernels; a backend of its own keeps its own. Block-sparse
// kernels belong to their matrix, so the shared runtime gets their code back when it goes.
TEST(BackendAsmjit, TheSharedCoreSharesKernelsAndGetsBlockSparseCodeBack)
{
    auto first = backend_asmjit::on_shared_core(host_options());
    auto second = backend_asmjit::on_shared_core(host_options());
    backend_asmjit own(host_options());
    // The later checks look through one backend at what the other compiled, which makes sense only
    // if both refer to the same core; hence the assertion that stops the test.
    ASSERT_EQ(&first->impl(), &second->impl());
    EXPECT_NE(&first->impl(), &own.impl());

    constexpr int n = 1237;
    auto v = first->new_vector(n, true, false);
    v->sigmoid(*v);
    EXPECT_TRUE(second->impl().sigmoid_cache.find(jit::size_key{n}).has_value());
    // The separate backend has run no sigmoid, so finding this size in its cache would mean that
    // the caches are joined.
    EXPECT_FALSE(own.impl().sigmoid_cache.find(jit::size_key{n}).has_value());

    const auto& code = *second->impl().runtime.allocator();
    // Measured after the sigmoid kernel was compiled, so that from here on only the block-sparse
    // kernels change the figure.
    const std::size_t used = code.statistics().usedSize();
    {
        // Three blocks of 8 × 3 in two block rows and three block columns, so x has 9 elements and
        // y has 16. The values may be zero because only the size of the generated code matters.
        // The matrix lives in this inner scope so that it is gone before the last check.
        const int col_index[3] = {0, 2, 1}, row_ptr[3] = {0, 2, 3};
        float values[3 * 8 * 3] = {};
        auto sparse = second->new_matrix_sparse(col_index, row_ptr, values, {2, 3, 8, 3, 3});
        auto x = second->new_vector(9, true, false), y = second->new_vector(16, true, false);
        sparse->mul(*y, *x);
        sparse->mul_add(*y, *x);
        // Without a compiled kernel the code size would not grow and the next check would fail, so
        // such a host skips the rest.
        if (dynamic_cast<const jit::base_matrix_sparse_impl&>(*sparse).compiled_kernels() == 0)
            GTEST_SKIP() << "this host compiles no block-sparse kernel";
        EXPECT_GT(code.statistics().usedSize(), used);
    }
    // Equality shows that both kernels, for mul and for mul_add, were given back. It holds only
    // while nothing else compiles on the shared core.
    EXPECT_EQ(code.statistics().usedSize(), used);
}

TEST(JitDenseMatrix, ColumnsAreWholeLines)
{
    backend_asmjit::options o = host_options();
    o.f16c = true;
    backend_asmjit b(o);
    // Seventeen floats are 68 bytes, so a column takes 128 bytes, or 32 floats. Seventeen halves
    // are 34 bytes and take 64, which is again 32 elements.
    auto f32 = b.new_matrix_dense(17, 3, true, false);
    EXPECT_EQ(dynamic_cast<backend_asmjit::matrix_dense_impl&>(*f32).m_stride, 32);
    if (b.impl().options.f16c) {
        auto f16 = b.new_matrix_dense(17, 3, true, true);
        EXPECT_EQ(dynamic_cast<backend_asmjit::matrix_dense_impl_f16&>(*f16).m_stride, 32);
    }
    const float scales[17] = {};
    const std::int16_t weights[17 * 3] = {}; // large enough for both widths
    auto i8 = b.new_matrix_dense_quantized(17, 3, {8, 0}, 1, scales, weights, nullptr);
    auto i16 = b.new_matrix_dense_quantized(17, 3, {16, 0}, 2, scales, weights, nullptr);
    // The cast to the quantized class throws for a matrix of another type, so it is tried only
    // where the integer path is available. One line holds 64 elements of one byte or 32 of two.
    if (b.impl().options.ssse3 && b.impl().options.sse41) {
        EXPECT_EQ(dynamic_cast<backend_asmjit::matrix_dense_quantized_impl&>(*i8).m_stride, 64);
        EXPECT_EQ(dynamic_cast<backend_asmjit::matrix_dense_quantized_impl&>(*i16).m_stride, 32);
    }
}

TEST(JitDenseMatrix, HalfPrecisionRoundsAwayFromZero)
{
    backend_asmjit b(host_options());
    if (!b.impl().options.f16c)
        GTEST_SKIP() << "no F16C";
    auto m = b.new_matrix_dense(3, 2, true, true);
    struct Case {
        float in, out;
    };
    // Halves between 2048 and 4096 are 2 apart, so 2049 is a tie; rounding to even would give
    // 2048. 65520 lies midway between 65504, the largest finite half, and 65536, and so becomes
    // infinity.
    for (const Case c : {Case{2049.0f, 2050.0f}, Case{0.1f, 0.0999755859375f},
             Case{65520.0f, std::numeric_limits<float>::infinity()}}) {
        m->set(0, 0, c.in);
        EXPECT_EQ(m->get(0, 0), c.out) << c.in;
    }
    // The column kernel widens in groups of 8, into a vector with room for them.
    m->set(2, 1, -3.5f);
    // Three floats still own a whole line of 64 bytes, so a group of 8 widened values, 32 bytes,
    // fits.
    auto column = b.new_vector(3, true, false);
    m->column(*column, 1);
    EXPECT_EQ(column->get(2), -3.5f);
}

// Every stored byte of a dense matrix, the padding rows included.
template <typename Element> std::vector<unsigned char> stored_bytes(const matrix_dense& m)
{
    // Comparing bytes tells -0.0 from 0.0 and lets equal NaNs match, which comparing floats would
    // not. Element must be the type really stored, or the cast throws.
    const auto& s = dynamic_cast<const jit::dense_storage_matrix<Element>&>(m);
    const auto* p = reinterpret_cast<const unsigned char*>(s.m_data);
    return std::vector<unsigned char>(p, p + sizeof(Element) * static_cast<std::size_t>(s.m_stride) * s.cols());
}

TEST(JitDenseMatrix, RowsStoredAtOnceMatchElementByElementAndKeepThePaddingZero)
{
    // Past one 32 × 32 tile both ways with padded columns; past several bands of rows with rows
    // and columns beyond the last whole block; and past 256 columns, with a band of rows ending
    // inside a line of each column.
    for (const auto& [rows, cols] : {std::pair{40, 35}, std::pair{75, 70}, std::pair{70, 300}}) {
        std::vector<float> values(static_cast<std::size_t>(rows * cols));
        // Signs alternate and every fifth value is larger: k = 0 gives about 2049.1, k = 1 gives
        // -0.1 and k = 5 about -2049.1. A value put in the wrong place is therefore likely to
        // show.
        for (std::size_t k = 0; k < values.size(); ++k)
            values[k] = (k % 2 == 0 ? 1.0f : -1.0f) * (0.1f + 2049.0f * static_cast<float>(k % 5 == 0));
        values[4] = 65520.0f;                                // infinity as a half
        values[static_cast<std::size_t>(9 * cols + 10)] = 3e-6f; // a subnormal half
        values[values.size() / 2] = -1e-9f;                  // flushed to zero
        values[static_cast<std::size_t>(17 * cols + 20)] = 0.0f; // exact zeros, as pruned weights hold
        values[static_cast<std::size_t>(18 * cols + 21)] = -0.0f;
        values[static_cast<std::size_t>(3 * cols + 5)] = -2049.0f; // a tie, rounded away from zero
        values[values.size() - 3] = std::numeric_limits<float>::quiet_NaN();
        // The single byte in front puts the floats at an odd offset, so the code reading
        // image.data() + 1 cannot rely on aligned loads.
        const auto image = modelimage::writer().u8(0).floats(values).data; // misaligned, as in a model
        for (const bool half : {false, true}) {
            backend_asmjit::options o = host_options();
            // The same factory calls give float storage when this flag is off, so the two turns of
            // the loop cover both element types. The half turn is left out on hosts without F16C.
            o.f16c = o.f16c && half;
            if (half && !o.f16c)
                continue;
            backend_asmjit b(o);
            SCOPED_TRACE(testing::Message() << (half ? "half " : "float ") << rows << " x " << cols);
            // The reference is written one element at a time, which does not use the block-wise
            // copying under test.
            auto one_by_one = b.new_matrix_dense(rows, cols, true, true);
            for (int i = 0; i < rows; ++i)
                for (int j = 0; j < cols; ++j)
                    one_by_one->set(i, j, values[static_cast<std::size_t>(i * cols + j)]);
            // Over a matrix holding other values, and laid out in storage never cleared.
            auto at_once = b.new_matrix_dense(rows, cols, true, true);
            // The fill also reaches the padding rows, so the comparison fails if set_rows leaves
            // any of them uncleared.
            at_once->fill_uniform(-1.0f, 1.0f);
            at_once->set_rows(image.data() + 1);
            const auto laid_out = b.new_matrix_dense_from_rows(rows, cols, image.data() + 1);
            const auto bytes = [half](const matrix_dense& m) {
                return half ? stored_bytes<std::uint16_t>(m) : stored_bytes<float>(m);
            };
            EXPECT_EQ(bytes(*at_once), bytes(*one_by_one));
            EXPECT_EQ(bytes(*laid_out), bytes(*one_by_one));
        }
    }
}

TEST(JitDenseMatrix, FillsDrawOverThePaddedStorage)
{
    backend_asmjit b(host_options());
    auto m = b.new_matrix_dense(17, 3, true, false);
    m->fill_uniform(-1.0f, 1.0f);
    // The expected count starts from state 1, which a new backend must therefore have too.
    std::uint64_t expected = 1;
    // Three columns of 32 stored rows make 96 draws, although only 51 elements are visible. A
    // change of the padding would shift the random numbers that follow.
    for (int k = 0; k < 96; ++k) // 32 stored rows per column
        random::draw(expected);
    EXPECT_EQ(b.m_rng, expected);
}

TEST(JitDenseMatrix, ProductsOfOneShapeShareTwoKernels)
{
    backend_asmjit b(host_options());
    auto m1 = b.new_matrix_dense(20, 10, true, false), m2 = b.new_matrix_dense(20, 10, true, false);
    auto x = b.new_vector(10, true, false), y = b.new_vector(20, true, false);
    for (auto* m : {m1.get(), m2.get()}) {
        m->mul(*y, *x);
        m->mul_add(*y, *x);
    }
    // One kernel serves mul and one mul_add. Four entries would mean that each 20 × 10 matrix had
    // compiled its own.
    EXPECT_EQ(b.impl().mvm_f32_cache.size(), 2u);
}

TEST(JitQuantizedMatrix, ScratchIsMadeOnceAndScalesSurviveACopy)
{
    backend_asmjit b(host_options());
    if (!(b.impl().options.ssse3 && b.impl().options.sse41))
        GTEST_SKIP() << "no integer path";
    const int rows = 33, cols = 4;
    std::vector<float> scales(rows);
    for (int i = 0; i < rows; ++i)
        scales[i] = 0.25f * (i + 1);
    std::vector<std::int16_t> weights(rows * cols, 1000);
    auto m = b.new_matrix_dense_quantized(rows, cols, {16, 5}, 2, scales.data(), weights.data(), nullptr);
    auto x = b.new_vector(cols, true, false), y = b.new_vector(rows, true, false);
    EXPECT_EQ(as_jit(*x).m_scratch, nullptr);
    m->mul(*y, *x);
    // The first product makes the scratch buffer on the input vector, not on the matrix. The
    // pointer is kept to show that the second product reuses the buffer.
    std::int16_t* scratch = as_jit(*x).m_scratch;
    ASSERT_NE(scratch, nullptr);
    m->mul_add(*y, *x);
    EXPECT_EQ(as_jit(*x).m_scratch, scratch);

    auto copy = m->clone_to(&b, true);
    const auto& q = dynamic_cast<backend_asmjit::matrix_dense_quantized_impl&>(*copy);
    const auto& original = dynamic_cast<backend_asmjit::matrix_dense_quantized_impl&>(*m);
    // The 33 scales are padded to 64, and the loop runs over the padding as well, so a copy that
    // took only the 33 real ones would be noticed.
    for (int i = 0; i < 64; ++i) // padded to a multiple of 32 with 1.0
        EXPECT_EQ(q.m_scales[i], original.m_scales[i]) << i;
}

TEST(JitQuantizedMatrix, TheMostNegativeProductDoesNotWrap)
{
    // A saturated negative input times the most negative weight is the largest positive term;
    // the processor's rounded 16-bit product of -32768 and -32768 would give -32768 instead.
    backend_asmjit b(host_options());
    const float scale = 1.0f;
    for (int element_size : {1, 2}) {
        SCOPED_TRACE(element_size);
        // At scale 1 both weights stand for -1.0, being -128 / 128 and -32768 / 32768. A result of
        // 128 thus means that the input -1000 was limited to -128.
        const std::int16_t weight = element_size == 1 ? -128 : -32768;
        // One array serves both widths: on little-endian x86 the first byte of the 16-bit -128 is
        // 0x80, which is -128 as an 8-bit value.
        const std::int16_t weights[1] = {weight};
        auto m = b.new_matrix_dense_quantized(1, 1, {8 * element_size, 8}, element_size, &scale, weights, nullptr);
        auto x = filled(b, {-1000.0f}), y = b.new_vector(1, true, false);
        m->mul(*y, *x);
        EXPECT_NEAR(y->get(0), 128.0f, 0.01f);
    }
}

TEST(JitQuantizedMatrix, WithoutQuantizationTheWeightsBecomeFloats)
{
    backend_asmjit::options o = host_options();
    o.ssse3 = false; // the "enableQuantization" setting off
    o.f16c = false;
    backend_asmjit b(o);
    const float scales[2] = {2.0f, 0.5f};
    // The weights are stored by column, so (1, 0) is -128 and (0, 1) is 1. Each becomes weight *
    // row scale / 128; the first is 64 * 2 / 128 = 1.
    const std::int8_t bytes[4] = {64, -128, 1, 127};
    auto m8 = b.new_matrix_dense_quantized(2, 2, {8, 3}, 1, scales, bytes, nullptr);
    auto& d8 = dynamic_cast<matrix_dense&>(*m8);
    EXPECT_EQ(d8.get(0, 0), 64 * 2.0f / 128);
    EXPECT_EQ(d8.get(1, 0), -128 * 0.5f / 128);
    EXPECT_EQ(d8.get(1, 1), 127 * 0.5f / 128);

    // An auxiliary matrix is folded into the float weights and released.
    const int aux_col[1] = {1}, aux_row[3] = {0, 1, 1};
    const float aux_value[1] = {0.5f};
    auto auxiliary = b.new_matrix_sparse(aux_col, aux_row, aux_value, {2, 2, 1, 1, 1});
    auto with_aux = b.new_matrix_dense_quantized(2, 2, {8, 3}, 1, scales, bytes, std::move(auxiliary));
    EXPECT_EQ(with_aux->auxiliary(), nullptr);
    EXPECT_EQ(dynamic_cast<matrix_dense&>(*with_aux).get(0, 1), 1 * 2.0f / 128 + 0.5f);

    // Two-byte weights are divided by 32768 instead of 128, which gives 1 and -0.5 here.
    const std::int16_t words[2] = {16384, -32768};
    auto m16 = b.new_matrix_dense_quantized(2, 1, {16, 3}, 2, scales, words, nullptr);
    EXPECT_EQ(dynamic_cast<matrix_dense&>(*m16).get(0, 0), 16384 * 2.0f / 32768);
    EXPECT_EQ(dynamic_cast<matrix_dense&>(*m16).get(1, 0), -0.5f);
}

TEST(JitQuantizedMatrix, WithoutQuantizationNoAuxiliaryValueIsDropped)
{
    // Quantized blocks at (0, 0) and (1, 1); the auxiliary matrix also holds values at (0, 1)
    // and (1, 0), where the quantized matrix stores nothing.
    backend_asmjit::options o = host_options();
    o.ssse3 = false;
    backend_asmjit b(o);
    const int col_index[2] = {0, 1}, row_ptr[3] = {0, 1, 2};
    // Two block rows and two block columns of 1 × 2 blocks, a 2 × 4 matrix in which only two of
    // the four blocks are quantized.
    const block_shape shape{2, 2, 1, 2, 2};
    const float scales[2] = {1.0f, 1.0f};
    const std::int8_t weights[4] = {64, 64, 32, 32};
    const int aux_cols[4] = {0, 1, 0, 1}, aux_rows[3] = {0, 2, 4};
    const float aux_values[8] = {0.25f, 0.25f, 1.0f, 2.0f, 3.0f, 4.0f, 0.5f, 0.5f};
    auto auxiliary = b.new_matrix_sparse(aux_cols, aux_rows, aux_values, {2, 2, 1, 2, 4});

    auto m = b.new_matrix_sparse_quantized({8, 0}, 1, col_index, row_ptr, shape, scales, weights, std::move(auxiliary));
    EXPECT_EQ(m->auxiliary(), nullptr); // folded in
    auto dense = dynamic_cast<matrix_sparse&>(*m).to_dense();
    // Where both matrices have a block the values add up: 64 / 128 + 0.25 and 32 / 128 + 0.5 are
    // both 0.75. Elsewhere the auxiliary values stand alone, so the result must store the union of
    // both patterns.
    const float expected[2][4] = {{0.75f, 0.75f, 1.0f, 2.0f}, {3.0f, 4.0f, 0.75f, 0.75f}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(dense->get(i, j), expected[i][j]) << i << "," << j;
}

TEST(JitSparseMatrix, KindsAndStorage)
{
    backend_asmjit b(host_options());
    const bool half = b.impl().options.f16c;
    const int col_index[5] = {0, 1, 2, 0, 1}, row_ptr[3] = {0, 3, 5};
    // Sized for the 3 × 2 blocks further down; the 1 × 1 matrix reads only the first five values.
    std::vector<float> values(5 * 3 * 2, 1.0f);
    auto one = b.new_matrix_sparse(col_index, row_ptr, values.data(), {2, 3, 1, 1, 5});
    EXPECT_NE(dynamic_cast<backend_asmjit::matrix_sparse_impl*>(one.get()), nullptr); // never half for 1 x 1
    EXPECT_EQ(dynamic_cast<jit::base_matrix_sparse_impl&>(*one).m_padded_height, 1);

    auto m = b.new_matrix_sparse(col_index, row_ptr, values.data(), {2, 3, 3, 2, 5});
    // Five blocks of six values. The padding is not counted; with columns padded to 8 there would
    // be 80.
    EXPECT_EQ(m->stored_count(), 30);
    EXPECT_EQ(dynamic_cast<backend_asmjit::matrix_sparse_impl_f16*>(m.get()) != nullptr, half);
    struct Case {
        int height, padded;
    };
    // A height of 1 is padded to 8 here because the width is 4; only blocks of exactly 1 × 1 go
    // without padding.
    for (const Case c : {Case{1, 8}, Case{8, 8}, Case{9, 16}})
        EXPECT_EQ(jit::base_matrix_sparse_impl::padded_height_for(c.height, 4), c.padded);
}

TEST(JitSparseMatrix, EntriesSkipEmptyRowsAndCopiesCompileAnew)
{
    backend_asmjit b(host_options());
    // Equal first pointers make block row 0 empty. Both blocks lie in block row 1, first the one
    // in column 1 with 1 and 2, then the one in column 0 with 3 and 4.
    const int col_index[2] = {1, 0}, row_ptr[3] = {0, 0, 2};
    const float values[4] = {1, 2, 3, 4};
    auto m = b.new_matrix_sparse(col_index, row_ptr, values, {2, 2, 2, 1, 2});
    const auto entries = dynamic_cast<jit::base_matrix_sparse_impl&>(*m).entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].row, 2); // block row 0 is empty
    EXPECT_EQ(entries[0].col, 1);
    EXPECT_EQ(entries[2].col, 0);

    auto x = filled(b, {1, 1}), y = b.new_vector(4, true, false);
    m->mul(*y, *x);
    // With an input of ones, row 2 is 1 + 3 and row 3 is 2 + 4. The rows of the empty block row
    // must still be written, as zeros.
    EXPECT_EQ(y->to_floats(), (std::vector<float>{0, 0, 4, 6}));

    // A copy of a float or a quantized matrix starts with empty kernel slots and compiles its own.
    const std::int8_t weights[4] = {64, 32, -64, 16};
    const float scales[4] = {1, 1, 1, 1};
    auto quantized = b.new_matrix_sparse_quantized({8, 0}, 1, col_index, row_ptr, {2, 2, 2, 1, 2}, scales, weights, nullptr);
    // Run once so that this matrix, like the float one, has had its first mul before the loop
    // counts kernels.
    quantized->mul(*y, *x);
    for (const matrix* original : std::initializer_list<const matrix*>{m.get(), quantized.get()}) {
        // Read from the original instead of being fixed at 1, so the test also holds on a host
        // that compiles no such kernel. The copy runs only mul, as the original has, and must
        // reach the same count.
        const int compiled = dynamic_cast<const jit::base_matrix_sparse_impl&>(*original).compiled_kernels();
        auto copy = original->clone();
        EXPECT_EQ(dynamic_cast<jit::base_matrix_sparse_impl&>(*copy).compiled_kernels(), 0);
        auto expected = b.new_vector(4, true, false), got = b.new_vector(4, true, false);
        original->mul(*expected, *x);
        copy->mul(*got, *x);
        EXPECT_EQ(got->to_floats(), expected->to_floats());
        EXPECT_EQ(dynamic_cast<jit::base_matrix_sparse_impl&>(*copy).compiled_kernels(), compiled);
    }
}

TEST(JitSparseMatrix, BlocksTooTallForTheRegistersTakeThePortablePath)
{
    backend_asmjit b(host_options());
    backend_fallback portable;
    const int height = 120; // no register plan holds a column of 120 rows
    const int col_index[2] = {0, 1}, row_ptr[2] = {0, 2};
    std::vector<float> values(2 * height);
    for (std::size_t k = 0; k < values.size(); ++k)
        values[k] = 0.01f * static_cast<float>(k);
    const block_shape shape{1, 2, height, 1, 2};
    auto m = b.new_matrix_sparse(col_index, row_ptr, values.data(), shape);
    // Cloning from the JIT matrix gives the reference the same rounded values, so the comparison
    // measures the product and not the loss from half precision.
    auto reference = m->clone_to(&portable, true); // the values as stored (half precision with F16C)
    auto x = filled(b, {1.5f, -2.0f}), px = filled(portable, {1.5f, -2.0f});
    auto y = b.new_vector(height, true, false), py = portable.new_vector(height, true, false);
    m->mul(*y, *x);
    reference->mul(*py, *px);
    // Row 0 is 1.5 * 0 - 2 * 1.2 = -2.4 and row 119 is 1.5 * 1.19 - 2 * 2.39 = -2.995, before any
    // rounding of the stored values.
    for (int i = 0; i < height; ++i)
        EXPECT_NEAR(y->get(i), py->get(i), 1e-3f) << i;
}

TEST(JitSparseMatrix, ThreadsMayMultiplyWithOneMatrixFromItsFirstProduct)
{
    backend_asmjit b(host_options());
    backend_fallback portable;
    const int col_index[3] = {0, 1, 1}, row_ptr[3] = {0, 2, 3};
    std::vector<float> values(3 * 8 * 2);
    // These are multiples of 0.125 from -0.25 to 0.5, which a half holds exactly, so the tight
    // tolerance below works with either element type.
    for (std::size_t k = 0; k < values.size(); ++k)
        values[k] = 0.125f * static_cast<float>(k % 7) - 0.25f;
    auto m = b.new_matrix_sparse(col_index, row_ptr, values.data(), {2, 2, 8, 2, 3});
    auto reference = m->clone_to(&portable, true);
    auto px = filled(portable, {1, 2, 3, 4}), py = portable.new_vector(16, true, false);
    // The expected result comes from the portable clone, so the matrix itself has run no product
    // and its slots are still empty when the threads start.
    reference->mul_add(*py, *px);

    constexpr int threads = 4;
    std::vector<std::vector<float>> results(threads);
    std::vector<std::thread> pool;
    // The thread number is captured by value, because the loop variable changes while threads run.
    // The results vector already has its full size and each thread writes only its own element, so
    // no lock is needed.
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            auto x = filled(b, {1, 2, 3, 4});
            auto y = b.new_vector(16, true, false);
            m->mul_add(*y, *x);
            results[t] = y->to_floats();
        });
    // Joining comes before reading, since the results and the captured objects are in use until
    // each thread has ended.
    for (auto& th : pool)
        th.join();
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(results[t][i], py->get(i), 1e-5f) << t << ":" << i;
}

} // namespace
} // namespace hnni
