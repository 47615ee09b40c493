// The JIT backend against the portable backend over random shapes, at every feature level this
// machine can run: vectors, dense, half-precision, block-sparse and quantized matrices.

#include "engine/inference/backend_fallback.h"
#include "engine/inference/jit/backend_asmjit.h"
#include "engine/inference/jit/tests/feature_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace hnni {
namespace {

using jit::testing::feature_level;

// Each test builds the same object in both backends, applies the same operation through the shared
// vector or matrix interface and compares the results element by element. The portable backend
// serves as the reference, and the tolerances allow for rounding and for approximated functions.
class JitAgainstPortable : public ::testing::TestWithParam<feature_level> {
protected:
    backend_asmjit jit{GetParam().opts};
    backend_fallback portable;
    // Shapes and values come from this one generator, so adding or reordering a draw changes
    // everything drawn after it in that test. A new fixture per test means that each starts from
    // the same seed.
    std::mt19937 rng{2024};

    int uniform_int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // The same random values in a vector of each backend.
    std::pair<std::unique_ptr<vector>, std::unique_ptr<vector>> vectors(int n, float range = 3.0f)
    {
        auto a = jit.new_vector(n, false, false);
        auto b = portable.new_vector(n, false, false);
        std::uniform_real_distribution<float> d(-range, range);
        for (int i = 0; i < n; ++i) {
            // Drawn once and stored twice; a draw inside each set call would give the backends
            // different inputs.
            const float v = d(rng);
            a->set(i, v);
            b->set(i, v);
        }
        return {std::move(a), std::move(b)};
    }

    static void expect_close(const vector& a, const vector& b, float tolerance)
    {
        // Sizes are compared first because the loop reads b with the indexes of a.
        ASSERT_EQ(a.size(), b.size());
        for (int i = 0; i < a.size(); ++i) {
            // The tolerance is relative for reference values above 1 in magnitude and absolute
            // below that. With 1e-4, a reference of 50 allows 5e-3 and a reference of 0.01 allows
            // 1e-4. A tolerance of zero demands equal values.
            const float scale = std::max(1.0f, std::fabs(b.get(i)));
            ASSERT_NEAR(a.get(i), b.get(i), tolerance * scale) << "element " << i;
        }
    }

    // mul and mul_add of the two matrices over the same random vectors.
    void expect_same_products(const matrix& a, const matrix& b, float tolerance)
    {
        for (bool accumulate : {false, true}) {
            SCOPED_TRACE(accumulate ? "mul_add" : "mul");
            auto [xa, xb] = vectors(a.cols(), 1.0f);
            // The outputs start with equal random values: mul_add has to add to them, and a mul
            // that kept old content in one backend would show up as a difference.
            auto [ya, yb] = vectors(a.rows(), 1.0f);
            accumulate ? a.mul_add(*ya, *xa) : a.mul(*ya, *xa);
            accumulate ? b.mul_add(*yb, *xb) : b.mul(*yb, *xb);
            expect_close(*ya, *yb, tolerance);
        }
    }
};

TEST_P(JitAgainstPortable, VectorOperations)
{
    struct Case {
        const char* name;
        float tolerance;
        // Runs on either backend. Cases without a second operand ignore it, and out holds the same
        // random values in both backends beforehand, so an operation may also read its output.
        std::function<void(const vector& x, const vector& other, vector& out)> run;
    };
    // softmax_pruned also returns a value; storing it in element 0 lets the element comparison
    // cover it, at the price of that element's own result.
    const Case cases[] = {
        {"add_to", 1e-6f, [](const vector& x, const vector&, vector& out) { x.add_to(out); }},
        {"add", 1e-6f, [](const vector& x, const vector& o, vector& out) { x.add(out, o); }},
        {"mul_to", 1e-6f, [](const vector& x, const vector&, vector& out) { x.mul_to(out); }},
        {"mul", 1e-6f, [](const vector& x, const vector& o, vector& out) { x.mul(out, o); }},
        {"scale", 1e-6f, [](const vector& x, const vector&, vector& out) { x.scale(out, -1.5f); }},
        {"scale_add_to", 1e-6f, [](const vector& x, const vector&, vector& out) { x.scale_add_to(out, 0.25f); }},
        {"relu", 0.0f, [](const vector& x, const vector&, vector& out) { x.relu(out); }},
        {"tanh", 2e-3f, [](const vector& x, const vector&, vector& out) { x.tanh(out); }},
        {"sigmoid", 2e-3f, [](const vector& x, const vector&, vector& out) { x.sigmoid(out); }},
        {"leaky_relu", 1e-6f, [](const vector& x, const vector&, vector& out) { x.leaky_relu(out, 0.2f); }},
        {"elu", 1e-6f, [](const vector& x, const vector&, vector& out) { x.elu(out, 0.7f); }},
        {"softmax", 3e-3f, [](const vector& x, const vector&, vector& out) { x.softmax(out); }},
        {"one_minus", 0.0f, [](const vector& x, const vector&, vector& out) { x.one_minus(out); }},
        {"softmax_pruned", 3e-3f,
            [](const vector& x, const vector&, vector& out) { out.set(0, x.softmax_pruned(out, 0.3f)); }},
    };
    for (int round = 0; round < 6; ++round) {
        // Lengths from 1 to 70 can fill whole SIMD registers or leave a remainder of elements.
        const int n = uniform_int(1, 70);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " n=" << n);
            // New vectors for each case keep the result of one operation from feeding the next.
            auto [xa, xb] = vectors(n);
            auto [oa, ob] = vectors(n);
            auto [ya, yb] = vectors(n);
            c.run(*xa, *oa, *ya);
            c.run(*xb, *ob, *yb);
            expect_close(*ya, *yb, c.tolerance);
        }
    }
}

TEST_P(JitAgainstPortable, DenseMatrices)
{
    for (int round = 0; round < 5; ++round) {
        const int rows = uniform_int(1, 260), cols = uniform_int(1, 150);
        for (bool parameter : {false, true}) { // parameters are half precision where F16C is allowed
            SCOPED_TRACE(::testing::Message() << rows << "x" << cols << (parameter ? " parameter" : ""));
            auto a = jit.new_matrix_dense(rows, cols, true, parameter);
            std::uniform_real_distribution<float> d(-1.0f, 1.0f);
            for (int j = 0; j < cols; ++j)
                for (int i = 0; i < rows; ++i)
                    a->set(i, j, d(rng));
            // Filling b from the original draws would count storage rounding as product error: 0.1
            // becomes about 0.09998 in half precision.
            auto b = a->clone_to(&portable, parameter); // the values as stored, half-rounded or not
            expect_same_products(*a, *b, 1e-4f * cols);
        }
    }
}

TEST_P(JitAgainstPortable, BlockSparseMatrices)
{
    // Heights of 4, 8, 16 and 24 are multiples of the four floats in an SSE register; 1 and 3 are
    // not.
    const std::pair<int, int> blocks[] = {{1, 1}, {4, 1}, {8, 2}, {16, 1}, {3, 5}, {24, 4}};
    for (auto [bh, bw] : blocks) {
        const int block_rows = uniform_int(1, 20), block_cols = uniform_int(1, 12);
        // Compressed rows: the blocks of row r are entries row_ptr[r] up to but not including
        // row_ptr[r + 1] of col_index. Rows with 2, 0 and 1 blocks give row_ptr 0, 2, 2, 3, one
        // entry more than there are rows.
        std::vector<int> row_ptr{0}, col_index;
        for (int r = 0; r < block_rows; ++r) {
            // A position holds a block with a chance of one in four, and column indexes ascend
            // within a row. Empty rows can occur, and so can a matrix with no blocks, where
            // col_index and values are empty.
            for (int c = 0; c < block_cols; ++c)
                if (uniform_int(0, 3) == 0)
                    col_index.push_back(c);
            row_ptr.push_back(static_cast<int>(col_index.size()));
        }
        const block_shape shape{block_rows, block_cols, bh, bw, static_cast<int>(col_index.size())};
        std::vector<float> values(col_index.size() * bh * bw);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (float& v : values)
            v = d(rng);
        SCOPED_TRACE(::testing::Message() << "blocks " << bh << "x" << bw << " count " << shape.block_count);

        // Here b is a copy of what a stored; the quantized part below instead builds both matrices
        // from the same raw arrays.
        auto a = jit.new_matrix_sparse(col_index.data(), row_ptr.data(), values.data(), shape);
        auto b = a->clone_to(&portable, true);
        // A row sums at most bw * block_cols products, so the tolerance scales with that: 3x5
        // blocks in 12 block columns allow 6e-3.
        expect_same_products(*a, *b, 1e-4f * bw * block_cols);

        // Quantized weights of both widths, with the shift the loader uses for activations.
        for (int element_size : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << "quantized " << element_size * 8 << " bits");
            const quantization q{8 * element_size, 10};
            std::vector<std::uint8_t> weights(values.size() * element_size);
            for (std::size_t k = 0; k < values.size(); ++k) {
                // The symmetric range keeps -128 and -32768 out of the weights.
                const int w = uniform_int(element_size == 1 ? -127 : -32767, element_size == 1 ? 127 : 32767);
                if (element_size == 1) {
                    weights[k] = static_cast<std::uint8_t>(w);
                } else {
                    // Low byte first, the way x86 stores a 16-bit integer: -2 is 0xFFFE and is
                    // written as FE, then FF.
                    weights[2 * k] = static_cast<std::uint8_t>(w & 0xFF);
                    weights[2 * k + 1] = static_cast<std::uint8_t>((w >> 8) & 0xFF);
                }
            }
            // There is one scale per matrix row, not per block row. The values lie between 0.25
            // and 0.75; a zero scale would hide differences in its row.
            std::vector<float> scales(static_cast<std::size_t>(block_rows) * bh);
            for (float& s : scales)
                s = 0.5f + d(rng) * 0.25f;
            auto qa = jit.new_matrix_sparse_quantized(
                q, element_size, col_index.data(), row_ptr.data(), shape, scales.data(), weights.data(), nullptr);
            auto qb = portable.new_matrix_sparse_quantized(
                q, element_size, col_index.data(), row_ptr.data(), shape, scales.data(), weights.data(), nullptr);
            // Half-precision storage rounds when quantization is off and F16C is on.
            expect_same_products(*qa, *qb, 3e-3f * bw * block_cols);
            // Copied to the portable backend, every weight keeps its column.
            expect_same_products(*qa, *qa->clone_to(&portable, true), 3e-3f * bw * block_cols);
        }
    }
}

TEST_P(JitAgainstPortable, QuantizedDenseMatrices)
{
    for (int element_size : {1, 2}) {
        const int rows = uniform_int(1, 300), cols = uniform_int(1, 140);
        SCOPED_TRACE(::testing::Message() << rows << "x" << cols << " " << element_size * 8 << " bits");
        std::vector<std::uint8_t> weights(static_cast<std::size_t>(rows) * cols * element_size);
        // Random bytes serve both widths: with two-byte weights each pair forms one int16, so the
        // whole range, -32768 included, can occur.
        for (auto& w : weights)
            w = static_cast<std::uint8_t>(uniform_int(0, 255));
        if (element_size == 1)
            for (auto& w : weights)
                w = w == 0x80 ? 0x81 : w; // keep -128 out: the portable and JIT terms differ there
        // Scales run from 0.01 to 1.00 and are never zero, so each row's sum stays visible in the
        // output.
        std::vector<float> scales(rows);
        for (float& s : scales)
            s = 0.01f * uniform_int(1, 100);
        const quantization q{8 * element_size, 8}; // no accumulator saturates at this shift
        auto a = jit.new_matrix_dense_quantized(rows, cols, q, element_size, scales.data(), weights.data(), nullptr);
        auto b
            = portable.new_matrix_dense_quantized(rows, cols, q, element_size, scales.data(), weights.data(), nullptr);
        expect_same_products(*a, *b, 3e-3f * cols);
    }
}

// The level name becomes part of the test name, so gtest needs the names to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(FeatureLevels, JitAgainstPortable, ::testing::ValuesIn(jit::testing::feature_levels()),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace hnni
