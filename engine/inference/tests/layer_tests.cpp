/*
 * Checks layers, activations, chains and the adaptive softmax against values small enough to work
 * out by hand. A typical test builds a tree of nodes, turns it into live components with
 * load_model, takes the root as the wanted class through as<> and sends frames through run. The
 * tag of a node picks the class, its children carry parameters or stages, and its data bytes carry
 * settings. The layer references point into the loaded model, which therefore has to stay alive
 * while they are used. Unusable trees show up as a null root with an error code, while unsuitable
 * frames at run time throw shape_error.
 */
#include "engine/inference/tests/sample_models.h"

#include <cmath>
#include <limits>

namespace {

using namespace inference_test;
using modelimage::dense_matrix;
using modelimage::parameter_vector;

// Sends one chunk through the module and returns what forward wrote into a fresh sequence. The
// backend passed here makes the input vectors, so callers hand in the one that belongs to the
// loaded model.
hnni::sequence run(hnni::module& m, hnni::backend& b, const std::vector<std::vector<float>>& frames, bool final)
{
    hnni::sequence out;
    m.forward(&out, make_sequence(b, frames, final));
    return out;
}

TEST(LinearLayer, ComputesATwoByThreeMapByHand)
{
    // The six weights are given row by row, followed by one bias per output. For the frame (1, 0,
    // -1) the first output is 1 - 3 + 0.5 = -1.5 and the second 4 - 6 - 1 = -3.
    auto model = load_model(make_node("modl0", {dense_matrix(2, 3, {1, 2, 3, 4, 5, 6}), parameter_vector({0.5f, -1})}));
    auto& layer = model.as<hnni::layer_linear>();
    EXPECT_EQ(layer.m_name, "modl0");
    const hnni::sequence out = run(layer, *model.backend, {{1, 0, -1}, {0, 1, 0}}, true);
    expect_frames_near(out, {{-1.5f, -3}, {2.5f, 4}}, 0.0f);
    EXPECT_TRUE(out.final);

    auto x = make_vector(*model.backend, {1, 1, 1});
    auto y = make_vector(*model.backend, {10, 10});
    // With true as the last argument the result is added to y: 10 + (1 + 2 + 3) + 0.5 = 16.5 and
    // 10 + (4 + 5 + 6) - 1 = 24.
    layer.apply(y.get(), x.get(), true);
    expect_near(y->to_floats(), {16.5f, 24}, 0.0f);

    // The output starts with a stale frame and a set final flag, so the checks pass only if
    // forward replaces both even when there is no input frame.
    hnni::sequence empty_out = make_sequence(*model.backend, {{1, 2}}, true);
    layer.forward(&empty_out, make_sequence(*model.backend, {}, false));
    EXPECT_TRUE(empty_out.frames.empty());
    EXPECT_FALSE(empty_out.final);

    // The bias is optional: with a single child the layer loads and m_bias stays null.
    auto no_bias = load_model(make_node("modl0", {dense_matrix(1, 2, {2, 3})}));
    EXPECT_EQ(no_bias.as<hnni::layer_linear>().m_bias, nullptr);
    // This runs the first layer, which has three columns, on a frame of two values.
    EXPECT_THROW(run(layer, *model.backend, {{1, 2}}, true), hnni::shape_error);
}

TEST(LinearLayer, AddsTheCorrectionOfQuantizedWeights)
{
    // Weight 64 / 128 × scale 2 = 1, plus a correction of 0.25 from the auxiliary matrix.
    const modelimage::block_layout correction{1, 1, 1, 1, {0}, {0, 1}, {0.25f}, {}};
    auto model = load_model(make_node("modl0", {modelimage::quantized_dense(8, 8, {2.0f}, 1, 1, {64}, correction)}));
    auto& layer = model.as<hnni::layer_linear>();
    // The two parts of the weight add up to 1.25, and 0.5 × 1.25 = 0.625.
    expect_frames_near(run(layer, *model.backend, {{0.5f}}, false), {{0.625f}}, 0.0f);
}

TEST(ScalingLayer, ScalesAndShiftsEachElement)
{
    // The first vector multiplies and the second is added, element by element: 1 × 2 + 1 = 3 and 2
    // × 3 + 1 = 7.
    auto model = load_model(make_node("modl5", {parameter_vector({2, 3}), parameter_vector({1, 1})}));
    expect_frames_near(run(model.as<hnni::module>(), *model.backend, {{1, 2}}, false), {{3, 7}}, 0.0f);
}

TEST(EmbeddingLayer, LooksUpRoundedClampedIndices)
{
    // dim 2, count 4: column j is (j, 10 j).
    auto model = load_model(make_node("modl4", {dense_matrix(2, 4, {0, 1, 2, 3, 0, 10, 20, 30})}));
    auto& layer = model.as<hnni::layer_embedding>();
    EXPECT_EQ(layer.count(), 4);
    EXPECT_EQ(layer.dim(), 2);
    // A half rounds up, so 2.5 reads column 3 while 2.49 reads column 2. Indices outside the table
    // are clamped: 7 becomes 3 and -3 becomes 0. A frame with three indices yields the three
    // columns one after another, six values in all.
    const hnni::sequence out = run(layer, *model.backend, {{2.5f}, {2.49f}, {7.0f}, {1.0f, -3.0f, 3.0f}}, false);
    expect_frames_near(out, {{3, 30}, {2, 20}, {3, 30}, {1, 10, 0, 0, 3, 30}}, 0.0f);
    // NaN has no nearest index and survives ordinary comparisons, so it needs a defined result; it
    // maps to the first column.
    EXPECT_EQ(hnni::embedding_index(std::numeric_limits<float>::quiet_NaN(), 4), 0);
}

// Each tree is well formed as an image but has children that the class of its parent cannot work
// with. The load has to end with a null root and error_refused, so that no half-usable layer ever
// reaches forward.
TEST(Layers, RefuseChildListsTheyCannotUse)
{
    const modelimage::block_layout blocks{2, 2, 1, 1, {0, 1}, {0, 1, 2}, {1, 2}, {}};
    const auto norm = norm_data(0.0f, true);
    node gru_with_vector_first = sample_gru_cell(2, 2);
    // The swap keeps the number of children at 12, so only a check of their kinds can catch it.
    std::swap(gru_with_vector_first.children[0], gru_with_vector_first.children[1]);
    node gru_short = sample_gru_cell(2, 2);
    gru_short.children.pop_back();
    node gru_long = sample_gru_cell(2, 2);
    gru_long.children.push_back(parameter_vector({1, 1}));
    node attention_bias_mismatch = sample_attention(4, 2);
    attention_bias_mismatch.data[16] = 0; // no projection biases, yet the projections carry them
    node attention_out_bias_mismatch = sample_attention(4, 2);
    // Clears only the flag of the output projection; the flag in byte 16 keeps its value, so this
    // case fails for its own reason.
    attention_out_bias_mismatch.data[18] = 0;
    node transformer_five = sample_transformer(true);
    transformer_five.children.pop_back();
    node transformer_seven = sample_transformer(true);
    transformer_seven.children.push_back(make_node("moda0"));
    node transformer_linear_first = sample_transformer(true);
    // The count stays at six here, which leaves the type of the first child as the sole reason to
    // refuse.
    transformer_linear_first.children[0] = linear_node(4, 4, false, 1);

    struct Case {
        const char* name;
        node n;
    };
    const Case cases[] = {
        {"scaling with one vector", make_node("modl5", {parameter_vector({1})})},
        {"scaling with a matrix", make_node("modl5", {dense_matrix(1, 1, {1}), parameter_vector({1})})},
        {"linear without children", make_node("modl0")},
        {"linear whose weight is a vector", make_node("modl0", {parameter_vector({1})})},
        {"embedding of a block-sparse table", make_node("modl4", {modelimage::sparse_matrix(blocks)})},
        {"1-D normalisation with one vector", make_node("modl8", {parameter_vector({1})}, norm)},
        {"1-D normalisation with matrices", make_node("modl8", {dense_matrix(1, 1, {1}), dense_matrix(1, 1, {1})}, norm)},
        {"2-D normalisation of block-sparse matrices",
         make_node("modl9", {modelimage::sparse_matrix(blocks), modelimage::sparse_matrix(blocks)}, norm)},
        {"normalisation without affine flag but with children",
         make_node("modl8", {parameter_vector({1}), parameter_vector({1})}, norm_data(0.0f, false))},
        {"GRU with a vector where a matrix belongs", gru_with_vector_first},
        {"GRU with 11 children", gru_short},
        {"GRU with 13 children", gru_long},
        {"bidirectional GRU whose second child is linear", make_node("modl6", {sample_gru_cell(2, 2), linear_node(2, 2, false, 0)})},
        {"convolution with one tap fewer than its kernel",
         make_node("modl1", {dense_matrix(1, 1, {1}), dense_matrix(1, 1, {1})}, conv_data(3, 1, 0, 1))},
        {"attention whose projections disagree with the bias flag", attention_bias_mismatch},
        {"attention whose output projection disagrees with its flag", attention_out_bias_mismatch},
        {"transformer with five children", transformer_five},
        {"transformer with seven children", transformer_seven},
        {"transformer whose first child is a linear layer", transformer_linear_first},
        {"sequential holding a matrix", make_node("modm0", {dense_matrix(1, 1, {1})})},
    };
    // The checks are EXPECTs and the trace names the case, so one failing row neither hides the
    // later ones nor leaves its origin unclear.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const loaded_model model = load_model(c.n);
        EXPECT_EQ(model.root, nullptr);
        EXPECT_EQ(model.error, hnni::loader::error_refused);
    }
}

TEST(Activations, ApplyTheirFunctions)
{
    struct Case {
        node n;
        float x;
        float expected;
    };
    // Inputs are chosen where the function is easy to tell apart: moda0 cuts -0.5 to 0, moda3
    // shrinks it to -0.05, and moda5 passes -3 through. For moda7 the expected value is x / (1 +
    // exp(-x)), which gives 0 at 0.
    const Case cases[] = {
        {make_node("moda0"), -0.5f, 0.0f},
        {make_node("moda3", {}, {0xCD, 0xCC, 0xCC, 0x3D}), -0.5f, -0.05f},
        {make_node("moda4", {}, {0, 0, 0x80, 0x3F}), -1.0f, std::exp(-1.0f) - 1.0f},
        {make_node("moda7"), 0.0f, 0.0f},
        {make_node("moda7"), 2.0f, 2.0f / (1.0f + std::exp(-2.0f))},
        {make_node("moda5"), -3.0f, -3.0f},
        {make_node("moda1"), 0.5f, std::tanh(0.5f)},
        {make_node("moda2"), 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        // The input is part of the trace because moda7 appears twice and its tag alone would not
        // tell the rows apart.
        SCOPED_TRACE(c.n.tag + " of " + std::to_string(c.x));
        auto model = load_model(c.n);
        auto& activation = model.as<hnni::activation_base>();
        // Of the activations listed, moda7 alone reports that it cannot work in place. A chain
        // relies on this answer when it decides where a stage may write.
        EXPECT_EQ(activation.in_place(), c.n.tag != "moda7");
        const hnni::sequence out = run(activation, *model.backend, {{c.x}}, true);
        expect_frames_near(out, {{c.expected}}, 1e-6f);
        // The clone has to carry the parameters as well: a moda3 copy that lost its slope would
        // miss the same expected value.
        auto copy = activation.clone(nullptr);
        const hnni::sequence again = run(static_cast<hnni::module&>(*copy), *model.backend, {{c.x}}, true);
        expect_frames_near(again, {{c.expected}}, 1e-6f);
    }
}

TEST(Sequential, SharesIntermediatesBetweenInPlaceStages)
{
    auto model = load_model(make_node("modm0", {linear_node(2, 3, true, 1), make_node("moda0"), linear_node(3, 2, true, 2),
                                                make_node("moda1")}));
    auto& chain = model.as<hnni::sequential>();
    const hnni::sequence out = run(chain, *model.backend, {{0.5f, -1}, {1, 2}}, true);
    // Four stages need only two intermediates, because moda0 and moda1 work in place. A count of
    // four would mean that each stage had been given a sequence of its own.
    EXPECT_EQ(chain.m_intermediates.size(), 2u);

    // The same stages one by one.
    hnni::sequence a, b, c, d;
    // Every stage writes to its own sequence here, so nothing can be overwritten. The arithmetic
    // is the same as in the chain, hence the tolerance of 0; a difference would point to the
    // sharing of buffers.
    static_cast<hnni::module&>(*chain.m_children[0]).forward(&a, make_sequence(*model.backend, {{0.5f, -1}, {1, 2}}, true));
    static_cast<hnni::module&>(*chain.m_children[1]).forward(&b, a);
    static_cast<hnni::module&>(*chain.m_children[2]).forward(&c, b);
    static_cast<hnni::module&>(*chain.m_children[3]).forward(&d, c);
    expect_frames_near(out, frames_of(d), 0.0f);
    EXPECT_TRUE(out.final);
}

// Checks how a chain sums up its stages. The expected delays count in input frames: a later kernel
// reaches further back by the rate reached before it. For the first case that is 2 + 4 × 2 = 10.
// In the second the rate is back at 1 before the last kernel, which gives 2 + 2 = 4.
TEST(Sequential, CombinesDelaysAndRates)
{
    struct Case {
        const char* name;
        std::vector<node> stages;
        int delay;
        int downsampling;
        int upsampling;
    };
    const Case cases[] = {
        {"stride-2 convolution, then kernel 5", {conv_node("modl1", 3, 2, 0, 1, 1, 1, 0), conv_node("modl1", 5, 1, 0, 1, 1, 1, 0)}, 10, 2, 1},
        {"down and up again, then kernel 3",
         {conv_node("modl1", 3, 2, 0, 1, 1, 1, 0), conv_node("modl2", 2, 2, 0, 1, 1, 1, 0), conv_node("modl1", 3, 1, 0, 1, 1, 1, 0)}, 4, 2, 2},
        {"no stages", {}, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = load_model(make_node("modm0", c.stages));
        auto& chain = model.as<hnni::sequential>();
        EXPECT_EQ(chain.delay(), c.delay);
        // The two rates are kept apart and not reduced: going down by 2 and up by 2 reports 2 and
        // 2, not 1 and 1. An empty chain reports the neutral values 0, 1 and 1.
        EXPECT_EQ(chain.downsampling(), c.downsampling);
        EXPECT_EQ(chain.upsampling(), c.upsampling);
    }
}

TEST(Sequential, WithoutStagesCopiesItsInput)
{
    auto model = load_model(make_node("modm0"));
    // With no stage to write the output, the chain itself has to pass on both the frames and the
    // final flag.
    const hnni::sequence out = run(model.as<hnni::module>(), *model.backend, {{1, 2}, {3, 4}}, true);
    expect_frames_near(out, {{1, 2}, {3, 4}}, 0.0f);
    EXPECT_TRUE(out.final);
}

TEST(LayerNorm, NormalisesFramesOrWholeChunks)
{
    // The mean of 1 and 3 is 2 and the deviation 1, giving -1 and 1 exactly. The variance is
    // divided by the number of elements; dividing by one less would give about ±0.71.
    auto one_d = load_model(make_node("modl8", {}, norm_data(0.0f, false)));
    expect_frames_near(run(one_d.as<hnni::module>(), *one_d.backend, {{1, 3}}, false), {{-1, 1}}, 0.0f);

    auto two_d = load_model(make_node("modl9", {}, norm_data(0.0f, false)));
    // Here the mean of 2 is taken over all four values of the chunk. Taken frame by frame, both
    // frames would be flat and have no deviation to divide by.
    expect_frames_near(run(two_d.as<hnni::module>(), *two_d.backend, {{1, 1}, {3, 3}}, false), {{-1, -1}, {1, 1}}, 0.0f);

    // A positive epsilon keeps the divisor above zero, so a flat frame becomes zeros.
    auto one_d_eps = load_model(make_node("modl8", {}, norm_data(1e-3f, false)));
    expect_frames_near(run(one_d_eps.as<hnni::module>(), *one_d_eps.backend, {{1, 1}, {3, 3}}, false), {{0, 0}, {0, 0}}, 0.0f);
    // With an epsilon of 0 the same kind of frame is 0 / 0. NaN is the expected outcome and needs
    // isnan, since it compares unequal even to itself.
    const hnni::sequence flat = run(one_d.as<hnni::module>(), *one_d.backend, {{3, 3}}, false);
    EXPECT_TRUE(std::isnan(flat.frames[0]->get(0)));
}

TEST(LayerNorm, AppliesItsLearnedScaleAndShift)
{
    auto norm_data_flag_two = norm_data(0.0f, true);
    // Byte 4 holds the affine flag. A value of 2 still has to count as set, so the flag is tested
    // for being nonzero and not for being 1.
    norm_data_flag_two[4] = 2;
    auto one_d = load_model(make_node("modl8", {parameter_vector({2, 3}), parameter_vector({10, 20})}, norm_data_flag_two));
    ASSERT_NE(one_d.root, nullptr);
    EXPECT_TRUE(one_d.as<hnni::layer_norm_1d>().m_affine);
    // The normalised frame is (-1, 1), so the outputs are -1 × 2 + 10 = 8 and 1 × 3 + 20 = 23.
    expect_frames_near(run(one_d.as<hnni::module>(), *one_d.backend, {{1, 3}}, false), {{8, 23}}, 0.0f);

    // Row t of the learned matrices serves frame t of a chunk.
    auto two_d = load_model(make_node("modl9", {dense_matrix(2, 2, {1, 1, 2, 2}), dense_matrix(2, 2, {0, 0, 5, 5})},
                                      norm_data(0.0f, true)));
    auto& layer = two_d.as<hnni::module>();
    // Frame 0 uses scale 1 and shift 0 and stays at -1; frame 1 becomes 1 × 2 + 5 = 7.
    expect_frames_near(run(layer, *two_d.backend, {{1, 1}, {3, 3}}, false), {{-1, -1}, {7, 7}}, 0.0f);
    // The learned matrices have two rows, so a third frame has no parameters and the chunk is
    // refused.
    EXPECT_THROW(run(layer, *two_d.backend, {{1, 1}, {3, 3}, {5, 5}}, false), hnni::shape_error);

    // A clone takes over the learned matrices but not the name that the loader gave the original.
    auto copy = clone_as(layer, nullptr);
    EXPECT_TRUE(copy->m_name.empty());
    expect_frames_near(run(*copy, *two_d.backend, {{1, 1}, {3, 3}}, false), {{-1, -1}, {7, 7}}, 0.0f);
}

// Takes its argument by value because hnni::log_softmax overwrites the array it is given; the
// caller's scores stay intact.
std::vector<float> log_softmax_of(std::vector<float> x)
{
    hnni::log_softmax(x.data(), static_cast<int>(x.size()));
    return x;
}

TEST(AdaptiveSoftmax, CombinesHeadAndClusterLogProbabilities)
{
    // The head scores are the input itself, the cluster scores the input reversed.
    auto model = load_model(make_node("moda6", {make_node("modl0", {dense_matrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1})}),
                                                make_node("cmpg1", {make_node("modl0", {dense_matrix(3, 3, {0, 0, 1, 0, 1, 0, 1, 0, 0})})})},
                                      [] {
                                          modelimage::writer w;
                                          // Input size 3, then two cutoffs, 2 and 5. Outputs 0 and
                                          // 1 come straight from the head, and the one cluster
                                          // covers the 5 - 2 = 3 outputs after them. The head thus
                                          // needs 2 + 1 = 3 scores, the last standing for the
                                          // cluster.
                                          w.u32(3).u32(2).i32(2).i32(5);
                                          return w.data;
                                      }()));
    ASSERT_NE(model.root, nullptr);
    auto& softmax = model.as<hnni::adaptive_softmax>();
    EXPECT_EQ(softmax.output_size(), 5);
    const hnni::sequence out = run(softmax, *model.backend, {{0.5f, -1, 2}, {0, 0, 0}}, true);
    ASSERT_EQ(out.frames.size(), 2u);
    // An output inside the cluster has the probability of the cluster times its probability within
    // it, which is a sum of logarithms: head_logp[2] plus the cluster's own entry.
    const auto head_logp = log_softmax_of({0.5f, -1, 2});
    const auto cluster_logp = log_softmax_of({2, -1, 0.5f});
    expect_near(out.frames[0]->to_floats(),
                {head_logp[0], head_logp[1], head_logp[2] + cluster_logp[0], head_logp[2] + cluster_logp[1],
                 head_logp[2] + cluster_logp[2]},
                1e-6f);
    // For the zero frame the head gives 1/3 to each score, and the cluster splits its third into
    // three parts: 1/3 + 1/3 + 3 × 1/9 = 1.
    float total = 0.0f;
    for (float v : out.frames[1]->to_floats())
        total += std::exp(v);
    EXPECT_NEAR(total, 1.0f, 1e-6f);
    EXPECT_NEAR(out.frames[1]->get(0), std::log(1.0f / 3.0f), 1e-6f);
}

TEST(AdaptiveSoftmax, WithoutClustersIsALogSoftmaxOfTheHead)
{
    auto model = load_model(make_node("moda6", {make_node("modl0", {dense_matrix(2, 3, {1, 0, 0, 0, 1, 0})}), make_node("cmpg1")},
                                      [] {
                                          modelimage::writer w;
                                          // A single cutoff means no clusters, so the list child
                                          // is empty and the head has exactly 2 scores. Its matrix
                                          // picks the first two of the three inputs, which is why
                                          // the 3 plays no part in the result.
                                          w.u32(3).u32(1).i32(2);
                                          return w.data;
                                      }()));
    ASSERT_NE(model.root, nullptr);
    const hnni::sequence out = run(model.as<hnni::module>(), *model.backend, {{1, 2, 3}}, false);
    expect_frames_near(out, {log_softmax_of({1, 2})}, 1e-6f);
}

TEST(AdaptiveSoftmax, LogSoftmaxEdgeCases)
{
    // A lone score has probability 1 whatever its value, so the result is exactly 0. An empty list
    // must pass through without reading a first element.
    EXPECT_EQ(log_softmax_of({7.0f}), std::vector<float>{0.0f});
    EXPECT_TRUE(log_softmax_of({}).empty());
    expect_near(log_softmax_of({1, 1, 1, 1, 1}), std::vector<float>(5, std::log(0.2f)), 1e-6f);
}

} // namespace
