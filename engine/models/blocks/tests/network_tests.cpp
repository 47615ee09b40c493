/*
 * Builds small node trees, loads them and checks convolution blocks, autoregressive networks, GRU
 * stacks and a U-Net through their outputs, sizes and refusals. Some tests use hand-made tables
 * whose outputs can be worked out exactly. Others load two equivalent trees and expect equal
 * output, with the same stream going to both through run_stream, which resets the root and seeds
 * its sampler first. Where weights must match, the node is copied or loaded twice instead of being
 * built again. A refused tree shows up as a null root, so those tests check the root instead of
 * expecting an exception.
 */
#include "engine/inference/sequential.h"
#include "engine/models/blocks/convolution/causal_convolutions.h"
#include "engine/models/blocks/convolution/residual_layer.h"
#include "engine/models/blocks/convolution/unet1d.h"
#include "engine/models/blocks/recurrent/autoregressive_decoder.h"
#include "engine/models/blocks/recurrent/gru_stack.h"
#include "engine/models/blocks/recurrent/wavenet.h"
#include "engine/models/blocks/recurrent/wavernn.h"
#include "engine/models/blocks/tests/stream_drivers.h"

namespace blocks_test {
namespace {

using namespace modelimage::zoo;

// An embedding table whose column c is (c, 10 c).
node ramp_table(int count)
{
    std::vector<float> rows(static_cast<std::size_t>(2 * count));
    for (int c = 0; c < count; ++c) {
        // The matrix is filled row by row: the first count values are row 0 and the next count
        // values are row 1. The factor 10 makes both output rows carry the same class sum, so a
        // mixed-up row shows at once.
        rows[static_cast<std::size_t>(c)] = static_cast<float>(c);
        rows[static_cast<std::size_t>(count + c)] = 10.0f * static_cast<float>(c);
    }
    return make_node("modl4", {modelimage::dense_matrix(2, count, rows)});
}

// Runs one frame through conv and returns the output as plain floats. Each call moves the history
// of conv on by one frame, so successive calls form one stream until reset(), and the order of the
// expectations in a test matters.
std::vector<float> step_once(qlslab::simple_causal_dilated_conv1d& conv, hnni::backend& b, std::vector<float> in)
{
    auto x = make_vector(b, in);
    auto out = b.new_vector(conv.output_size(), true, false);
    conv.step(out.get(), x.get());
    return out->to_floats();
}

// Pins how a scalar input becomes a table column and what the delayed tap reads before real
// history exists. With 8 classes and L = 3, the first three steps add column 4, the middle class:
// input 1 gives 1 + 4 = 5, hence (5, 50).
TEST(QuantizedCausalConvolution, DelayedTapReadsTheMiddleClassThenThePast)
{
    // Sum mode: current table and delayed table alike, so out = col(now) + col(L steps ago).
    const loaded m = load(make_node("_cdcqv0", {modelimage::list({ramp_table(8)}), modelimage::list({ramp_table(8)})},
                                    words({3, 1, 2, 8, 1})));
    auto& conv = m.as<qlslab::causal_dilated_conv1d_quantized>();
    EXPECT_EQ(step_once(conv, *m.backend, {1}), (std::vector<float>{5, 50}));
    // The fraction is cut off, not rounded: 2.99 picks column 2, and 2 + 4 = 6. In the next step
    // -0.5 is cut to column 0 and gives 0 + 4 = 4.
    EXPECT_EQ(step_once(conv, *m.backend, {2.99f}), (std::vector<float>{6, 60}));
    EXPECT_EQ(step_once(conv, *m.backend, {-0.5f}), (std::vector<float>{4, 40}));
    // The fourth step is the first whose delayed tap reaches real input: 3 now plus the 1 from
    // three steps ago gives 4. The step after it holds 1e9 at the last column, 7, and adds the
    // cut-off 2 from the second step, giving 9.
    EXPECT_EQ(step_once(conv, *m.backend, {3}), (std::vector<float>{4, 40}));
    // Values past the table are held inside it.
    EXPECT_EQ(step_once(conv, *m.backend, {1e9f}), (std::vector<float>{9, 90}));
    // After a reset the delayed tap reads the middle class again, so input 0 gives 0 + 4 instead
    // of a column from the earlier stream.
    conv.reset();
    EXPECT_EQ(step_once(conv, *m.backend, {0}), (std::vector<float>{4, 40}));
}

// Covers the two ends of the layout: no history at all, and outputs laid side by side instead of
// summed.
TEST(QuantizedCausalConvolution, ZeroHistoryAndConcatenation)
{
    // With L = 0 the delayed tap reads the frame being processed, so input 3 is counted twice: 3 +
    // 3 = 6.
    const loaded now = load(make_node("_cdcqv0", {modelimage::list({ramp_table(4)}), modelimage::list({ramp_table(4)})},
                                      words({0, 1, 2, 4, 1})));
    EXPECT_EQ(step_once(now.as<qlslab::causal_dilated_conv1d_quantized>(), *now.backend, {3}), (std::vector<float>{6, 60}));

    // The last payload word is 0 here, so each current table writes its own block of two outputs,
    // four in total. There is only one delayed table, and it adds to block 0 alone.
    const loaded concat = load(make_node("_cdcqv0", {modelimage::list({ramp_table(4), ramp_table(4)}), modelimage::list({ramp_table(4)})},
                                         words({1, 2, 2, 4, 0})));
    auto& conv = concat.as<qlslab::causal_dilated_conv1d_quantized>();
    // Block 0: col(now[0]) + col(before[0] = 2); block 1: col(now[1]) alone.
    EXPECT_EQ(step_once(conv, *concat.backend, {1, 3}), (std::vector<float>{3, 30, 3, 30}));
    hnni::sequence out;
    // forward carries on from the history left by the step above. Block 0 is column 0 plus column
    // 1, the first value of the frame {1, 3}, and block 1 is column 0 alone.
    conv.forward(&out, make_sequence(*concat.backend, {{0, 0}}, true));
    EXPECT_TRUE(out.final);
    EXPECT_EQ(out.frames[0]->to_floats(), (std::vector<float>{1, 10, 0, 0}));
}

// Checks the feedback value present right after loading, before the test has called reset: 256 / 2
// = 128 for the network with classes, 0 for the continuous one. It also fixes which vectors
// survive a reset.
TEST(AutoregressiveNetworks, ResetFeedsBackTheMiddleClass)
{
    modelimage::seeded_layers s(4);
    const loaded quantized = load(wavernn(s, 256, 4, 3, 2));
    EXPECT_EQ(quantized.as<qlslab::wavernn>().m_feedback->to_floats(), std::vector<float>{128.0f});
    const loaded continuous = load(wavegru(s, 4, 3, 2));
    EXPECT_EQ(continuous.as<qlslab::wavegru>().m_feedback->to_floats(), std::vector<float>{0.0f});

    auto& rnn = quantized.as<qlslab::wavernn>();
    // The pointers are only compared, never read through. WaveRNN keeps the same hidden vector
    // object across a reset, while WaveNet has another skip vector afterwards, so a pointer to
    // m_skip taken before a reset must not be used after it.
    const hnni::vector* h = rnn.m_h.get();
    rnn.reset();
    EXPECT_EQ(rnn.m_h.get(), h);
    const loaded net = load(wavenet(s, 16, 4, 3, 5, 2, 2, 1));
    auto& wn = net.as<qlslab::wavenet>();
    const hnni::vector* skip = wn.m_skip.get();
    wn.reset();
    EXPECT_NE(wn.m_skip.get(), skip);

    hnni::sequence states;
    hnni::sequence outputs;
    wn.run_sequence(&states, &outputs, make_sequence(*net.backend, wave_frames(3, 2), true));
    ASSERT_EQ(states.frames.size(), 3u);
    // This network still delivers one state frame per input frame, but the frame holds no values.
    // Callers can count on the number of state frames, not on their width.
    EXPECT_EQ(states.frames[0]->size(), 0);
    EXPECT_TRUE(outputs.final);
}

// A conditioning projection by the 3 x 3 identity matrix must give the same stream as the node
// that takes its place in child 3.
TEST(AutoregressiveNetworks, IdentityConditioningAddsTheFrameUnchanged)
{
    modelimage::seeded_layers s(6);
    node projected = wavernn(s, 16, 4, 3, 3);
    projected.children[3] = make_node("modl0", {modelimage::dense_matrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1})});
    // Copying the tree keeps the other weights equal. A second call to the builder would draw new
    // ones from s, and the comparison would mean nothing.
    node identity = projected;
    identity.children[3] = make_node("moda5");
    // The builder function can be null because run_stream uses only the widths and the frame
    // count. The conditioning width is 0 since these networks receive their conditioning as the
    // ordinary input.
    const streaming_block block{"WaveRNN", nullptr, 3, 0, 10};
    const loaded a = load(projected);
    const loaded b = load(identity);
    ASSERT_NE(b.root, nullptr);
    EXPECT_EQ(run_stream(*a.root, *a.backend, block, {10}), run_stream(*b.root, *b.backend, block, {10}));
}

// Each tree starts from the normal builder and has a single child replaced or removed, so a
// refusal points to that one change.
TEST(AutoregressiveNetworks, WrongChildrenAreRefused)
{
    modelimage::seeded_layers s(7);
    node gru_swapped = wavegru(s, 4, 3, 2);
    gru_swapped.children[3] = s.linear(3, 4);
    node five_children = wavenet(s, 16, 4, 3, 5, 2, 2, 1);
    five_children.children.pop_back();
    node decoder_without_stack = autoregressive_decoder(s, 2, 3, 2, 4);
    decoder_without_stack.children[0] = s.grucell(5, 4);
    node decoder_two_children = autoregressive_decoder(s, 2, 3, 2, 4);
    decoder_two_children.children.pop_back();
    for (const node& n : {gru_swapped, five_children, decoder_without_stack, decoder_two_children}) {
        SCOPED_TRACE(n.tag);
        EXPECT_EQ(load(n).root, nullptr);
    }
}

// step and step_with_state must advance the network identically; the second one also hands out the
// hidden vector of the last layer.
TEST(AutoregressiveDecoder, StepsWithAndWithoutStateAgree)
{
    modelimage::seeded_layers s(9);
    const node n = autoregressive_decoder(s, 2, 3, 2, 4);
    // Two loads of one node have equal weights but separate hidden state and feedback, so the two
    // ways of stepping can run side by side. Vectors are made on the backend of the network that
    // uses them.
    const loaded a = load(n);
    const loaded b = load(n);
    auto& with_state = a.as<qlslab::autoregressive_decoder>();
    auto& without = b.as<qlslab::autoregressive_decoder>();
    EXPECT_EQ(with_state.m_feedback->to_floats(), (std::vector<float>{0, 0}));
    auto state = a.backend->new_vector(4, true, false);
    auto out_a = a.backend->new_vector(2, true, false);
    auto out_b = b.backend->new_vector(2, true, false);
    for (const auto& frame : wave_frames(4, 2)) {
        auto cond_a = make_vector(*a.backend, frame);
        auto cond_b = make_vector(*b.backend, frame);
        with_state.step_with_state(state.get(), out_a.get(), cond_a.get());
        without.step(out_b.get(), cond_b.get());
        EXPECT_EQ(out_a->to_floats(), out_b->to_floats());
        // The state handed out is the last layer's hidden vector after the step, not before it.
        EXPECT_EQ(state->to_floats(), with_state.m_hidden.back()->to_floats());
    }
    hnni::sequence states;
    hnni::sequence outputs;
    without.reset();
    without.run_sequence(&states, &outputs, make_sequence(*b.backend, wave_frames(5, 2), true));
    ASSERT_EQ(outputs.frames.size(), 5u);
    EXPECT_EQ(outputs.frames[4]->size(), 2);
    EXPECT_EQ(states.frames[4]->size(), 4);
    EXPECT_TRUE(states.final && outputs.final);
    // The network takes frames of 2 values; one of 3 must throw instead of being cut short.
    auto wrong = make_vector(*b.backend, {1, 2, 3});
    EXPECT_THROW(without.step(out_b.get(), wrong.get()), hnni::shape_error);
}

// Covers stacks of zero, one and two layers, and how a later layer gets its input.
TEST(GruStacks, LayersChainAndEmptyStacksDoNothing)
{
    modelimage::seeded_layers s(12);
    const loaded one = load(gru_stack(s, 2, {3}));
    // The concatenation buffers serve layers after the first, so a stack of one layer has none.
    EXPECT_TRUE(one.as<qlslab::gru_stack>().m_concatenation.empty());
    const loaded none = load(make_node("_gstkv0", {modelimage::list({})}, words({0})));
    auto& empty = none.as<qlslab::gru_stack>();
    EXPECT_TRUE(empty.hidden_sizes().empty());
    auto x = make_vector(*none.backend, {1, 2});
    // There is no expectation after this call: the test passes if stepping a stack without layers
    // returns normally.
    empty.step(empty.m_hidden_pointers, x.get());

    // The second cell reads the stack input joined with the first layer's output, 2 + 3 = 5
    // values. Cells that take 4 or 6 are refused at load.
    for (int misfit : {-1, 1}) {
        node n = gru_stack(s, 2, {3, 2});
        n.children[0].children[1] = s.grucell(2 + 3 + misfit, 2);
        EXPECT_EQ(load(n).root, nullptr) << misfit;
    }

    const loaded two = load(gru_stack(s, 2, {3, 2}));
    auto& stack = two.as<qlslab::gru_stack>();
    hnni::sequence h0;
    hnni::sequence h1;
    // run fills one sequence per layer, in layer order. The members keep the state of the last
    // frame, which is why frame 3 of h0 equals m_hidden[0].
    stack.run({&h0, &h1}, make_sequence(*two.backend, wave_frames(4, 2), true));
    ASSERT_EQ(h1.frames.size(), 4u);
    EXPECT_EQ(h0.frames[3]->to_floats(), stack.m_hidden[0]->to_floats());
    EXPECT_TRUE(h1.final);
}

// The latent holds the two start states, first half forward and second half backward. With one
// frame both directions start on it, so the output is the latent itself.
TEST(GruStacks, BidirectionalDecodeStartsFromTheLatent)
{
    modelimage::seeded_layers s(13);
    const loaded m = load(make_node("_gdbiv0", {s.grucell(1, 3), s.grucell(1, 3)}, words({3})));
    auto& decoder = m.as<qlslab::gru_decoder_bidirectional>();
    const std::vector<float> latent_values{1, 2, 3, 4, 5, 6};
    auto latent = make_vector(*m.backend, latent_values);
    std::vector<std::unique_ptr<hnni::vector>> frames;
    decoder.decode(frames, latent.get(), 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->to_floats(), latent_values);

    // The list now holds a good frame, one of the wrong size, a null and a spare. Asking for 3
    // must drop the spare and leave three usable frames of 6 values.
    frames.push_back(m.backend->new_vector(5, true, false));
    frames.push_back(nullptr);
    frames.push_back(m.backend->new_vector(6, true, false));
    decoder.decode(frames, latent.get(), 3);
    ASSERT_EQ(frames.size(), 3u);
    std::vector<std::vector<float>> first;
    for (const auto& f : frames) {
        ASSERT_EQ(f->size(), 6);
        first.push_back(f->to_floats());
    }
    // The forward half starts at frame 0 and the backward half at the last frame, so the latent's
    // halves appear unchanged at opposite ends.
    EXPECT_EQ(std::vector<float>(first[0].begin(), first[0].begin() + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(std::vector<float>(first[2].begin() + 3, first[2].end()), (std::vector<float>{4, 5, 6}));
    // Decoding again gives the same frames, so nothing may carry over from one call to the next.
    // Asking for 0 frames empties the list.
    decoder.decode(frames, latent.get(), 3);
    for (std::size_t t = 0; t < 3; ++t)
        EXPECT_EQ(frames[t]->to_floats(), first[t]);
    decoder.decode(frames, latent.get(), 0);
    EXPECT_TRUE(frames.empty());
}

// The number of children must agree with the conditioning size: the non-causal WaveNet has three
// children without conditioning and four with it. One child too many or too few is refused.
TEST(ConvolutionBlocks, ChildCountsFollowThePayload)
{
    modelimage::seeded_layers s(14);
    node two_tap_conditioning = gated_noncausal_conv(s, 2, 2, 3, 1, 2, false);
    two_tap_conditioning.children[1] = s.conv1d(2, 1, 0, 2, 4);
    node unconditioned_with_four = noncausal_wavenet(s, 2, 3, 2, 1, 0);
    unconditioned_with_four.children.push_back(s.conv1d(1, 1, 0, 3, 2));
    node conditioned_with_three = noncausal_wavenet(s, 2, 3, 2, 1, 3);
    conditioned_with_three.children.pop_back();
    struct Case {
        const char* name;
        node n;
        bool loads;
    };
    const Case cases[] = {
        {"version 0 unconditioned, one child", make_node("_gnc1v0", {s.conv1d(3, 1, 1, 2, 4)}, words({0, 2, 0})), true},
        {"version 1 conditioned and scaled, three children", gated_noncausal_conv(s, 2, 2, 3, 1, 5, true), true},
        {"conditioning with look-ahead", two_tap_conditioning, false},
        {"unconditioned stack with four children", unconditioned_with_four, false},
        {"conditioned stack with three children", conditioned_with_three, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.n).root != nullptr, c.loads);
    }
}

// The chunks of 3 and 5 cover the 8 frames, so whatever the layer carries over has to cross a
// chunk border in both runs.
TEST(ConvolutionBlocks, ResidualLayerInPlaceInsideAChainMatchesItAlone)
{
    modelimage::seeded_layers s(15);
    const node residual = residual_layer(s, 3, 3);
    const loaded alone = load(residual);
    const loaded chained = load(make_node("modm0", {residual}));
    const streaming_block block{"residual", nullptr, 3, 0, 8};
    EXPECT_EQ(run_stream(*alone.root, *alone.backend, block, {3, 5}),
              run_stream(*chained.root, *chained.backend, block, {3, 5}));
}

TEST(ConvolutionBlocks, UNetWithoutLevelsIsItsThreeChains)
{
    modelimage::seeded_layers s(16);
    node flat = unet(s, 3, 1);
    // Emptying these two lists removes the levels and leaves children 0, 1 and 2, which must then
    // act exactly like a plain chain of the same nodes.
    flat.children[3].children.clear();
    flat.children[4].children.clear();
    const loaded u = load(flat);
    const loaded chain = load(make_node("modm0", {flat.children[0], flat.children[1], flat.children[2]}));
    const streaming_block block{"U-Net", nullptr, 3, 0, 6};
    EXPECT_EQ(run_stream(*u.root, *u.backend, block, {6}), run_stream(*chain.root, *chain.backend, block, {6}));
    EXPECT_EQ(u.as<qlslab::unet1d>().delay(), 0);
    const loaded deep = load(unet(s, 3, 2));
    // With its levels in place the network reports a delay of 3 frames; without them it reports 0.
    EXPECT_EQ(deep.as<qlslab::unet1d>().delay(), 1 + 2 * 1);
}

} // namespace
} // namespace blocks_test
