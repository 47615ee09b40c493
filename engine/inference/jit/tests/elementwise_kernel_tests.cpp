/*
 * Runs the elementwise JIT kernels on guarded buffers and compares them with the C++ math
 * functions, with literal values or with the portable code. Many tests go through run, which
 * copies the inputs in, calls the kernel and returns its outputs. A kernel is compiled for a fixed
 * length, so the length given to the compile call must match the input. The tests on special
 * values pin behavior that a changed kernel must keep: saturation, NaN, signed zero and work in
 * place.
 */
#include "engine/inference/jit/backend_impl.h"
#include "engine/inference/jit/half.h"
#include "engine/inference/jit/portable_paths.h"
#include "engine/inference/jit/tests/feature_levels.h"
#include "engine/inference/jit/tests/guarded_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace hnni::jit {
namespace {

using testing::feature_level;
using testing::float_storage_bytes;
using testing::guarded_buffer;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class ElementwiseKernels : public ::testing::TestWithParam<feature_level> {
protected:
    backend_impl impl{GetParam().opts};

    // Runs `kernel` over `in` in guarded storage and returns the n outputs.
    template <typename Call> std::vector<float> run(const std::vector<float>& in, Call call)
    {
        const int n = static_cast<int>(in.size());
        guarded_buffer src(float_storage_bytes(n)), dst(float_storage_bytes(n));
        std::copy(in.begin(), in.end(), src.as<float>());
        // The destination comes first and the source second, the order the compiled kernels take.
        call(dst.as<float>(), src.as<float>());
        // Two pointers select the range constructor, which copies the outputs before the guarded
        // buffers are destroyed.
        return {dst.as<float>(), dst.as<float>() + n};
    }

    static std::vector<float> random_inputs(int n, float range)
    {
        // Seeded by the length, so the same n and range give the same inputs on each call.
        std::mt19937 rng(n);
        std::uniform_real_distribution<float> d(-range, range);
        std::vector<float> v(n);
        for (float& x : v)
            x = d(rng);
        return v;
    }
};

TEST_P(ElementwiseKernels, ActivationsFollowTheirFunctions)
{
    struct Case {
        const char* name;
        int kind; // 0 sigmoid, 1 tanh, 2 relu, 3 leaky relu
        float tolerance;
    };
    const Case cases[] = {{"sigmoid", 0, 2e-3f}, {"tanh", 1, 2e-3f}, {"relu", 2, 0.0f}, {"leaky_relu", 3, 1e-6f}};
    for (const Case& c : cases) {
        // Length 0 must still compile to a kernel that can be called. 8 floats fill one AVX
        // register, while 5, 9 and 17 leave a remainder.
        for (int n : {0, 1, 5, 8, 9, 17, 40}) {
            SCOPED_TRACE(::testing::Message() << c.name << " n=" << n);
            const std::vector<float> in = random_inputs(n, 6.0f);
            std::vector<float> out;
            // Sigmoid and tanh share one compile function, and its flag selects tanh.
            if (c.kind <= 1) {
                auto kernel = impl.compile_sigmoid_tanh(n, c.kind == 1);
                ASSERT_NE(kernel, nullptr);
                out = run(in, kernel);
            } else if (c.kind == 2) {
                auto kernel = impl.compile_relu(n);
                ASSERT_NE(kernel, nullptr);
                out = run(in, kernel);
            } else {
                auto kernel = impl.compile_leaky_relu(n);
                ASSERT_NE(kernel, nullptr);
                // The slope is an argument of the kernel at run time, so a lambda adapts it to the
                // two-argument call that run makes.
                out = run(in, [&](float* d, const float* s) { kernel(d, s, 0.1f); });
            }
            for (int i = 0; i < n; ++i) {
                const float x = in[i];
                const float expected = c.kind == 0 ? 1.0f / (1.0f + std::exp(-x))
                    : c.kind == 1                  ? std::tanh(x)
                    : c.kind == 2                  ? std::max(x, 0.0f)
                                                   : (x > 0 ? x : 0.1f * x);
                EXPECT_NEAR(out[i], expected, c.tolerance) << "x=" << x;
            }
        }
    }
}

TEST_P(ElementwiseKernels, TanhStaysFiniteAndSignedForHugeInputs)
{
    // The checks below rely on this order: zero first, then seven values that must give exactly 1
    // or -1, then NaN. The result is exact even for 25, since tanh(25) differs from 1 by about
    // 4e-22, far less than a float can show.
    const std::vector<float> in = {0.0f, 1e6f, -1e6f, 2e5f, kInf, -kInf, 25.0f, -25.0f, kNaN};
    const std::vector<float> out = run(in, impl.compile_sigmoid_tanh(static_cast<int>(in.size()), true));
    EXPECT_EQ(out[0], 0.0f);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(out[i], in[i] > 0 ? 1.0f : -1.0f) << in[i];
    EXPECT_TRUE(std::isnan(out[8]));
}

TEST_P(ElementwiseKernels, SigmoidSaturatesAtBothEnds)
{
    const std::vector<float> in = {1e6f, -1e6f, kInf, -kInf};
    // The lower end must be exactly 0, while the upper end may be off by 1e-3.
    const std::vector<float> out = run(in, impl.compile_sigmoid_tanh(4, false));
    EXPECT_NEAR(out[0], 1.0f, 1e-3f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_NEAR(out[2], 1.0f, 1e-3f);
    EXPECT_EQ(out[3], 0.0f);
}

TEST_P(ElementwiseKernels, ReluKeepsNegativeZeroAndNanLeakyReluClearsThem)
{
    const std::vector<float> in = {-0.0f, kNaN, -2.0f};
    const std::vector<float> relu = run(in, impl.compile_relu(3));
    // -0.0f compares equal to 0.0f, so only signbit can tell that the sign survived.
    EXPECT_TRUE(std::signbit(relu[0]) && relu[0] == 0.0f);
    EXPECT_TRUE(std::isnan(relu[1]));
    EXPECT_EQ(relu[2], 0.0f);

    // With a slope of 0.5, -2 gives -1. Unlike relu above, this kernel must turn -0 into +0 and
    // NaN into 0.
    auto leaky = impl.compile_leaky_relu(3);
    const std::vector<float> out = run(in, [&](float* d, const float* s) { leaky(d, s, 0.5f); });
    EXPECT_FALSE(std::signbit(out[0]));
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], -1.0f);
}

TEST_P(ElementwiseKernels, ActivationsWorkInPlace)
{
    const int n = 19;
    guarded_buffer buffer(float_storage_bytes(n));
    const std::vector<float> in = random_inputs(n, 3.0f);
    std::copy(in.begin(), in.end(), buffer.as<float>());
    // Source and destination are the same pointer, so the kernel must read an element before it
    // writes over it. The expected values come from in, which keeps the original inputs.
    impl.compile_sigmoid_tanh(n, true)(buffer.as<float>(), buffer.as<float>());
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(buffer.as<float>()[i], std::tanh(in[i]), 2e-3f);
}

TEST_P(ElementwiseKernels, QuantizeRoundsAndSaturatesSymmetrically)
{
    // Huge and NaN inputs saturate instead of wrapping; the range is symmetric so that no
    // fixed-point product of an input and a weight can overflow.
    const std::vector<float> in = {1.5f, 0.00195f, 200.0f, -200.0f, 1e10f, -1e10f, kNaN, -0.75f, 2.5f};
    // The inputs times 256: 1.5 gives 384, 0.00195 gives 0.4992 and rounds to 0, and 200 gives
    // 51200, which clips to 32767. NaN is expected to give the positive limit.
    const std::int16_t expected[] = {384, 0, 32767, -32767, 32767, -32767, 32767, -192, 640};
    const int n = static_cast<int>(in.size());
    auto kernel = impl.compile_quantize(n);
    ASSERT_NE(kernel, nullptr);
    guarded_buffer src(float_storage_bytes(n)), dst(2 * float_storage_bytes(n) + 128);
    std::copy(in.begin(), in.end(), src.as<float>());
    kernel(dst.data(), src.as<float>(), 256.0f);
    // The portable path that stands in for a refused kernel gives the same words.
    std::vector<std::int16_t> portable_words(in.size());
    portable::quantize(portable_words.data(), in.data(), n, 256.0f);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(dst.as<std::int16_t>()[i], expected[i]) << in[i];
        EXPECT_EQ(portable_words[i], expected[i]) << in[i];
    }
}

TEST_P(ElementwiseKernels, DequantizeScalesAndOptionallyAccumulates)
{
    const int n = 11;
    guarded_buffer words(2 * float_storage_bytes(n) + 128), scales(128), out(float_storage_bytes(n));
    for (int i = 0; i < n; ++i) {
        // Even indexes give words just under 32767 and odd ones negative words down to -9000, so
        // both signs are covered.
        words.as<std::int16_t>()[i] = static_cast<std::int16_t>(i % 2 ? -1000 * i : 32767 - i);
        scales.as<float>()[i] = 0.5f + i;
        out.as<float>()[i] = 3.0f;
    }
    for (bool accumulate : {false, true}) {
        SCOPED_TRACE(accumulate);
        // Taken anew in each round, because the accumulating round adds to the results of the
        // first one.
        std::vector<float> before(out.as<float>(), out.as<float>() + n);
        auto kernel = impl.compile_dequantize(n, accumulate);
        ASSERT_NE(kernel, nullptr);
        kernel(out.as<float>(), words.as<std::int16_t>(), scales.as<float>());
        for (int i = 0; i < n; ++i) {
            const float term = float(words.as<std::int16_t>()[i]) * scales.as<float>()[i];
            // Exact comparison works because nothing rounds here: a word times a scale such as
            // 10.5 fits in the 24-bit significand of a float, and the second round merely doubles
            // the first result.
            EXPECT_EQ(out.as<float>()[i], accumulate ? before[i] + term : term);
        }
    }
}

TEST_P(ElementwiseKernels, HalfColumnsWidenExactly)
{
    const int n = 13;
    auto kernel = impl.compile_half_to_float(n);
    // Without F16C the compile call must return null, and there is nothing further to run.
    if (!impl.options.f16c) {
        EXPECT_EQ(kernel, nullptr);
        return;
    }
    ASSERT_NE(kernel, nullptr);
    guarded_buffer halves(64), out(float_storage_bytes(n));
    // 65504 is the largest finite half, 6e-8 rounds to the smallest subnormal one, and 0.1 has no
    // exact half. The results are therefore compared with the stored halves widened by
    // half_to_float, not with these literals.
    const float values[] = {1.0f, -2.5f, 65504.0f, 6e-8f, -0.0f, 0.1f, 3.0f, 7.0f, 1e-5f, -1e4f, 0.5f, 2.0f, 9.0f};
    for (int i = 0; i < n; ++i)
        halves.as<std::uint16_t>()[i] = float_to_half(values[i]);
    kernel(out.as<float>(), halves.data());
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(out.as<float>()[i], half_to_float(halves.as<std::uint16_t>()[i]));
}

INSTANTIATE_TEST_SUITE_P(FeatureLevels, ElementwiseKernels, ::testing::ValuesIn(testing::feature_levels()),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace hnni::jit
