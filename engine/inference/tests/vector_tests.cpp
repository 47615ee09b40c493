/*
 * Checks random fills, element-wise formulas, softmax, splitting and copying of vectors against
 * values worked out by hand or with the standard maths functions. The parameterised tests run once
 * per backend name, so both backends are held to the same results. The plain tests at the end are
 * for the fallback backend alone and cover alignment, negative zero, NaN and extreme inputs.
 */
#include "engine/inference/fallback_vector.h"
#include "engine/inference/tests/test_support.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using namespace inference_test;

class VectorOnBothBackends : public ::testing::TestWithParam<std::string> {
protected:
    // GoogleTest makes a new fixture for each test, so each starts with an unused generator. The
    // fill tests depend on that, as they do not seed.
    std::unique_ptr<hnni::backend> m_backend = make_backend(GetParam());
};

INSTANTIATE_TEST_SUITE_P(Backends, VectorOnBothBackends, ::testing::Values("fallback", "eigen"));

TEST_P(VectorOnBothBackends, SeedingWrapsAtTheModulusAndNeverLeavesZero)
{
    struct Case {
        unsigned int seed;
        std::uint64_t state;
    };
    // The state is the seed modulo 2147483647, with 0 replaced by 1, because a generator that only
    // multiplies would stay at 0 for good. So 2147483647 wraps to 0 and becomes 1, while
    // 2147483648 wraps to 1 directly.
    for (const Case& c : {Case{0, 1}, Case{2147483647u, 1}, Case{2147483648u, 1}, Case{12345, 12345}}) {
        SCOPED_TRACE(c.seed);
        m_backend->seed(c.seed);
        EXPECT_EQ(m_backend->m_rng, c.state);
    }
    EXPECT_STREQ(m_backend->name(), GetParam().c_str());
}

TEST_P(VectorOnBothBackends, UniformFillStartsFromTheFirstDraw)
{
    auto v = m_backend->new_vector(2, false, false);
    v->fill_uniform(0.0f, 1.0f);
    // From state 1 the first draw is 16807; one is subtracted before scaling. The number fits a
    // float exactly, so equality is the right test.
    EXPECT_EQ(v->get(0), 16806.0f * 0x1p-31f);
    // Two elements cost two draws: the state is 16807 squared, 282475249, still below the modulus.
    EXPECT_EQ(m_backend->m_rng, 16807ull * 16807ull % 2147483647ull);
}

TEST_P(VectorOnBothBackends, NormalFillDropsTheSpareValueAtTheEndOfEachCall)
{
    auto backend_once = make_backend(GetParam());
    auto six = backend_once->new_vector(6, false, false);
    six->fill_normal(0.0f, 1.0f);

    auto three = m_backend->new_vector(3, false, false);
    three->fill_normal(0.0f, 1.0f);
    // Copied now, because the second fill overwrites the same vector.
    const auto first_half = three->to_floats();
    three->fill_normal(0.0f, 1.0f);

    // Both calls start the same way, but two calls of three use two pairs each.
    EXPECT_EQ(first_half[0], six->get(0));
    EXPECT_EQ(first_half[1], six->get(1));
    EXPECT_EQ(first_half[2], six->get(2));
    // Six values in one call take three pairs, but two calls of three take four, so the generators
    // end in different states.
    EXPECT_NE(m_backend->m_rng, backend_once->m_rng);
}

TEST_P(VectorOnBothBackends, ElementWiseOperationsFollowTheirFormulas)
{
    // The values lie on both sides of zero and include zero itself, so the relu family goes
    // through both of its branches.
    const std::vector<float> x{-2.0f, -0.5f, 0.0f, 0.25f, 3.0f};
    const std::vector<float> y{1.0f, 2.0f, -1.0f, 4.0f, 0.5f};
    auto a = make_vector(*m_backend, x);
    auto b = make_vector(*m_backend, y);
    auto out = m_backend->new_vector(5, true, false);

    struct Case {
        const char* name;
        std::function<void()> run;
        std::function<float(float, float)> expected;
    };
    // In expected, p is the element of a and q that of b. The operations ending in _to also read
    // their destination, so b is copied into out first; without that they would work on the result
    // of the case before.
    const Case cases[] = {
        {"add", [&] { a->add(*out, *b); }, [](float p, float q) { return p + q; }},
        {"mul", [&] { a->mul(*out, *b); }, [](float p, float q) { return p * q; }},
        {"scale", [&] { a->scale(*out, 3.0f); }, [](float p, float) { return 3.0f * p; }},
        {"one_minus", [&] { a->one_minus(*out); }, [](float p, float) { return 1.0f - p; }},
        {"relu", [&] { a->relu(*out); }, [](float p, float) { return p > 0 ? p : 0.0f; }},
        {"leaky_relu", [&] { a->leaky_relu(*out, 0.1f); }, [](float p, float) { return p > 0 ? p : 0.1f * p; }},
        {"elu", [&] { a->elu(*out, 1.0f); }, [](float p, float) { return p > 0 ? p : std::exp(p) - 1.0f; }},
        {"tanh", [&] { a->tanh(*out); }, [](float p, float) { return std::tanh(p); }},
        {"sigmoid", [&] { a->sigmoid(*out); }, [](float p, float) { return 1.0f / (1.0f + std::exp(-p)); }},
        {"add_to", [&] { b->copy_to(*out); a->add_to(*out); }, [](float p, float q) { return q + p; }},
        {"mul_to", [&] { b->copy_to(*out); a->mul_to(*out); }, [](float p, float q) { return q * p; }},
        {"scale_add_to", [&] { b->copy_to(*out); a->scale_add_to(*out, 2.0f); },
         [](float p, float q) { return q + 2.0f * p; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(out->get(i), c.expected(x[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)]), 2e-6f);
    }
}

// Source and destination are the same object: (-1, 2) becomes (0, 2), then (0, 4), then (1, -3).
TEST_P(VectorOnBothBackends, ElementWiseOperationsRunInPlace)
{
    auto a = make_vector(*m_backend, {-1.0f, 2.0f});
    a->relu(*a);
    a->scale(*a, 2.0f);
    a->one_minus(*a);
    expect_near(a->to_floats(), {1.0f, -3.0f}, 0.0f);
}

TEST_P(VectorOnBothBackends, SoftmaxNormalisesAndCopesWithTinyVectors)
{
    // An empty vector has no largest element and no sum to divide by, so the call must simply
    // leave it empty.
    auto empty = m_backend->new_vector(0, false, false);
    empty->softmax(*empty);
    EXPECT_EQ(empty->size(), 0);

    auto one = make_vector(*m_backend, {42.0f});
    one->softmax(*one);
    EXPECT_EQ(one->get(0), 1.0f);

    auto many = make_vector(*m_backend, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f});
    many->softmax(*many);
    float total = 0.0f;
    for (float v : many->to_floats())
        total += v;
    EXPECT_NEAR(total, 1.0f, 1e-6f);
    // The ratio of neighbours one apart is e whatever the divisor, so this checks the
    // exponentials, which a sum of 1 alone does not.
    EXPECT_NEAR(many->get(5) / many->get(4), std::exp(1.0f), 1e-5f);
}

// The probabilities are 1/4, 1/4 and 1/2. The threshold is a fraction of the largest one: 0.6 ×
// 0.5 = 0.3 cuts the quarters, while 0.5 stays although it is below 0.6. The return value is the
// sum of what was kept, hence 1 at threshold 0.
TEST_P(VectorOnBothBackends, PrunedSoftmaxZeroesSmallEntriesWithoutRenormalising)
{
    auto x = make_vector(*m_backend, {0.0f, 0.0f, std::log(2.0f)});
    auto out = m_backend->new_vector(3, false, false);
    const float kept = x->softmax_pruned(*out, 0.6f);
    expect_near(out->to_floats(), {0.0f, 0.0f, 0.5f}, 1e-6f);
    EXPECT_NEAR(kept, 0.5f, 1e-6f);
    EXPECT_NEAR(x->softmax_pruned(*out, 0.0f), 1.0f, 1e-6f);
}

// The size of each part decides how much it takes, so 4 and 5 are left over without error.
TEST_P(VectorOnBothBackends, SplitFillsPartsInOrderAndReadsNoFurther)
{
    auto whole = make_vector(*m_backend, {1, 2, 3, 4, 5});
    auto first = m_backend->new_vector(2, false, false);
    auto second = m_backend->new_vector(1, false, false);
    std::vector<hnni::vector*> parts{first.get(), second.get()};
    whole->split(parts);
    expect_near(first->to_floats(), {1, 2}, 0.0f);
    expect_near(second->to_floats(), {3}, 0.0f);
}

// The destination shrinks from 12 elements to 4; expect_near compares the sizes before the values.
TEST_P(VectorOnBothBackends, CopyToGivesTheDestinationTheSourceSize)
{
    auto four = make_vector(*m_backend, {1, 2, 3, 4});
    auto twelve = m_backend->new_vector(12, true, false);
    four->copy_to(*twelve);
    expect_near(twelve->to_floats(), {1, 2, 3, 4}, 0.0f);
}

TEST_P(VectorOnBothBackends, CopiesAreUnregisteredAndIndependent)
{
    auto v = make_vector(*m_backend, {1, 2});
    // An id other than -1 shows that the copies do not take it over, which would give two vectors
    // the same id.
    v->m_id = 7;
    auto copy = v->clone();
    auto elsewhere = v->clone_to(m_backend.get(), true);
    EXPECT_EQ(copy->m_id, -1);
    EXPECT_EQ(elsewhere->m_id, -1);
    copy->set(0, 9.0f);
    EXPECT_EQ(v->get(0), 1.0f);
    EXPECT_EQ(elsewhere->to_floats(), v->to_floats());
}

// Portable backend only

TEST(FallbackVector, LargeVectorsTakeAlignedStorage)
{
    hnni::backend_fallback backend;
    auto nine = backend.new_vector(9, true, false);
    // This downcast holds only because the vector was made by backend_fallback.
    const auto* impl = static_cast<const hnni::backend_fallback::vector_impl*>(nine.get());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(impl->m_data) % 64, 0u);
    EXPECT_EQ(nine->to_floats(), std::vector<float>(9, 0.0f));
}

TEST(FallbackVector, ReluClearsNegativeZeroAndNanWhileLeakyReluKeepsNan)
{
    hnni::backend_fallback backend;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto x = make_vector(backend, {-0.0f, nan});
    auto out = backend.new_vector(2, false, false);
    // Neither -0 nor NaN is greater than 0, so both take the branch that writes a plain 0.
    x->relu(*out);
    EXPECT_EQ(out->get(0), 0.0f);
    // Needed besides the comparison above, since -0 equals 0.
    EXPECT_FALSE(std::signbit(out->get(0)));
    EXPECT_EQ(out->get(1), 0.0f);
    // Here the other branch multiplies by the slope, and NaN times 0.1 is still NaN.
    x->leaky_relu(*out, 0.1f);
    EXPECT_TRUE(std::isnan(out->get(1)));
}

TEST(FallbackVector, SoftmaxFloorsTheMaximumAndPruningKeepsTies)
{
    hnni::backend_fallback backend;
    // The exponential of either value is 0 in a float, so dividing directly would give 0 / 0.
    // Taken relative to the larger one they become 0 and 1.
    auto x = make_vector(backend, {-2e10f, -1e10f});
    x->softmax(*x);
    expect_near(x->to_floats(), {0.0f, 1.0f}, 0.0f);

    auto ties = make_vector(backend, {1.0f, 1.0f, 0.0f});
    auto out = backend.new_vector(3, false, false);
    // At threshold 1 the cut lies at the maximum itself, so entries equal to it must pass. Both
    // ties stay, and their sum is 2e / (2e + 1), about 0.84.
    const float kept = ties->softmax_pruned(*out, 1.0f);
    EXPECT_GT(out->get(0), 0.0f);
    EXPECT_EQ(out->get(2), 0.0f);
    EXPECT_NEAR(kept, out->get(0) + out->get(1), 1e-7f);
}

} // namespace
