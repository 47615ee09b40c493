/*
 * Builds small models as trees of nodes, and load_model turns such a tree into image bytes and
 * passes them through hnni::loader, so tests work on components that came in through the normal
 * loading path. The builders nest: linear_node serves the attention, transformer and softmax
 * builders, and sample_model_with_every_tag puts one of each under a container. Weights come from
 * pattern(), which depends on its arguments only, so a test can recompute the numbers a layer
 * holds. run_sample_model asks input_width for a part's frame size, feeds the part and collects
 * what it returns.
 */
#pragma once
// Small models for the tests: one node per built-in tag, a model that holds them all, and a
// driver that runs every part of such a model on deterministic input frames.

#include "engine/inference/activations.h"
#include "engine/inference/adaptive_softmax.h"
#include "engine/inference/layer_conv1d.h"
#include "engine/inference/layer_gru.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/layer_norm.h"
#include "engine/inference/loader.h"
#include "engine/inference/multihead_attention.h"
#include "engine/inference/parameter_pool.h"
#include "engine/inference/sequential.h"
#include "engine/inference/transformer_encoder.h"
#include "engine/inference/tests/test_support.h"
#include "tools/modelimage/model_image.h"

#include <cmath>

namespace inference_test {

using modelimage::make_node;
using modelimage::node;

// A model loaded from one node, with the backend and pool it lives on.
struct loaded_model {
    // Members are destroyed in reverse order of declaration: the root goes first, then the pool,
    // then the backend on which both rest. Keep this order when adding a member.
    std::unique_ptr<hnni::backend> backend;
    std::unique_ptr<hnni::parameter_pool> pool;
    std::unique_ptr<hnni::component> root;
    // Copied out of the loader, which is local to load_model and gone when that returns.
    int error = 0;

    // The cast is to a reference, so a root of another type throws std::bad_cast instead of giving
    // null. The root itself must not be null; check it first where a load may fail.
    template <typename T>
    T& as() const
    {
        return dynamic_cast<T&>(*root);
    }
};

// A failed load is not reported here: the caller looks at root and error.
inline loaded_model load_model(const modelimage::node& n, const std::string& backend_name = "fallback")
{
    loaded_model m;
    m.backend = make_backend(backend_name);
    // The pool gets the bare backend pointer. Returning m moves only the unique_ptr members, so
    // the backend and the pool keep their addresses.
    m.pool = std::make_unique<hnni::parameter_pool>(m.backend.get());
    hnni::loader loader(*m.pool);
    const auto image = modelimage::image(n);
    m.root = loader.load(image.data(), static_cast<int>(image.size()));
    m.error = loader.error();
    return m;
}

// Deterministic values in [-1, 1] that differ from call to call.
inline std::vector<float> pattern(int count, int salt)
{
    std::vector<float> values(static_cast<std::size_t>(count));
    // A value depends on i and salt, not on count: pattern(2, 1) is sin(2.0), sin(2.7), and a
    // longer pattern of salt 1 starts with the same two.
    for (int i = 0; i < count; ++i)
        values[static_cast<std::size_t>(i)] = std::sin(0.7f * static_cast<float>(i + 1) + 1.3f * static_cast<float>(salt));
    return values;
}

// The weights use salt and the bias salt + 1, so layers whose salts lie two apart share no
// pattern.
inline node linear_node(int inputs, int outputs, bool bias, int salt)
{
    std::vector<node> children{modelimage::dense_matrix(outputs, inputs, pattern(inputs * outputs, salt))};
    // A layer without bias has one child fewer; no empty vector takes its place.
    if (bias)
        children.push_back(modelimage::parameter_vector(pattern(outputs, salt + 1)));
    return make_node("modl0", std::move(children));
}

// The kernel size is written here, while the taps themselves are children of the node, so callers
// must keep this number equal to the count of tap matrices.
inline std::vector<std::uint8_t> conv_data(int kernel, int stride, int padding, int dilation)
{
    modelimage::writer w;
    w.i32(kernel).i32(stride).i32(padding).i32(dilation).i32(1);
    return w.data;
}

// The bias comes first, as a file may have it.
inline node conv_node(const char* tag, int kernel, int stride, int padding, int dilation, int inputs, int outputs,
                      int salt)
{
    std::vector<node> children{modelimage::parameter_vector(pattern(outputs, salt))};
    // One outputs × inputs matrix per tap. Salts run from salt + 1 to salt + kernel, since the
    // bias has taken salt itself.
    for (int k = 0; k < kernel; ++k)
        children.push_back(modelimage::dense_matrix(outputs, inputs, pattern(inputs * outputs, salt + k + 1)));
    return make_node(tag, std::move(children), conv_data(kernel, stride, padding, dilation));
}

// broken: the candidate gate's input matrix gets one row too many.
inline node sample_gru_cell(int inputs, int hidden, bool broken = false, int salt = 40)
{
    std::vector<node> children;
    // Gates 0 to 2 multiply the input and 3 to 5 the state, each half in the order reset, update,
    // candidate. The GRU equation test rebuilds the parameters from salt + gate and salt + 10 +
    // gate, so this numbering must not change alone.
    for (int gate = 0; gate < 6; ++gate) {
        const int cols = gate < 3 ? inputs : hidden;
        // With hidden = 3 the broken matrix has 4 rows while its bias keeps 3 values.
        const int rows = broken && gate == 2 ? hidden + 1 : hidden;
        children.push_back(modelimage::dense_matrix(rows, cols, pattern(rows * cols, salt + gate)));
        children.push_back(modelimage::parameter_vector(pattern(hidden, salt + 10 + gate)));
    }
    return make_node("modl3", std::move(children));
}

// The linear layers use two salts each and the vectors one, so salt to salt + 9 are used once
// each. The sizes are written unchecked; sample_transformer passes 4 values and 2 heads.
inline node sample_attention(int embed, int heads, int salt = 60)
{
    modelimage::writer w;
    w.i32(embed).i32(0).i32(0).i32(heads).u8(1).u8(1).u8(1).u8(1);
    return make_node("modl7",
                     {linear_node(embed, embed, true, salt), linear_node(embed, embed, true, salt + 2),
                      linear_node(embed, embed, true, salt + 4), modelimage::parameter_vector(pattern(embed, salt + 6)),
                      modelimage::parameter_vector(pattern(embed, salt + 7)), linear_node(embed, embed, true, salt + 8)},
                     w.data);
}

// Serves both norm tags. Wherever it is used here affine is true, and the node brings two
// parameter children to match.
inline std::vector<std::uint8_t> norm_data(float eps, bool affine)
{
    modelimage::writer w;
    w.f32(eps).u8(affine ? 1 : 0);
    return w.data;
}

// The width is 4 at both ends: attention over 4 values, linear layers 4 → 6 → 4 and norms of size
// 4. The two variants have equal parameters and differ only in the data byte, so a difference in
// output comes from the place of the norms.
inline node sample_transformer(bool norm_first)
{
    const std::vector<std::uint8_t> norm = norm_data(1e-5f, true);
    const auto norm_node = [&](int salt) {
        return make_node("modl8", {modelimage::parameter_vector(pattern(4, salt)),
                                   modelimage::parameter_vector(pattern(4, salt + 1))}, norm);
    };
    return make_node("modl10",
                     {sample_attention(4, 2), linear_node(4, 6, true, 80), linear_node(6, 4, true, 82), norm_node(84),
                      norm_node(86), make_node("moda0")},
                     {static_cast<std::uint8_t>(norm_first ? 1 : 0)});
}

// Head and clusters are linear layers over 3 inputs.
inline node sample_adaptive_softmax(const std::vector<int>& cutoffs)
{
    modelimage::writer w;
    w.u32(3).u32(static_cast<std::uint32_t>(cutoffs.size()));
    for (int c : cutoffs)
        w.i32(c);
    std::vector<node> clusters;
    // Cutoffs {2, 5, 7} give clusters of 3 and 2 outputs. For a falling list such as {5, 2} the
    // max gives 1 output instead of -3, so the node can still be built while its data carries the
    // list as given.
    for (std::size_t k = 0; k + 1 < cutoffs.size(); ++k)
        clusters.push_back(linear_node(3, std::max(cutoffs[k + 1] - cutoffs[k], 1), true, 90 + static_cast<int>(k)));
    // The head has one output per class below the first cutoff and one per cluster: 2 + 2 = 4 for
    // {2, 5, 7}. front() needs at least one cutoff.
    const int head = std::max(cutoffs.front(), 0) + static_cast<int>(clusters.size());
    return make_node("moda6", {linear_node(3, head, true, 95), make_node("cmpg1", std::move(clusters))}, w.data);
}

// In {0, 1, 3} block row r owns the stored blocks from entry r up to, but not including, entry r +
// 1: block 0 for row 0, blocks 1 and 2 for row 1. Three blocks of 2 × 3 need 18 values, and both
// value lists have that length.
inline modelimage::block_layout sample_blocks(int salt)
{
    // 4 × 6 in 2 × 3 blocks: block row 0 holds block column 1, block row 1 both.
    return {4, 6, 2, 3, {1, 0, 1}, {0, 1, 3}, pattern(18, salt), {5, -7, 100, -128, 127, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -12}};
}

// Every built-in tag; the quantized parameter tags ("prim4", "prim5") only when asked, since
// the Eigen backend cannot hold them.
inline node sample_model_with_every_tag(bool quantized)
{
    // A part's position here is its index in the result of run_sample_model. The quantized parts
    // are appended last, so asking for them does not shift the others.
    std::vector<node> parts{
        make_node("modm0", {linear_node(3, 4, true, 1), make_node("moda0"),
                            make_node("modl5", {modelimage::parameter_vector(pattern(4, 3)),
                                                modelimage::parameter_vector(pattern(4, 4))}),
                            make_node("moda1"), linear_node(4, 3, false, 5), make_node("moda2"),
                            make_node("moda3", {}, {0, 0, 0x80, 0x3E}), make_node("moda4", {}, {0, 0, 0x80, 0x3F}),
                            make_node("moda5"), make_node("moda7")}),
        make_node("modm0", {conv_node("modl1", 3, 1, 1, 2, 3, 4, 10), conv_node("modl2", 4, 2, 0, 1, 4, 3, 20)}),
        sample_gru_cell(3, 2),
        make_node("modl6", {sample_gru_cell(3, 2, false, 50), sample_gru_cell(3, 3, false, 55)}),
        make_node("modl4", {modelimage::dense_matrix(3, 5, pattern(15, 30))}),
        make_node("modl8", {modelimage::parameter_vector(pattern(3, 31)), modelimage::parameter_vector(pattern(3, 32))},
                  norm_data(1e-5f, true)),
        make_node("modl9", {modelimage::dense_matrix(4, 3, pattern(12, 33)), modelimage::dense_matrix(4, 3, pattern(12, 34))},
                  norm_data(1e-5f, true)),
        sample_transformer(true),
        sample_transformer(false),
        sample_adaptive_softmax({2, 5, 7}),
        make_node("modl0", {modelimage::sparse_matrix(sample_blocks(35)), modelimage::parameter_vector(pattern(4, 36))}),
        make_node("cmpg0", {modelimage::runtime_matrix(2, 2, {1, 2, 3, 4})}),
        make_node("cmpno"),
        make_node("modg0"),
    };
    if (quantized) {
        const std::vector<std::int32_t> weights{12, -40, 127, -128, 7, 99, -3, 64, 0, 1, -1, 50};
        // This layout stores the whole 4 × 3 matrix: two block rows of one 2 × 3 block each, 12
        // values, as many as there are integer weights.
        parts.push_back(make_node("modl0", {modelimage::quantized_dense(8, 6, pattern(4, 37), 4, 3, weights,
                                                                        modelimage::block_layout{4, 3, 2, 3, {0, 0}, {0, 1, 2}, pattern(12, 38), {}})}));
        // Both layouts have the same block positions and integers; only their float values differ.
        parts.push_back(make_node("modl0", {modelimage::quantized_sparse(16, 10, pattern(4, 39), sample_blocks(0),
                                                                         sample_blocks(41))}));
    }
    return make_node("cmpg1", std::move(parts));
}

// The frame size a part of a sample model reads, as far as its parameters tell.
inline int input_width(const hnni::component& part)
{
    if (auto* linear = dynamic_cast<const hnni::layer_linear*>(&part))
        return linear->input_size();
    if (auto* conv = dynamic_cast<const hnni::layer_conv1d_base*>(&part))
        return conv->input_size();
    if (auto* cell = dynamic_cast<const hnni::layer_grucell*>(&part))
        return cell->input_size();
    if (auto* bigru = dynamic_cast<const hnni::layer_bigru*>(&part))
        return bigru->input_size();
    if (dynamic_cast<const hnni::layer_embedding*>(&part))
        return 2;
    // A norm without gamma has no parameter to tell its size, so 3 is assumed.
    if (auto* norm = dynamic_cast<const hnni::layer_norm_1d*>(&part))
        return norm->m_gamma ? norm->m_gamma->size() : 3;
    if (auto* norm = dynamic_cast<const hnni::layer_norm_2d*>(&part))
        return norm->m_gamma ? norm->m_gamma->cols() : 3;
    if (auto* softmax = dynamic_cast<const hnni::adaptive_softmax*>(&part))
        return input_width(*softmax->m_head);
    if (auto* encoder = dynamic_cast<const hnni::layer_transformer_encoder*>(&part))
        return encoder->m_attention->m_wq->cols();
    // A chain reads what its first child reads; the emptiness test guards front().
    if (dynamic_cast<const hnni::sequential*>(&part) && !part.m_children.empty())
        return input_width(*part.m_children.front());
    return 3;
}

using model_outputs = std::vector<std::vector<std::vector<float>>>;

// Runs every part of the root with three final frames (embedding indices for an embedding)
// and returns each part's output frames; a part that refuses its input gives no frames.
inline model_outputs run_sample_model(hnni::component& root, hnni::backend& b)
{
    model_outputs outputs;
    for (auto& child : root.m_children) {
        // A null child still gets an entry, so outputs[i] stays the answer of m_children[i].
        if (!child) {
            outputs.emplace_back();
            continue;
        }
        const int width = input_width(*child);
        std::vector<std::vector<float>> frames;
        for (int t = 0; t < 3; ++t) {
            // The index pairs are (0, 4), (1, 3) and (2, 2), within the 5 columns of the sample's
            // 3 × 5 embedding matrix.
            if (dynamic_cast<hnni::layer_embedding*>(child.get()))
                frames.push_back({static_cast<float>(t), static_cast<float>(4 - t)});
            else
                frames.push_back(pattern(width, 100 + t));
        }
        // The chunk is marked final because a bidirectional GRU gives nothing before the end of
        // its stream.
        const hnni::sequence in = make_sequence(b, frames, true);
        hnni::sequence out;
        try {
            // The encoder is tried first, as it is run through encode rather than forward. A child
            // that is neither encoder nor module is not run and leaves out empty.
            if (auto* encoder = dynamic_cast<hnni::layer_transformer_encoder*>(child.get()))
                encoder->encode(&out, in, nullptr);
            else if (auto* m = dynamic_cast<hnni::module*>(child.get()))
                m->forward(&out, in);
        } catch (const hnni::shape_error&) {
            // Drops frames that were written before the throw. Exceptions of other types pass
            // through to the test.
            out.frames.clear();
        }
        outputs.push_back(frames_of(out));
    }
    return outputs;
}

} // namespace inference_test
