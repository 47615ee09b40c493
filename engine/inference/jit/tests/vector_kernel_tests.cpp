/*
 * Compiles kernels through `backend_impl` for a chosen set of lengths at each feature level and
 * compares their output with plain scalar arithmetic. Operands come from a generator seeded by the
 * length and live in guarded buffers sized by `float_storage_bytes`. Each test copies the values a
 * kernel is about to overwrite, runs the kernel, then computes the expected result from that copy.
 * The softmax tests share `reference_softmax` as their exact answer, with tolerances wide enough
 * for an approximated exponential.
 */
#include "engine/inference/jit/backend_impl.h"
#include "engine/inference/jit/tests/feature_levels.h"
#include "engine/inference/jit/tests/guarded_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

namespace hnni::jit {
namespace {

using testing::feature_level;
using testing::float_storage_bytes;
using testing::guarded_buffer;

// Three operands of n floats in guarded vector storage.
struct operands {
    explicit operands(int n)
        : n(n)
        , dst(float_storage_bytes(n))
        , a(float_storage_bytes(n))
        , b(float_storage_bytes(n))
    {
        // Seeding with the length makes a failure at a given n repeat with the same values.
        std::mt19937 rng(n);
        std::uniform_real_distribution<float> d(-4.0f, 4.0f);
        for (int i = 0; i < n; ++i) {
            // The destination needs real values too, because add_to, mul_to and scale_add_to read
            // it as an operand.
            dst.as<float>()[i] = d(rng);
            a.as<float>()[i] = d(rng);
            b.as<float>()[i] = d(rng);
        }
    }
    float* out() { return dst.as<float>(); }
    float* x() { return a.as<float>(); }
    float* y() { return b.as<float>(); }

    int n;
    guarded_buffer dst, a, b;
};

class VectorKernels : public ::testing::TestWithParam<feature_level> {
protected:
    // Built anew for each test from the level's options; GetParam is already valid while the
    // fixture is constructed.
    backend_impl impl{GetParam().opts};
};

TEST_P(VectorKernels, ArithmeticMatchesScalarLoops)
{
    // Lengths sit around the 4- and 8-lane vector widths: nothing, less than one vector, exactly
    // one, one element over, and 31, which is three vectors of 8 and 7 left over.
    for (int n : {0, 1, 4, 7, 8, 9, 31}) {
        SCOPED_TRACE(n);
        struct Case {
            const char* name;
            std::function<void(operands&)> run;
            std::function<float(float dst, float a, float b)> expect;
        };
        const float p = 0.75f;
        const Case cases[] = {
            {"add_to", [&](operands& o) { impl.compile_add_to(n)(o.out(), o.x()); },
                [](float d, float a, float) { return d + a; }},
            {"add", [&](operands& o) { impl.compile_add(n)(o.out(), o.x(), o.y()); },
                [](float, float a, float b) { return a + b; }},
            {"mul_to", [&](operands& o) { impl.compile_mul_to(n)(o.out(), o.x()); },
                [](float d, float a, float) { return d * a; }},
            {"mul", [&](operands& o) { impl.compile_mul(n)(o.out(), o.x(), o.y()); },
                [](float, float a, float b) { return a * b; }},
            {"scale", [&](operands& o) { impl.compile_scale(n)(o.out(), o.x(), p); },
                [&](float, float a, float) { return a * p; }},
            {"scale_add_to", [&](operands& o) { impl.compile_scale_add_to(n)(o.out(), o.x(), p); },
                [&](float d, float a, float) { return a * p + d; }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            operands o(n);
            // The accumulating kernels replace their own input, so the old destination must be
            // saved before the run.
            const std::vector<float> before(o.out(), o.out() + n);
            c.run(o);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(o.out()[i], c.expect(before[i], o.x()[i], o.y()[i]), 1e-5f);
        }
    }
}

// Passes one buffer as destination and sources. The add turns x into 2x and the scaled add with
// factor 1 gives 2x + 2x, so 1.5 becomes 3 and then 6. Length 13 leaves a partial vector at either
// width.
TEST_P(VectorKernels, ArithmeticWorksInPlace)
{
    operands o(13);
    const std::vector<float> before(o.x(), o.x() + 13);
    impl.compile_add(13)(o.x(), o.x(), o.x());
    impl.compile_scale_add_to(13)(o.x(), o.x(), 1.0f);
    for (int i = 0; i < 13; ++i)
        EXPECT_FLOAT_EQ(o.x()[i], 4 * before[i]);
}

// Subtracting the maximum makes the largest exponent 0, so exp cannot overflow, and the quotient
// is unchanged. For {0, ln 2} the terms are 0.5 and 1, the sum 1.5 and the result 1/3 and 2/3.
std::vector<float> reference_softmax(const std::vector<float>& x)
{
    float m = -1e10f;
    for (float v : x)
        m = std::max(m, v);
    std::vector<float> out(x.size());
    double sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        sum += out[i] = std::exp(x[i] - m);
    for (float& v : out)
        v = static_cast<float>(v / sum);
    return out;
}

TEST_P(VectorKernels, SoftmaxApproximatesTheExponentialAndZeroesTheTail)
{
    for (int n : {1, 3, 8, 13, 40}) {
        SCOPED_TRACE(n);
        operands o(n);
        const std::vector<float> in(o.x(), o.x() + n);
        const std::size_t bytes = float_storage_bytes(n);
        // A nonzero filler proves that zeros found past n were written by the kernel.
        std::fill(o.out() + n, o.out() + bytes / 4, 7.0f); // lanes past n
        impl.compile_softmax(n)(o.out(), o.x());
        const std::vector<float> expected = reference_softmax(in);
        float sum = 0;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(o.out()[i], expected[i], 3e-3f);
            sum += o.out()[i];
        }
        EXPECT_NEAR(sum, 1.0f, 1e-3f);
        // Only the rest of the last vector must be zero: n = 3 checks lanes 3 to 7 with 8 lanes
        // but just lane 3 with 4. Lengths 8 and 40 leave no tail.
        const int lanes = impl.options.avx ? 8 : 4;
        for (int i = n; i < (n + lanes - 1) / lanes * lanes; ++i)
            EXPECT_EQ(o.out()[i], 0.0f);
    }
}

TEST_P(VectorKernels, SoftmaxOfOneElementAndOfNothing)
{
    operands one(1);
    impl.compile_softmax(1)(one.out(), one.x());
    EXPECT_NEAR(one.out()[0], 1.0f, 1e-3f);
    guarded_buffer none(0);
    // With no entries there is no maximum to scale by, and the returned sum must still be 0.
    EXPECT_EQ(impl.compile_softmax_pruned(0)(none.as<float>(), none.as<float>(), 0.5f), 0.0f);
}

TEST_P(VectorKernels, PrunedSoftmaxKeepsEntriesAtTheThreshold)
{
    // Relative to the largest entry the exponentials are 0.5, 0.5, 1, about 1e-9 and 0.5. Their
    // sum of 2.5 gives shares of 0.2, 0.2, 0.4, almost 0 and 0.2.
    const std::vector<float> in = {0.0f, 0.0f, std::log(2.0f), -20.0f, 0.0f};
    const int n = static_cast<int>(in.size());
    guarded_buffer src(float_storage_bytes(n)), dst(float_storage_bytes(n));
    std::copy(in.begin(), in.end(), src.as<float>());
    auto kernel = impl.compile_softmax_pruned(n);

    // clip 0 keeps every entry and returns their sum.
    const float all = kernel(dst.as<float>(), src.as<float>(), 0.0f);
    EXPECT_NEAR(all, std::accumulate(dst.as<float>(), dst.as<float>() + n, 0.0f), 1e-6f);
    // The share of the -20 entry is about 4e-10, which must not be rounded down to zero.
    EXPECT_GT(dst.as<float>()[3], 0.0f);

    // 0.6 of the largest (about 0.4) drops the three entries of about 0.2.
    const float kept = kernel(dst.as<float>(), src.as<float>(), 0.6f);
    EXPECT_NEAR(kept, 0.4f, 2e-3f);
    EXPECT_EQ(dst.as<float>()[0], 0.0f);
    // Survivors keep their original share and are not rescaled to sum to 1, so the single one left
    // equals the returned sum.
    EXPECT_NEAR(dst.as<float>()[2], kept, 1e-7f);

    // clip 1 keeps exactly the largest entry, which equals the threshold.
    EXPECT_NEAR(kernel(dst.as<float>(), src.as<float>(), 1.0f), 0.4f, 2e-3f);
}

TEST_P(VectorKernels, SoftmaxWorksInPlace)
{
    operands o(11);
    const std::vector<float> in(o.x(), o.x() + 11);
    impl.compile_softmax(11)(o.x(), o.x());
    const std::vector<float> expected = reference_softmax(in);
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR(o.x()[i], expected[i], 3e-3f);
}

INSTANTIATE_TEST_SUITE_P(FeatureLevels, VectorKernels, ::testing::ValuesIn(testing::feature_levels()),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace hnni::jit
