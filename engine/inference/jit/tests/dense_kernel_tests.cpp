/*
 * Checks the JIT matrix-vector kernels against plain scalar loops for two float and two integer
 * weight kinds. A dense_product fills a matrix and its vectors with random data; its check method
 * works out the expected output from those buffers first and then runs the kernel, which writes
 * its result over y. Later tests pin the saturation of integer sums and the set of kernels left in
 * the cache after a streamed or a tiled product.
 */
#include "engine/inference/fixed_point.h"
#include "engine/inference/jit/backend_impl.h"
#include "engine/inference/jit/half.h"
#include "engine/inference/jit/mvm_frame.h"
#include "engine/inference/jit/tests/feature_levels.h"
#include "engine/inference/jit/tests/guarded_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace hnni::jit {
namespace {

using testing::feature_level;
using testing::float_storage_bytes;
using testing::guarded_buffer;

// Column length in elements: whole 64-byte lines.
int stride_of(int rows, weight_kind kind)
{
    const int size = element_size(kind);
    // Rounds the column's bytes up to a multiple of 64 and converts back to elements: 17 rows of
    // 4-byte floats take 68 bytes, which become 128, a stride of 32.
    return (size * rows + 63) / 64 * 64 / size;
}

// A random dense matrix in the column layout the kernels read, with its input and output
// vectors in guarded storage, and the product computed by plain loops.
struct dense_product {
    dense_product(int rows, int cols, weight_kind kind)
        : rows(rows)
        , cols(cols)
        , kind(kind)
        , stride(stride_of(rows, kind))
        , mat(static_cast<std::size_t>(stride) * cols * element_size(kind))
        , x(is_float(kind) ? float_storage_bytes(cols) : 2 * float_storage_bytes(cols) + 128)
        , y(is_float(kind) ? float_storage_bytes(rows) : 2 * float_storage_bytes(rows) + 128)
    {
        // Seeding from the shape makes a failure repeatable and gives two products of the same
        // shape and kind equal contents.
        std::mt19937 rng(rows * 131 + cols);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::uniform_int_distribution<int> word(-32767, 32767), byte(-128, 127);
        for (int j = 0; j < cols; ++j) {
            for (int i = 0; i < rows; ++i) {
                const std::size_t at = static_cast<std::size_t>(j) * stride + i;
                switch (kind) {
                case weight_kind::f32: mat.as<float>()[at] = value(rng); break;
                case weight_kind::f16: mat.as<std::uint16_t>()[at] = float_to_half(value(rng)); break;
                case weight_kind::i16: mat.as<std::int16_t>()[at] = static_cast<std::int16_t>(word(rng)); break;
                case weight_kind::i8: mat.as<std::int8_t>()[at] = static_cast<std::int8_t>(byte(rng)); break;
                }
            }
            // Integer inputs end up within -511..511, since 32767 / 64 truncates to 511; the
            // starting outputs below stay within -8191..8191.
            if (is_float(kind))
                x.as<float>()[j] = value(rng);
            else
                x.as<std::int16_t>()[j] = static_cast<std::int16_t>(word(rng) / 64);
        }
        // The outputs get random content even when the kernel is meant to overwrite them, so one
        // that adds to y by mistake gives a mismatch.
        for (int i = 0; i < rows; ++i) {
            if (is_float(kind))
                y.as<float>()[i] = value(rng);
            else
                y.as<std::int16_t>()[i] = static_cast<std::int16_t>(word(rng) / 4);
        }
    }

    // Returns a weight as double, which holds the values of these four kinds exactly, so check can
    // cast an integer weight back to int without loss.
    double weight(int i, int j) const
    {
        const std::size_t at = static_cast<std::size_t>(j) * stride + i;
        auto& m = const_cast<guarded_buffer&>(mat);
        switch (kind) {
        case weight_kind::f32: return m.as<float>()[at];
        case weight_kind::f16: return half_to_float(m.as<std::uint16_t>()[at]);
        case weight_kind::i16: return m.as<std::int16_t>()[at];
        case weight_kind::i8: return m.as<std::int8_t>()[at];
        }
        return 0;
    }

    void check(mvm_kernel kernel, bool accumulate)
    {
        // A failed ASSERT returns from check only; the calling test carries on with its next
        // shape.
        ASSERT_NE(kernel, nullptr);
        // Both accumulators are filled whatever the kind, but only the one that matches it is
        // compared at the end.
        std::vector<double> expected(rows);
        std::vector<std::int16_t> fixed(rows);
        for (int i = 0; i < rows; ++i) {
            expected[i] = accumulate ? (is_float(kind) ? y.as<float>()[i] : 0.0) : 0.0;
            fixed[i] = accumulate ? y.as<std::int16_t>()[i] : 0;
        }
        // Each row takes its terms in ascending column order. Order matters once a saturating sum
        // reaches a limit: 30000 + 5000 - 5000 clips to 32767 and ends at 27767, while 30000 -
        // 5000 + 5000 stays at 30000.
        for (int j = 0; j < cols; ++j) {
            for (int i = 0; i < rows; ++i) {
                if (is_float(kind)) {
                    expected[i] += weight(i, j) * x.as<float>()[j];
                } else {
                    const int w = static_cast<int>(weight(i, j));
                    const std::int16_t t = fixed_point::term(x.as<std::int16_t>()[j], w, element_size(kind));
                    fixed[i] = fixed_point::accumulate(fixed[i], t);
                }
            }
        }
        kernel(mat.data(), x.data(), y.data(), 0, static_cast<std::uint32_t>(stride));
        for (int i = 0; i < rows; ++i) {
            // The float tolerance grows with the columns because each one adds a rounded product:
            // 64 columns allow 6.5e-3. Integer results must match exactly.
            if (is_float(kind))
                ASSERT_NEAR(y.as<float>()[i], expected[i], 1e-4 * (cols + 1)) << "row " << i;
            else
                ASSERT_EQ(y.as<std::int16_t>()[i], fixed[i]) << "row " << i;
        }
    }

    int rows, cols;
    weight_kind kind;
    // Members initialize in declaration order and the size of mat is computed from stride, so
    // stride must stay declared before mat.
    int stride;
    guarded_buffer mat, x, y;
};

class DenseKernels : public ::testing::TestWithParam<feature_level> {
protected:
    // The fixture is built anew for each test, so the kernel caches that the later tests count
    // start out empty.
    backend_impl impl{GetParam().opts};
};

TEST_P(DenseKernels, ProductsMatchScalarLoopsForEveryKindAndTiling)
{
    const weight_kind kinds[] = {weight_kind::f32, weight_kind::f16, weight_kind::i16, weight_kind::i8};
    for (weight_kind kind : kinds) {
        if (!mvm_kind_supported(impl.options, kind)) {
            EXPECT_EQ(impl.compile_mvm(8, 8, false, kind), nullptr);
            continue;
        }
        const int tile = mvm_row_tile(impl.options, kind);
        struct Shape {
            int rows, cols;
        };
        // Direct kernels, one row or column past a tile, a ragged column tile of 2, both at once.
        const Shape shapes[] = {{1, 1}, {5, 3}, {17, 64}, {tile, 64}, {tile + 1, 64}, {tile, 65}, {33, 130},
            {2 * tile + 5, 70}, {9, 0}, {70, 7}, {200, 19}};
        for (const Shape& s : shapes) {
            for (bool accumulate : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                    << "kind " << int(kind) << " " << s.rows << "x" << s.cols << (accumulate ? " accumulate" : ""));
                dense_product p(s.rows, s.cols, kind);
                spinlock_lock(&impl.compile_lock);
                mvm_kernel kernel = impl.compile_mvm(s.rows, s.cols, accumulate, kind);
                spinlock_unlock(&impl.compile_lock);
                p.check(kernel, accumulate);
                // p.y already holds the first kernel's result, so the streaming kernel gets a new
                // product with the same starting data.
                dense_product streamed(s.rows, s.cols, kind);
                streamed.check(impl.compile_mvm_streaming(s.rows, s.cols, accumulate, kind), accumulate);
            }
        }
    }
}

TEST_P(DenseKernels, FixedPointAccumulatorsSaturate)
{
    if (!impl.options.ssse3)
        GTEST_SKIP() << "no integer kernels at this level";
    dense_product p(8, 4, weight_kind::i16);
    for (int j = 0; j < 4; ++j) {
        p.x.as<std::int16_t>()[j] = j % 2 == 0 ? 32767 : 32767;
        for (int i = 0; i < 8; ++i)
            p.mat.as<std::int16_t>()[j * p.stride + i] = static_cast<std::int16_t>(i < 4 ? 30000 : -30000);
    }
    // check compares with the scalar loops; the literals after it prove that the data really
    // reached both int16 limits, which agreement alone would not show. Rows 0 to 3 sum positive
    // terms and rows 4 to 7 negative ones.
    p.check(impl.compile_mvm(8, 4, false, weight_kind::i16), false);
    EXPECT_EQ(p.y.as<std::int16_t>()[0], 32767);
    EXPECT_EQ(p.y.as<std::int16_t>()[7], -32768);
}

TEST_P(DenseKernels, MatricesLargerThanTheCachesAreStreamed)
{
    // The limit becomes 16384 bytes, and the 65x64 float matrix below takes 16640 bytes even
    // before its columns are padded.
    impl.mvm_streaming_bytes = 64 * 64 * 4; // so that a small matrix counts as large
    ASSERT_NE(impl.fetch_mvm(65, 64, false, weight_kind::f32), nullptr);
    EXPECT_EQ(impl.mvm_f32_cache.size(), 1u); // one kernel, no tiles
}

TEST_P(DenseKernels, TilesOfTheDriverAreSharedThroughTheCache)
{
    const int tile = mvm_row_tile(impl.options, weight_kind::f32);
    ASSERT_NE(impl.fetch_mvm(tile + 1, 130, false, weight_kind::f32), nullptr);
    // The driver, its first column tile (two row tiles, writing) and the accumulating tiles
    // of 64 and 2 columns (two row tiles each).
    EXPECT_EQ(impl.mvm_f32_cache.size(), 1u + 2u + 4u);
    // The corner tile: tile + 1 rows leave one row over, and 130 columns leave two after two tiles
    // of 64. It accumulates because it is not the first column tile.
    EXPECT_NE(impl.mvm_f32_cache.find(mvm_key{1, 2, 1}), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(FeatureLevels, DenseKernels, ::testing::ValuesIn(testing::feature_levels()),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace hnni::jit
