/*
 * Compares generated block-sparse matrix-vector kernels with plain scalar loops. A sparse_product
 * draws random blocks and vectors from a fixed seed, compiles a kernel for its row structure, and
 * check computes the expected output before running the kernel over the same storage. The
 * parameterized tests repeat this at each feature level the host can run, over block shapes,
 * weight kinds and register plans, and cover empty rows, shifted row pointers and blocks that are
 * too tall. A last test checks the planner's numbers directly, without generating code.
 */
#include "engine/inference/fixed_point.h"
#include "engine/inference/jit/backend_impl.h"
#include "engine/inference/jit/bspmvm_plan.h"
#include "engine/inference/jit/half.h"
#include "engine/inference/jit/mvm_frame.h"
#include "engine/inference/jit/tests/feature_levels.h"
#include "engine/inference/jit/tests/guarded_buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace hnni::jit {
namespace {

using testing::feature_level;
using testing::float_storage_bytes;
using testing::guarded_buffer;

// Rounds a column up to whole 32-byte groups of floats: height 3 gives 43 / 32 * 8 = 8 and height
// 9 gives 67 / 32 * 8 = 16. 1x1 blocks stay unpadded.
int padded_height_of(int block_height, int block_width)
{
    return block_height == 1 && block_width == 1 ? 1 : (4 * block_height + 31) / 32 * 8;
}

// A random block-sparse matrix in the padded block layout the kernels read (allocated with the
// exact size the matrices allocate, ending at a guard page), its vectors, and the product by
// plain loops in the portable order.
struct sparse_product {
    sparse_product(int block_height, int block_width, const std::vector<int>& blocks_per_row, weight_kind kind)
        : bh(block_height)
        , bw(block_width)
        , ph(padded_height_of(block_height, block_width))
        , kind(kind)
    {
        row_blocks.push_back(0);
        // Running totals, one entry more than there are block rows: {2, 0, 5} gives {0, 2, 2, 7},
        // and an empty row repeats its start.
        for (int n : blocks_per_row)
            row_blocks.push_back(row_blocks.back() + n);
        const int count = row_blocks.back();
        const int block_cols = 5;
        rows = bh * static_cast<int>(blocks_per_row.size());
        cols = bw * block_cols;

        // Seeded from the shape and block count, so a failing case gets the same data on every
        // run.
        std::mt19937 rng(bh * 1000 + bw * 10 + count);
        std::uniform_int_distribution<int> column(0, block_cols - 1), word(-2000, 2000), byte(-128, 127);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (int b = 0; b < count; ++b)
            column_blocks.push_back(column(rng));

        const int size = element_size(kind);
        values = std::make_unique<guarded_buffer>(bspmvm_values_bytes(count, ph, bw, size));
        weights.assign(static_cast<std::size_t>(count) * bh * bw, 0.0);
        for (int b = 0; b < count; ++b)
            for (int c = 0; c < bw; ++c)
                for (int r = 0; r < bh; ++r) {
                    // Kernel storage steps by the padded height, the reference by the real one.
                    // For 3x2 blocks padded to 8, block 1, column 1, row 2 is element 26 here and
                    // 11 in weights. The padding rows keep the zeros the buffer starts with.
                    const std::size_t at = (static_cast<std::size_t>(b) * bw + c) * ph + r;
                    double& w = weights[(static_cast<std::size_t>(b) * bw + c) * bh + r];
                    switch (kind) {
                    case weight_kind::f32: w = values->as<float>()[at] = value(rng); break;
                    case weight_kind::f16:
                        values->as<std::uint16_t>()[at] = float_to_half(value(rng));
                        // The reference takes the weight back from its stored half, so the
                        // comparison does not include the loss of the conversion.
                        w = half_to_float(values->as<std::uint16_t>()[at]);
                        break;
                    case weight_kind::i16:
                        // The product stays within -32000 to 32000, so the cast to 16 bits loses
                        // nothing.
                        w = values->as<std::int16_t>()[at] = static_cast<std::int16_t>(word(rng) * 16);
                        break;
                    case weight_kind::i8:
                        w = values->as<std::int8_t>()[at] = static_cast<std::int8_t>(byte(rng));
                        break;
                    }
                }

        const bool fl = is_float(kind);
        x = std::make_unique<guarded_buffer>(fl ? float_storage_bytes(cols) : 2 * float_storage_bytes(cols) + 128);
        y = std::make_unique<guarded_buffer>(fl ? float_storage_bytes(rows) : 2 * float_storage_bytes(rows) + 128);
        for (int j = 0; j < cols; ++j)
            fl ? void(x->as<float>()[j] = value(rng))
               : void(x->as<std::int16_t>()[j] = static_cast<std::int16_t>(word(rng)));
        // The output starts with random values, so a kernel that wrongly adds to them, or skips an
        // empty row it should zero, shows up.
        for (int i = 0; i < rows; ++i)
            fl ? void(y->as<float>()[i] = value(rng))
               : void(y->as<std::int16_t>()[i] = static_cast<std::int16_t>(word(rng)));
    }

    bspmvm_kernel compile(backend_impl& impl, bool accumulate) const
    {
        return impl.compile_bspmvm(rows / bh, ph, bh, bw, row_blocks.data(), accumulate, kind);
    }

    // Running the kernel overwrites y, so the starting values must be read first. A second check
    // on the same object accumulates onto the first one's result.
    void check(bspmvm_kernel kernel, bool accumulate)
    {
        ASSERT_NE(kernel, nullptr);
        const bool fl = is_float(kind);
        std::vector<double> expected(rows);
        std::vector<std::int16_t> fixed(rows);
        for (int i = 0; i < rows; ++i) {
            expected[i] = accumulate && fl ? y->as<float>()[i] : 0.0;
            fixed[i] = accumulate && !fl ? y->as<std::int16_t>()[i] : 0;
        }
        for (int r = 0; r + 1 < static_cast<int>(row_blocks.size()); ++r)
            for (int b = row_blocks[r]; b < row_blocks[r + 1]; ++b)
                for (int c = 0; c < bw; ++c) {
                    const int j = column_blocks[b] * bw + c;
                    for (int i = 0; i < bh; ++i) {
                        const double w = weights[(static_cast<std::size_t>(b) * bw + c) * bh + i];
                        if (fl) {
                            expected[r * bh + i] += w * x->as<float>()[j];
                        } else {
                            const auto t
                                = fixed_point::term(x->as<std::int16_t>()[j], static_cast<int>(w), element_size(kind));
                            fixed[r * bh + i] = fixed_point::accumulate(fixed[r * bh + i], t);
                        }
                    }
                }
        kernel(values->data(), x->data(), y->data(), column_blocks.data());
        // Floats get a tolerance because the reference sums in double, while fixed-point results
        // must match bit for bit.
        for (int i = 0; i < rows; ++i) {
            if (fl)
                ASSERT_NEAR(y->as<float>()[i], expected[i], 1e-4) << "row " << i;
            else
                ASSERT_EQ(y->as<std::int16_t>()[i], fixed[i]) << "row " << i;
        }
    }

    int bh, bw, ph;
    weight_kind kind;
    int rows = 0, cols = 0;
    std::vector<std::int32_t> row_blocks, column_blocks;
    // A double holds each of the four weight kinds exactly, so converting back to int for the
    // fixed-point term is lossless.
    std::vector<double> weights;
    std::unique_ptr<guarded_buffer> values, x, y;
};

class SparseKernels : public ::testing::TestWithParam<feature_level> { };

TEST_P(SparseKernels, ProductsMatchScalarLoopsForEveryShapeAndPlan)
{
    struct Shape {
        int bh, bw;
    };
    // Heights such as 3, 5 and 9 leave partly filled vectors; 52 is the tallest float block that
    // fits with four lanes, at 13 vectors.
    const Shape shapes[] = {{1, 1}, {1, 4}, {3, 2}, {4, 1}, {8, 1}, {9, 3}, {16, 1}, {16, 4}, {5, 5}, {24, 2}, {52, 1}};
    struct Plan {
        int budget, multiplier;
    };
    const Plan plans[] = {{4, 1}, {2, 1}, {13, 1}, {1, 1}, {4, 2}, {3, 9}};
    // Empty rows, remainders of every unroll factor up to 6, a long row.
    const std::vector<int> blocks_per_row = {2, 0, 5, 1, 0, 3, 4, 13, 6};
    const weight_kind kinds[] = {weight_kind::f32, weight_kind::f16, weight_kind::i16, weight_kind::i8};

    for (const Plan& plan : plans) {
        options o = GetParam().opts;
        o.accumulator_budget = plan.budget;
        o.unroll_multiplier = plan.multiplier;
        backend_impl impl(o);
        for (weight_kind kind : kinds) {
            if (!mvm_kind_supported(o, kind))
                continue;
            for (const Shape& s : shapes) {
                for (bool accumulate : {false, true}) {
                    SCOPED_TRACE(::testing::Message()
                        << "plan " << plan.budget << "/" << plan.multiplier << " kind " << int(kind) << " block "
                        << s.bh << "x" << s.bw << (accumulate ? " accumulate" : ""));
                    sparse_product p(s.bh, s.bw, blocks_per_row, kind);
                    // Planned from the backend's own options and the padded height, to predict
                    // whether compile will refuse this case.
                    const bspmvm_plan plan = plan_bspmvm(impl.options, kind, p.ph, s.bh, s.bw);
                    if (!is_float(kind) && accumulate && plan.tail) {
                        // Whole-vector stores cannot accumulate such rows: the portable path does.
                        EXPECT_EQ(p.compile(impl, accumulate), nullptr);
                        continue;
                    }
                    p.check(p.compile(impl, accumulate), accumulate);
                }
            }
        }
    }
}

TEST_P(SparseKernels, EmptyRowsAreZeroedOrLeftAlone)
{
    // Three block rows of height 8 give 24 outputs, so elements 0 and 23 lie in the empty first
    // and last block rows.
    backend_impl impl(GetParam().opts);
    sparse_product p(8, 2, {0, 3, 0}, weight_kind::f32);
    const float untouched = p.y->as<float>()[0];
    p.check(p.compile(impl, true), true);
    EXPECT_EQ(p.y->as<float>()[0], untouched);
    p.check(p.compile(impl, false), false);
    EXPECT_EQ(p.y->as<float>()[0], 0.0f);
    EXPECT_EQ(p.y->as<float>()[23], 0.0f);
}

TEST_P(SparseKernels, RowPointersNeedNotStartAtZero)
{
    backend_impl impl(GetParam().opts);
    sparse_product p(4, 1, {2, 3, 1}, weight_kind::f32);
    // Block row 0 now starts at block 2: its two blocks are unused, the product skips them.
    std::vector<std::int32_t> shifted = {2, 2, 5, 6};
    // The kernel is built from the shifted pointers, so row_blocks must be set to the same values
    // before check walks the rows.
    auto kernel = impl.compile_bspmvm(3, p.ph, 4, 1, shifted.data(), false, weight_kind::f32);
    p.row_blocks = shifted;
    p.check(kernel, false);
}

TEST_P(SparseKernels, BlocksTooTallForTheRegistersAreRefused)
{
    backend_impl impl(GetParam().opts);
    // Thirteen vectors per column is the limit: 104 rows fit with eight lanes and 52 with four,
    // and one more row needs a fourteenth.
    const int lanes = impl.options.avx ? 8 : 4;
    sparse_product fits(13 * lanes, 1, {1, 2}, weight_kind::f32);
    fits.check(fits.compile(impl, false), false);
    sparse_product too_tall(13 * lanes + 1, 1, {1, 2}, weight_kind::f32);
    EXPECT_EQ(too_tall.compile(impl, false), nullptr);
}

INSTANTIATE_TEST_SUITE_P(FeatureLevels, SparseKernels, ::testing::ValuesIn(testing::feature_levels()),
    [](const auto& info) { return info.param.name; });

TEST(SparseKernelPlan, FollowsTheBudgetAndTheBlockWidth)
{
    options avx(false);
    avx.avx = avx.avx2 = true;
    struct Case {
        int bh, bw, budget;
        int lanes, l, group, unroll, sets;
    };
    // In each case sets equals group times unroll. An 8x4 block needs one vector per column, so a
    // budget of 4 keeps all four columns apart; 40 rows need five vectors, over the budget of 4,
    // and fall back to a single set.
    const Case cases[] = {
        {16, 1, 4, 8, 2, 1, 2, 2}, // r = 2 >= w: U = 2
        {8, 1, 2, 8, 1, 1, 2, 2}, {8, 4, 4, 8, 1, 4, 1, 4}, // r = w: one set per block column
        {8, 3, 2, 8, 1, 1, 1, 1}, // 1 < r < w, w mod r != 0
        {8, 6, 3, 8, 1, 3, 1, 3}, // 1 < r < w, w mod r == 0
        {40, 2, 4, 8, 5, 1, 1, 1}, // one column needs more vectors than the budget
        {8, 1, 20, 8, 1, 1, 13, 13}, // the budget is capped at 13
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bh << "x" << c.bw << " budget " << c.budget);
        options o = avx;
        o.accumulator_budget = c.budget;
        const bspmvm_plan plan = plan_bspmvm(o, weight_kind::f32, (c.bh + 7) / 8 * 8, c.bh, c.bw);
        EXPECT_EQ(plan.lanes, c.lanes);
        EXPECT_EQ(plan.vectors_per_column, c.l);
        EXPECT_EQ(plan.group, c.group);
        EXPECT_EQ(plan.unroll, c.unroll);
        EXPECT_EQ(plan.sets, c.sets);
        EXPECT_TRUE(plan.fits());
    }
    // Fixed point without AVX2 falls back to SSE forms even when AVX is allowed.
    options avx_only(false);
    // 256-bit integer arithmetic needs AVX2, so the plan uses 128-bit registers, which hold eight
    // 16-bit lanes.
    avx_only.avx = avx_only.fma = avx_only.ssse3 = true;
    const bspmvm_plan fixed = plan_bspmvm(avx_only, weight_kind::i16, 16, 16, 1);
    EXPECT_FALSE(fixed.session_options.avx);
    EXPECT_EQ(fixed.lanes, 8);
}

} // namespace
} // namespace hnni::jit
