// Streaming layers keep history between calls: feeding a stream frame by frame must give what
// one call with the whole stream gives.

#include "engine/inference/tests/sample_models.h"

namespace {

using namespace inference_test;
using modelimage::dense_matrix;
using modelimage::parameter_vector;

// Salts from 200 up keep the input apart from the weights, whose salts in these tests are far
// lower.
std::vector<std::vector<float>> stream_frames(int count, int width)
{
    std::vector<std::vector<float>> frames;
    for (int t = 0; t < count; ++t)
        frames.push_back(pattern(width, 200 + t));
    return frames;
}

// Output frames of one call with the whole stream, then of one call per frame after reset.
std::pair<std::vector<std::vector<float>>, std::vector<std::vector<float>>>
whole_and_framewise(hnni::module& m, hnni::backend& b, const std::vector<std::vector<float>>& frames)
{
    // Clears what an earlier use of the module may have left, so both runs start from the same
    // state.
    m.reset();
    hnni::sequence out;
    m.forward(&out, make_sequence(b, frames, true));
    const auto whole = frames_of(out);

    // Both runs use the same module; history left by the first would make the outputs differ for
    // reasons other than chunking.
    m.reset();
    std::vector<std::vector<float>> pieces;
    for (std::size_t t = 0; t < frames.size(); ++t) {
        // Only the last frame is marked final, since padding and tails are flushed at that point.
        // With no frames at all the loop sends nothing, not even an end.
        m.forward(&out, make_sequence(b, {frames[t]}, t + 1 == frames.size()));
        // A call may give no frame or several, so the outputs are joined into one list and
        // compared as a stream, not call by call.
        for (auto& f : frames_of(out))
            pieces.push_back(std::move(f));
    }
    return {whole, pieces};
}

// One channel in and out, taps 1, 2, 3 (tap 0 meets the oldest frame), no bias.
node scalar_conv(const char* tag, int stride, int padding, int dilation)
{
    // With one channel an output is a plain weighted sum of small whole numbers, which floats hold
    // exactly; the tests can therefore compare with tolerance 0.
    return make_node(tag, {dense_matrix(1, 1, {1}), dense_matrix(1, 1, {2}), dense_matrix(1, 1, {3})},
                     conv_data(3, stride, padding, dilation));
}

// Three taps at dilation 2 span 2 × 2 + 1 = 5 frames, so four must have arrived before an output
// is possible, which is the delay. They come in one per call, and the layer has to keep them. The
// chunk {5, 6} then completes two windows, (1, 3, 5) and (2, 4, 6), giving 22 and 28.
TEST(Convolution, ComputesWindowsByHandAndWaitsForTheSpan)
{
    auto model = load_model(scalar_conv("modl1", 1, 0, 2));
    auto& conv = model.as<hnni::layer_conv1d>();
    EXPECT_EQ(conv.delay(), 4);
    hnni::sequence out;
    for (int t = 0; t < 4; ++t) {
        conv.forward(&out, make_sequence(*model.backend, {{static_cast<float>(t + 1)}}, false));
        EXPECT_TRUE(out.frames.empty()) << "frame " << t;
    }
    conv.forward(&out, make_sequence(*model.backend, {{5}, {6}}, false));
    // Output j = 1 x[j] + 2 x[j+2] + 3 x[j+4].
    expect_frames_near(out, {{1 + 2 * 3 + 3 * 5}, {2 + 2 * 4 + 3 * 6}}, 0.0f);
}

// Padding 1 puts a zero frame before the stream and another after it. The first call has only (0,
// 1) for three taps and must wait. The final chunk completes (0, 1, 2), (1, 2, 3) and, with the
// closing zero, (2, 3, 0): 8, 14 and 8.
TEST(Convolution, PaddingGivesOneOutputPerInputOnceTheStreamEnds)
{
    auto model = load_model(scalar_conv("modl1", 1, 1, 1));
    auto& conv = model.as<hnni::layer_conv1d>();
    hnni::sequence out;
    conv.forward(&out, make_sequence(*model.backend, {{1}}, false));
    EXPECT_TRUE(out.frames.empty());
    conv.forward(&out, make_sequence(*model.backend, {{2}, {3}}, true));
    expect_frames_near(out, {{0 + 2 + 6}, {1 + 4 + 9}, {2 + 6 + 0}}, 0.0f);
    EXPECT_TRUE(out.final);
    // A chunk after the end starts a new stream.
    conv.forward(&out, make_sequence(*model.backend, {{1}}, true));
    // The window is (0, 1, 0). Had frame 3 stayed in the history, the first tap would have added
    // it.
    expect_frames_near(out, {{0 + 2 + 0}}, 0.0f);
}

// Windows start at frames 0, 2 and 4, so seven inputs give (7 - 3) / 2 + 1 = 3 outputs: 14, 26 and
// 38.
TEST(Convolution, StridedOutputHalvesTheRate)
{
    auto model = load_model(scalar_conv("modl1", 2, 0, 1));
    auto& conv = model.as<hnni::layer_conv1d>();
    EXPECT_EQ(conv.downsampling(), 2);
    hnni::sequence out;
    conv.forward(&out, make_sequence(*model.backend, {{1}, {2}, {3}, {4}, {5}, {6}, {7}}, true));
    expect_frames_near(out, {{1 + 4 + 9}, {3 + 8 + 15}, {5 + 12 + 21}}, 0.0f);
}

// Input 0 reaches outputs 0 to 3 and input 1 outputs 2 to 5. After the first call only outputs 0
// and 1 are settled, since the next input still adds to 2 and 3; those are held back as a tail.
// The final call adds 10 and 20 to the held 3 and 4, then lets out the rest.
TEST(TransposedConvolution, EmitsStrideFramesPerInputAndFlushesAtTheEnd)
{
    auto model = load_model(make_node("modl2", {dense_matrix(1, 1, {1}), dense_matrix(1, 1, {2}), dense_matrix(1, 1, {3}),
                                                dense_matrix(1, 1, {4})},
                                      conv_data(4, 2, 0, 1)));
    auto& conv = model.as<hnni::layer_convtr1d>();
    EXPECT_EQ(conv.upsampling(), 2);
    hnni::sequence out;
    conv.forward(&out, make_sequence(*model.backend, {{1}}, false));
    // Input j adds tap k x_j into output 2 j + k; N inputs give 2 N + 2 outputs.
    expect_frames_near(out, {{1}, {2}}, 0.0f);
    conv.forward(&out, make_sequence(*model.backend, {{10}}, true));
    expect_frames_near(out, {{3 + 10}, {4 + 20}, {30}, {40}}, 0.0f);
}

// Two taps at stride 3 leave output 2 without any contribution, so it must come out as 0. No such
// gap follows the last input: (2 - 1) × 3 + 2 = 5 frames, not 6.
TEST(TransposedConvolution, StrideBeyondTheSpanShortensTheLastFrame)
{
    auto model = load_model(make_node("modl2", {dense_matrix(1, 1, {1}), dense_matrix(1, 1, {2})}, conv_data(2, 3, 0, 1)));
    auto& conv = model.as<hnni::layer_convtr1d>();
    hnni::sequence out;
    conv.forward(&out, make_sequence(*model.backend, {{1}, {2}}, true));
    expect_frames_near(out, {{1}, {2}, {0}, {2}, {4}}, 0.0f);
}

// The cases mix strides, dilations and padding, because each changes how much history a layer must
// hold between calls. In the chain, the end of the stream must also pass from the first
// convolution to the second for both to flush. The first case has a span of 5 and gives (9 + 2 × 2
// - 5) / 2 + 1 = 5 frames.
TEST(Streaming, ChunkedInputGivesTheWholeStreamOutput)
{
    struct Case {
        const char* name;
        node n;
        int width;
    };
    const Case cases[] = {
        {"convolution", conv_node("modl1", 3, 2, 2, 2, 3, 2, 1), 3},
        {"transposed convolution", conv_node("modl2", 4, 2, 0, 1, 3, 2, 2), 3},
        {"transposed convolution of dilation 2", conv_node("modl2", 3, 1, 0, 2, 2, 2, 3), 2},
        {"GRU cell", sample_gru_cell(3, 4), 3},
        {"chain of both convolutions",
         make_node("modm0", {conv_node("modl1", 3, 1, 1, 1, 2, 3, 4), make_node("moda1"), conv_node("modl2", 2, 2, 0, 1, 3, 2, 5)}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* backend : {"fallback", "eigen"}) {
            SCOPED_TRACE(backend);
            auto model = load_model(c.n, backend);
            ASSERT_NE(model.root, nullptr);
            const auto [whole, pieces] = whole_and_framewise(model.as<hnni::module>(), *model.backend, stream_frames(9, c.width));
            // Two empty results would compare equal and prove nothing.
            ASSERT_FALSE(whole.empty());
            // Must stop the test on a mismatch, as the loop indexes pieces by the length of whole.
            ASSERT_EQ(whole.size(), pieces.size());
            for (std::size_t t = 0; t < whole.size(); ++t)
                expect_near(pieces[t], whole[t], 1e-6f);
        }
    }
}

// With zero matrices the input (7, 7) has no effect, and n = tanh(0) = 0, so the new state is z
// times the old one. Bias 0 gives z = 1/2 and (1, -2); bias 50 gives z within rounding of 1; bias
// -50 gives z near 2e-22, which is 0 within the tolerance.
TEST(GruCell, StepsByHand)
{
    struct Case {
        const char* name;
        float update_bias;
        std::vector<float> expected; // from h = (2, -4) with every other parameter 0
    };
    const Case cases[] = {
        {"all parameters zero: r = z = 1/2, n = 0", 0.0f, {1, -2}},
        {"update gate open: the state stays", 50.0f, {2, -4}},
        {"update gate shut: the state becomes n = 0", -50.0f, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<node> children;
        for (int gate = 0; gate < 6; ++gate) {
            children.push_back(dense_matrix(2, 2, {0, 0, 0, 0}));
            // Gate 1 holds the update gate's input bias. It is added to the state bias of gate 4,
            // which stays 0, so this value alone sets z.
            children.push_back(parameter_vector(gate == 1 ? std::vector<float>{c.update_bias, c.update_bias}
                                                          : std::vector<float>{0, 0}));
        }
        auto model = load_model(make_node("modl3", children));
        auto& cell = model.as<hnni::layer_grucell>();
        auto h = make_vector(*model.backend, {2, -4});
        auto x = make_vector(*model.backend, {7, 7});
        cell.step(h.get(), x.get());
        expect_near(h->to_floats(), c.expected, 1e-6f);
    }
}

// Every parameter non-zero and different, so each one shows in its own place.
TEST(GruCell, StepMatchesTheEquationsInDoublePrecision)
{
    // The sizes differ, so swapping rows and columns or input and state matrices would show. The
    // salt must be the one passed to sample_gru_cell below, as the lambdas rebuild its parameters.
    const int inputs = 3, hidden = 4, salt = 40;
    const std::vector<double> x{0.6, -0.3, 0.9}, h0{0.2, -0.7, 0.4, 0.1};
    const auto matrix_times = [&](int gate, const std::vector<double>& v) {
        const int cols = static_cast<int>(v.size());
        const auto m = pattern(hidden * cols, salt + gate); // row by row
        std::vector<double> out(hidden, 0.0);
        for (int i = 0; i < hidden; ++i)
            for (int j = 0; j < cols; ++j)
                out[i] += static_cast<double>(m[i * cols + j]) * v[j];
        return out;
    };
    const auto bias = [&](int gate) {
        const auto b = pattern(hidden, salt + 10 + gate);
        return std::vector<double>(b.begin(), b.end());
    };
    const auto wr = matrix_times(0, x), wz = matrix_times(1, x), wn = matrix_times(2, x);
    // All three products read h0, the state before the step; a step that overwrote the state too
    // early would not match.
    const auto ur = matrix_times(3, h0), uz = matrix_times(4, h0), un = matrix_times(5, h0);
    const auto br = bias(0), bz = bias(1), bn = bias(2), cr = bias(3), cz = bias(4), cn = bias(5);
    std::vector<float> expected(hidden);
    for (int i = 0; i < hidden; ++i) {
        const double r = 1.0 / (1.0 + std::exp(-(wr[i] + br[i] + ur[i] + cr[i])));
        const double z = 1.0 / (1.0 + std::exp(-(wz[i] + bz[i] + uz[i] + cz[i])));
        // The reset gate scales the finished state product with its bias, not the state before the
        // multiplication; with these weights the two give different numbers.
        const double n = std::tanh(wn[i] + bn[i] + r * (un[i] + cn[i]));
        // z weighs the old state and 1 - z the candidate, so z near 1 means keep.
        expected[i] = static_cast<float>(z * h0[i] + (1.0 - z) * n);
    }

    for (const char* backend : {"fallback", "eigen"}) {
        SCOPED_TRACE(backend);
        auto model = load_model(sample_gru_cell(inputs, hidden, false, salt), backend);
        auto& cell = model.as<hnni::layer_grucell>();
        auto h = make_vector(*model.backend, std::vector<float>(h0.begin(), h0.end()));
        auto in = make_vector(*model.backend, std::vector<float>(x.begin(), x.end()));
        cell.step(h.get(), in.get());
        expect_near(h->to_floats(), expected, 2e-6f);
    }
}

// The first call leaves a state made from two frames. After reset the first frame alone must give
// the same output to the last bit, which is why the tolerance is 0.
TEST(GruCell, ResetStartsAFreshSequence)
{
    auto model = load_model(sample_gru_cell(2, 3));
    auto& cell = model.as<hnni::layer_grucell>();
    hnni::sequence first;
    cell.forward(&first, make_sequence(*model.backend, {{0.5f, -0.5f}, {1, 1}}, true));
    hnni::sequence again;
    cell.reset();
    cell.forward(&again, make_sequence(*model.backend, {{0.5f, -0.5f}}, false));
    expect_near(again.frames[0]->to_floats(), first.frames[0]->to_floats(), 0.0f);
}

TEST(BidirectionalGru, AnswersOnlyOnTheFinalChunk)
{
    auto model = load_model(make_node("modl6", {sample_gru_cell(2, 2, false, 1), sample_gru_cell(2, 3, false, 2)}));
    auto& bigru = model.as<hnni::layer_bigru>();
    EXPECT_EQ(bigru.output_size(), 5);
    // The stale frame and the set final flag show that a call which is not final clears both.
    hnni::sequence out = make_sequence(*model.backend, {{9}}, true);
    bigru.forward(&out, make_sequence(*model.backend, {{0.1f, 0.2f}, {0.3f, -0.4f}}, false));
    EXPECT_TRUE(out.frames.empty());
    EXPECT_FALSE(out.final);
    bigru.forward(&out, make_sequence(*model.backend, {{-1, 0.5f}}, false));
    // An empty chunk may end the stream. The three frames gathered over the earlier calls then
    // come out together, each with 2 forward and 3 backward values.
    bigru.forward(&out, make_sequence(*model.backend, {}, true));
    ASSERT_EQ(out.frames.size(), 3u);
    EXPECT_TRUE(out.final);

    // The backward half of the last frame has seen only the last input frame.
    auto& backward = *bigru.m_backward;
    // The state starts at zero, as the backward cell does at the end of the stream, so one step
    // over the last input gives values 2 to 4 of the last frame.
    auto h = model.backend->new_vector(3, true, false);
    auto last = make_vector(*model.backend, {-1, 0.5f});
    backward.step(h.get(), last.get());
    const auto frame = out.frames[2]->to_floats();
    expect_near({frame[2], frame[3], frame[4]}, h->to_floats(), 0.0f);

    // And the forward half of the first frame only the first.
    auto& forward_cell = *bigru.m_forward;
    auto hf = model.backend->new_vector(2, true, false);
    auto first = make_vector(*model.backend, {0.1f, 0.2f});
    forward_cell.step(hf.get(), first.get());
    expect_near({out.frames[0]->get(0), out.frames[0]->get(1)}, hf->to_floats(), 0.0f);
}

} // namespace
