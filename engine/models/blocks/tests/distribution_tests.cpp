/*
 * Checks the output layers that draw random samples, together with the generator and normal draw
 * beneath them. Most tests load a small hand-made layer whose matrix turns a known input into
 * known logits, means or deviations, then judge many draws by counts or limits. Others compare
 * generator states, which shows how much randomness a call used. The draws start from fixed seeds
 * or the default state, so a run is repeatable.
 */
#include "engine/models/blocks/distributions/categorical_layers.h"
#include "engine/models/blocks/distributions/continuous_layers.h"
#include "engine/models/blocks/tests/blocks_test_support.h"

#include <cmath>

namespace blocks_test {
namespace {

using namespace modelimage::zoo;

// A categorical layer whose logits are the input itself.
node identity_categorical(int classes)
{
    // Entry i * classes + i is the diagonal: for two classes, entries 0 and 3 are set, giving the
    // rows (1, 0) and (0, 1).
    std::vector<float> eye(static_cast<std::size_t>(classes * classes), 0.0f);
    for (int i = 0; i < classes; ++i)
        eye[static_cast<std::size_t>(i * classes + i)] = 1.0f;
    return make_node("_colv0", {make_node("modl0", {modelimage::dense_matrix(classes, classes, eye)})});
}

TEST(Generator, MinimalStandardSequenceAndSeeds)
{
    qlslab::lehmer_generator g;
    // Starting from state 1, the first value is the multiplier 16807 and the second its square,
    // 282475249, still below the modulus 2147483647.
    EXPECT_EQ(g.next(), 16807u);
    EXPECT_EQ(g.next(), 282475249u);
    qlslab::lehmer_generator zero;
    // Seeds 0 and 2147483647 are both 0 modulo the modulus, and a multiplicative generator would
    // stay at 0 for ever. Both must therefore give the stream of seed 1.
    zero.seed(0);
    qlslab::lehmer_generator one;
    one.seed(1);
    qlslab::lehmer_generator modulus;
    modulus.seed(2147483647u);
    for (int i = 0; i < 5; ++i) {
        const auto expected = one.next();
        EXPECT_EQ(zero.next(), expected);
        EXPECT_EQ(modulus.next(), expected);
    }
}

TEST(Categorical, InnerThresholdNeverDrawsTheOuterHalfPercent)
{
    const loaded m = load(identity_categorical(2));
    auto& layer = m.as<qlslab::categorical_output_layer>();
    // Logits whose softmax is (0.004, 0.996) and its mirror.
    const float gap = std::log(0.996f / 0.004f);
    // The gap is ln 249, about 5.52, so the weights 1 and 249 give 1/250 = 0.004. The mirrored
    // vector puts the unlikely class at the other index, so both ends of the range of classes are
    // covered.
    auto low_first = make_vector(*m.backend, {0.0f, gap});
    auto high_first = make_vector(*m.backend, {gap, 0.0f});
    // Plain sampling would pick the 0.004 class about 1.6 times in these 400 draws, so a few stray
    // picks here mean the outer part of the range is being drawn.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(layer.sample(low_first.get(), 1.0f), 1);
        EXPECT_EQ(layer.sample(high_first.get(), 1.0f), 0);
    }
}

TEST(Categorical, TruncationExcludesUnlikelyClasses)
{
    const loaded m = load(identity_categorical(3));
    auto& layer = m.as<qlslab::categorical_output_layer>();
    layer.m_truncation_ratio = 0.5f;
    // The softmax is about (0.464, 0.513, 0.023). Without truncation class 2 would turn up about 9
    // times in 400 draws; with it the count must be 0, while the two near-equal classes both stay
    // well above 100.
    auto logits = make_vector(*m.backend, {0.0f, 0.1f, -3.0f});
    int counts[3] = {};
    for (int i = 0; i < 400; ++i)
        ++counts[layer.sample(logits.get(), 1.0f)];
    EXPECT_EQ(counts[2], 0);
    EXPECT_GT(counts[0], 100);
    EXPECT_GT(counts[1], 100);
}

TEST(Categorical, FactorAndBiasShapeTheLogits)
{
    const loaded m = load(identity_categorical(2));
    auto& layer = m.as<qlslab::categorical_output_layer>();
    auto logits = make_vector(*m.backend, {0.0f, 3.0f});
    layer.m_bias = make_vector(*m.backend, {6.0f, 0.0f});
    // With the bias class 0 leads by 3; a factor of 2 makes the lead 6, so class 1 is nearly never drawn.
    int ones = 0;
    // sample returns the class index, so the sum counts draws of class 1. Bias makes the logits
    // (6, 3); without the factor class 1 would have a chance of about 0.047, or 14 draws in 300.
    for (int i = 0; i < 300; ++i)
        ones += layer.sample(logits.get(), 2.0f);
    EXPECT_EQ(ones, 0);
}

TEST(Distributions, SeededLayersAndClonesDrawAlikeAndIndependently)
{
    modelimage::seeded_layers s(21);
    const node models[] = {multi_categorical(s, 2, 3, 5), gaussian(s, 3, 2, 0.1f), diagonal_gmm(s, 3, 2, 3, true),
                           diagonal_gmm(s, 3, 2, 3, false)};
    for (const node& n : models) {
        SCOPED_TRACE(n.tag);
        const loaded m = load(n);
        // The clone must carry over all that shapes a draw, because the outputs below are compared
        // exactly and not within a tolerance.
        auto copy = m.root->clone(nullptr);
        auto* a = dynamic_cast<qlslab::stochastic_multi_base*>(m.root.get());
        auto* b = dynamic_cast<qlslab::stochastic_multi_base*>(copy.get());
        ASSERT_TRUE(a && b);
        // seed is reached through the discrete or the continuous class, not the shared base, so
        // the cast picks whichever this model is.
        const auto seed = [](qlslab::stochastic_multi_base* d, unsigned v) {
            if (auto* discrete = dynamic_cast<qlslab::stochastic_discrete_multi*>(d))
                discrete->seed(v);
            else
                dynamic_cast<qlslab::stochastic_continuous*>(d)->seed(v);
        };
        seed(a, 77);
        seed(b, 77);
        // The multi-categorical layer reads three values per group.
        auto input = make_vector(*m.backend, n.tag == "_mcolv0" ? std::vector<float>{0.3f, -0.2f, 0.9f, 0.1f, 0.5f, -0.7f}
                                                               : std::vector<float>{0.3f, -0.2f, 0.9f});
        auto out_a = m.backend->new_vector(2, true, false);
        auto out_b = m.backend->new_vector(2, true, false);
        std::vector<float> first_draws;
        for (int i = 0; i < 8; ++i) {
            a->sample(out_a.get(), input.get());
            b->sample(out_b.get(), input.get());
            EXPECT_EQ(out_a->to_floats(), out_b->to_floats());
            first_draws.push_back(out_a->get(0));
        }
        // The copy's generator is its own: drawing from it alone leaves the original where it was.
        seed(a, 77);
        // If both layers shared one generator, a would now get the third sample after seed 77
        // rather than the first, and the comparison with first_draws[0] would show it.
        seed(b, 77);
        b->sample(out_b.get(), input.get());
        b->sample(out_b.get(), input.get());
        a->sample(out_a.get(), input.get());
        EXPECT_EQ(out_a->get(0), first_draws[0]);
    }
}

TEST(Gaussian, TemperatureAndClipLimits)
{
    // One input of 1: means (0.5, -2), log deviations (0, 0).
    const node n = make_node("_gaolv0", {make_node("modl0", {modelimage::dense_matrix(4, 1, {0.5f, -2.0f, 0.0f, 0.0f})})});
    const loaded m = load(n);
    auto& layer = m.as<qlslab::gaussian_output_layer>();
    auto input = make_vector(*m.backend, {1.0f});
    auto out = m.backend->new_vector(2, true, false);
    // A temperature of zero or below must return the mean exactly and draw nothing: the generator
    // is still in its starting state, 1.
    layer.m_temperatures = {0.0f, -1.0f};
    layer.sample(out.get(), input.get());
    EXPECT_EQ(out->to_floats(), (std::vector<float>{0.5f, -2.0f}));
    EXPECT_EQ(layer.m_generator.state, 1u);

    layer.m_temperatures = {1.0f, 1.0f};
    // The list has one entry for two dimensions. A limit of 0 pins the first to its mean 0.5,
    // while the second, past the end of the list, must still stay within 3 of its mean -2, its
    // deviation being e^0 = 1.
    layer.m_clip_limits = {0.0f};
    for (int i = 0; i < 100; ++i) {
        layer.sample(out.get(), input.get());
        EXPECT_EQ(out->get(0), 0.5f);
        EXPECT_LE(std::fabs(out->get(1) + 2.0f), 3.0f);
    }
    EXPECT_NE(layer.m_generator.state, 1u);
}

TEST(Gaussian, FloorWidensATinySpread)
{
    // The matrix gives mean 0 and log deviation -10, a spread of about 0.00005, and the payload
    // carries the floor 0.5.
    const node n = make_node("_gaolv1", {make_node("modl0", {modelimage::dense_matrix(2, 1, {0.0f, -10.0f})})},
                             [] { modelimage::writer w; w.f32(0.5f); return w.data; }());
    const loaded m = load(n);
    auto& layer = m.as<qlslab::gaussian_output_layer>();
    auto input = make_vector(*m.backend, {1.0f});
    auto out = m.backend->new_vector(1, true, false);
    double squares = 0.0;
    for (int i = 0; i < 2000; ++i) {
        layer.sample(out.get(), input.get());
        squares += static_cast<double>(out->get(0)) * out->get(0);
    }
    // With mean 0 the root mean square estimates the deviation. Over 2000 draws its own error is
    // about 0.008, so the tolerance of 0.05 leaves ample room.
    EXPECT_NEAR(std::sqrt(squares / 2000.0), 0.5, 0.05);
}

TEST(NormalDraw, TheSecondVariateComesFromTheSavedPair)
{
    qlslab::lehmer_generator g;
    qlslab::normal_draw draw;
    // One call makes two variates from the generator and keeps the second, so the next call must
    // leave the state alone. Code that replays a layer's draws has to allow for this.
    draw.next(g);
    const auto state = g.state;
    draw.next(g);
    EXPECT_EQ(g.state, state);
}

TEST(Mixture, DrawOrderPerMode)
{
    modelimage::seeded_layers s(8);
    for (bool per_dimension : {false, true}) {
        SCOPED_TRACE(per_dimension);
        const loaded m = load(diagonal_gmm(s, 3, 3, 2, per_dimension));
        auto& layer = m.as<qlslab::diagonal_gmm_output_layer>();
        auto input = make_vector(*m.backend, {0.1f, 0.2f, 0.3f});
        auto out = m.backend->new_vector(3, true, false);
        // A freshly loaded layer starts from the default generator state, which is why the replay
        // can begin with an unseeded generator.
        layer.sample(out.get(), input.get());
        // Replay: shared mode draws one uniform then D normals; per-dimension mode alternates.
        qlslab::lehmer_generator g;
        // The replay needs one normal_draw across all dimensions: of three normals, the second
        // comes from the saved pair, and only the first and third advance the generator.
        qlslab::normal_draw normal;
        if (!per_dimension)
            g.canonical();
        for (int d = 0; d < 3; ++d) {
            if (per_dimension)
                g.canonical();
            normal.next(g);
        }
        EXPECT_EQ(layer.m_generator.state, g.state);
    }
}

} // namespace
} // namespace blocks_test
