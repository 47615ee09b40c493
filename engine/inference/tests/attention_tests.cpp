/*
 * Checks the attention layer against a slow double-precision reference, and the transformer
 * encoder against its own children called one by one. Each test builds a node tree from generated
 * patterns, loads it as a model and runs the resulting layer. The reference reads its weights from
 * the loaded layer, so a mismatch points to the computation rather than to the weights.
 */
#include "engine/inference/tests/sample_models.h"

#include <cmath>

namespace {

using namespace inference_test;
using modelimage::parameter_vector;

// The cases initialise these by position, and attention_node writes them as four bytes in this
// same order.
struct flags {
    bool qkv_bias;
    bool bias_kv;
    bool out_bias;
    bool zero_attn;
};

// Builds an attention node whose children come in a fixed order: three projections, the two
// appended vectors when bias_kv is set, then the output projection. The last is therefore the
// fourth child or the sixth. Each child gets its own salt.
node attention_node(int embed, int heads, flags f, int salt = 10)
{
    modelimage::writer w;
    // The 7 is the value that MatchesAttentionWrittenOut expects back from reserved1().
    w.i32(embed).i32(7).i32(8).i32(heads).u8(f.qkv_bias).u8(f.bias_kv).u8(f.out_bias).u8(f.zero_attn);
    std::vector<node> children{linear_node(embed, embed, f.qkv_bias, salt), linear_node(embed, embed, f.qkv_bias, salt + 2),
                               linear_node(embed, embed, f.qkv_bias, salt + 4)};
    if (f.bias_kv) {
        children.push_back(parameter_vector(pattern(embed, salt + 6)));
        children.push_back(parameter_vector(pattern(embed, salt + 7)));
    }
    children.push_back(linear_node(embed, embed, f.out_bias, salt + 8));
    return make_node("modl7", std::move(children), w.data);
}

using frame = std::vector<float>;

// Computes m · x + b, summing in double and rounding to float once per element; a null b counts as
// zero. The reference cast throws std::bad_cast if the matrix is not dense.
frame affine(const hnni::matrix* m, const hnni::vector* b, const frame& x)
{
    const auto& dense = dynamic_cast<const hnni::matrix_dense&>(*m);
    frame y(static_cast<std::size_t>(dense.rows()));
    for (int i = 0; i < dense.rows(); ++i) {
        double sum = b ? b->get(i) : 0.0;
        for (int j = 0; j < dense.cols(); ++j)
            sum += static_cast<double>(dense.get(i, j)) * x[static_cast<std::size_t>(j)];
        y[static_cast<std::size_t>(i)] = static_cast<float>(sum);
    }
    return y;
}

// Multi-head attention written out directly, in double precision.
std::vector<frame> reference_attention(const hnni::layer_multihead_attention& a, const std::vector<frame>& x,
                                       const std::vector<float>* mask)
{
    const int e = a.embed_dim();
    const int heads = a.num_heads();
    // Head h works on elements h * d to h * d + d - 1: with 4 elements and 2 heads, head 1 takes
    // elements 2 and 3.
    const int d = e / heads;
    std::vector<frame> keys, values;
    std::vector<float> key_mask;
    for (std::size_t j = 0; j < x.size(); ++j) {
        keys.push_back(affine(a.m_wk, a.m_bk, x[j]));
        values.push_back(affine(a.m_wv, a.m_bv, x[j]));
        key_mask.push_back(mask ? (*mask)[j] : 0.0f);
    }
    // Appended entries follow those of the input, the learned one before the zero one. Their mask
    // value is 0, so a mask over the input frames never excludes them.
    if (a.bias_kv()) {
        keys.push_back(a.m_bias_k->to_floats());
        values.push_back(a.m_bias_v->to_floats());
        key_mask.push_back(0.0f);
    }
    if (a.zero_attn()) {
        // A zero key scores 0 and still takes a share of the weights, while its zero value adds
        // nothing to the sum.
        keys.emplace_back(static_cast<std::size_t>(e), 0.0f);
        values.emplace_back(static_cast<std::size_t>(e), 0.0f);
        key_mask.push_back(0.0f);
    }
    std::vector<frame> out;
    for (const frame& query : x) {
        const frame q = affine(a.m_wq, a.m_bq, query);
        frame mixed(static_cast<std::size_t>(e), 0.0f);
        for (int h = 0; h < heads; ++h) {
            std::vector<double> scores;
            for (std::size_t j = 0; j < keys.size(); ++j) {
                double s = 0.0;
                for (int c = 0; c < d; ++c)
                    s += q[static_cast<std::size_t>(h * d + c)] * keys[j][static_cast<std::size_t>(h * d + c)];
                // A mask value of 1 lowers the score by 1e10, which leaves that key a weight of 0
                // as long as some other key is unmasked.
                scores.push_back(s / std::sqrt(static_cast<double>(d)) - 1e10 * key_mask[j]);
            }
            // Subtracting the largest score makes the largest exponent 0, so exp cannot overflow
            // and total is at least 1.
            double largest = -1e300, total = 0.0;
            for (double s : scores)
                largest = std::max(largest, s);
            // The inner assignment replaces each score by its exponential, so that scores[j] /
            // total below is the softmax weight.
            for (double& s : scores)
                total += (s = std::exp(s - largest));
            for (int c = 0; c < d; ++c) {
                double sum = 0.0;
                for (std::size_t j = 0; j < keys.size(); ++j)
                    sum += scores[j] / total * values[j][static_cast<std::size_t>(h * d + c)];
                mixed[static_cast<std::size_t>(h * d + c)] = static_cast<float>(sum);
            }
        }
        // The heads' results sit side by side in mixed, and the output projection is applied once
        // to the whole frame.
        out.push_back(affine(a.m_wo, a.m_bo, mixed));
    }
    return out;
}

// Runs self-attention: one sequence serves as query, key and value. A null mask is passed on as
// null.
hnni::sequence attend(hnni::layer_multihead_attention& a, hnni::backend& b, const std::vector<frame>& x,
                      const std::vector<float>* mask)
{
    const hnni::sequence in = make_sequence(b, x, true);
    std::unique_ptr<hnni::vector> mask_vector = mask ? make_vector(b, *mask) : nullptr;
    hnni::sequence out;
    a.attend(&out, in, in, in, mask_vector.get());
    return out;
}

TEST(Attention, MatchesAttentionWrittenOut)
{
    const std::vector<frame> x{pattern(4, 1), pattern(4, 2), pattern(4, 3)};
    // The 1 excludes the second frame from the keys of every query; it still acts as a query
    // itself.
    const std::vector<float> mask{0, 1, 0};
    struct Case {
        const char* name;
        int heads;
        flags f;
        bool masked;
    };
    // With 4 elements per frame, 1, 2 and 4 heads give heads of 4, 2 and 1 elements.
    const Case cases[] = {
        {"one head, plain", 1, {false, false, false, false}, false},
        {"two heads, every option", 2, {true, true, true, true}, false},
        {"two heads, masked", 2, {true, false, true, false}, true},
        {"four heads, masked with appended keys", 4, {false, true, false, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both backends are held to the same reference; the tolerance below leaves room for float
        // rounding against double.
        for (const char* backend : {"fallback", "eigen"}) {
            SCOPED_TRACE(backend);
            auto model = load_model(attention_node(4, c.heads, c.f), backend);
            ASSERT_NE(model.root, nullptr);
            auto& attention = model.as<hnni::layer_multihead_attention>();
            EXPECT_EQ(attention.reserved1(), 7);
            const hnni::sequence out = attend(attention, *model.backend, x, c.masked ? &mask : nullptr);
            EXPECT_TRUE(out.final);
            expect_frames_near(out, reference_attention(attention, x, c.masked ? &mask : nullptr), 2e-5f);
        }
    }
}

TEST(Attention, AppendsTheLearnedAndTheZeroKey)
{
    auto model = load_model(attention_node(4, 2, {true, true, true, true}));
    auto& attention = model.as<hnni::layer_multihead_attention>();
    attend(attention, *model.backend, {pattern(4, 1), pattern(4, 2), pattern(4, 3)}, nullptr);
    ASSERT_EQ(attention.m_keys.size(), 2u);
    const auto& second_head = *attention.m_keys[1];
    // Rows 0 to 2 come from the three input frames, row 3 is the learned key and row 4 the zero
    // key. Head 1 starts at element 2, so its column 0 in row 3 holds element 2 of m_bias_k.
    EXPECT_EQ(second_head.rows(), 5);
    EXPECT_EQ(second_head.get(3, 0), attention.m_bias_k->get(2));
    EXPECT_EQ(second_head.get(4, 1), 0.0f);
}

TEST(Attention, WithOnlyTheZeroKeyGivesTheOutputBias)
{
    auto model = load_model(attention_node(4, 2, {true, false, true, true}));
    auto& attention = model.as<hnni::layer_multihead_attention>();
    const hnni::sequence query = make_sequence(*model.backend, {pattern(4, 1)}, false);
    const hnni::sequence none;
    hnni::sequence out;
    attention.attend(&out, query, none, none, nullptr);
    // A single key gets weight 1, and its value is zero, so the output projection sees a zero
    // frame and returns its bias. Nothing is rounded on the way, hence the tolerance of 0.
    expect_frames_near(out, {attention.m_bo->to_floats()}, 0.0f);
}

TEST(Attention, ReusesItsStorageAndCopiesComputeTheSame)
{
    auto model = load_model(attention_node(4, 2, {true, true, true, false}));
    auto& attention = model.as<hnni::layer_multihead_attention>();
    const std::vector<frame> x{pattern(4, 4), pattern(4, 5)};
    const hnni::sequence first = attend(attention, *model.backend, x, nullptr);
    // These addresses are compared after a second call of the same length, which must refill the
    // per-head storage rather than replace it.
    const hnni::matrix_dense* keys = attention.m_keys[0].get();
    const hnni::vector* query = attention.m_queries[1].get();
    attend(attention, *model.backend, x, nullptr);
    EXPECT_EQ(attention.m_keys[0].get(), keys);
    EXPECT_EQ(attention.m_queries[1].get(), query);

    auto copy = clone_as(attention, nullptr);
    EXPECT_TRUE(copy->m_name.empty());
    EXPECT_EQ(copy->num_heads(), 2);
    expect_frames_near(attend(*copy, *model.backend, x, nullptr), frames_of(first), 0.0f);

    // The output starts with a leftover frame, so the check shows that an empty query clears old
    // frames. The final flag must come from the query, as the keys and values are made with false.
    hnni::sequence out = make_sequence(*model.backend, {{1}}, false);
    const hnni::sequence empty_query{{}, true};
    attention.attend(&out, empty_query, make_sequence(*model.backend, x, false), make_sequence(*model.backend, x, false), nullptr);
    EXPECT_TRUE(out.frames.empty());
    EXPECT_TRUE(out.final);
}

TEST(Attention, RefusesFramesOfTheWrongSize)
{
    auto model = load_model(attention_node(4, 2, {false, false, false, false}));
    // Frames of 3 elements meet a layer built for 4.
    EXPECT_THROW(attend(model.as<hnni::layer_multihead_attention>(), *model.backend, {pattern(3, 1)}, nullptr),
                 hnni::shape_error);
}

hnni::sequence forward_of(hnni::component& c, const hnni::sequence& in)
{
    hnni::sequence out;
    static_cast<hnni::module&>(c).forward(&out, in);
    return out;
}

// Adds from to into frame by frame, as the encoder's residual sums do; from needs at least as many
// frames as into.
void add_frames(hnni::sequence& into, const hnni::sequence& from)
{
    for (std::size_t t = 0; t < into.frames.size(); ++t)
        from.frames[t]->add_to(*into.frames[t]);
}

TEST(TransformerEncoder, ComposesItsChildrenInEitherOrder)
{
    for (bool norm_first : {true, false}) {
        SCOPED_TRACE(norm_first ? "normalise first" : "normalise after");
        auto model = load_model(sample_transformer(norm_first));
        ASSERT_NE(model.root, nullptr);
        auto& encoder = model.as<hnni::layer_transformer_encoder>();
        auto& children = encoder.m_children;
        auto& attention = static_cast<hnni::layer_multihead_attention&>(*children[0]);
        const hnni::sequence x = make_sequence(*model.backend, {pattern(4, 1), pattern(4, 2), pattern(4, 3)}, true);

        hnni::sequence out;
        encoder.encode(&out, x, nullptr);

        hnni::sequence y, expected;
        // Normalising first, child 3 runs before attention and child 4 before the path through
        // children 1, 5 and 2. Each sum adds the frames as they were before normalisation: x, then
        // y.
        if (norm_first) {
            const hnni::sequence normalised = forward_of(*children[3], x);
            attention.attend(&y, normalised, normalised, normalised, nullptr);
            add_frames(y, x);
            expected = forward_of(*children[2], forward_of(*children[5], forward_of(*children[1], forward_of(*children[4], y))));
            add_frames(expected, y);
        } else {
            // Normalising after, child 3 takes the first sum and child 4 the second, so the second
            // sum adds the frames that child 3 has already normalised.
            attention.attend(&y, x, x, x, nullptr);
            add_frames(y, x);
            const hnni::sequence normalised = forward_of(*children[3], y);
            hnni::sequence fed = forward_of(*children[2], forward_of(*children[5], forward_of(*children[1], normalised)));
            add_frames(fed, normalised);
            expected = forward_of(*children[4], fed);
        }
        // The expected frames come from the same child objects called in the same order, so they
        // must match exactly.
        expect_frames_near(out, frames_of(expected), 0.0f);
        EXPECT_TRUE(out.final);
        for (std::size_t t = 0; t < 3; ++t)
            EXPECT_EQ(x.frames[t]->to_floats(), pattern(4, static_cast<int>(t) + 1)) << "the input is never normalised in place";

        auto copy = clone_as(encoder, nullptr);
        EXPECT_EQ(copy->m_norm_first, norm_first);
        hnni::sequence again;
        copy->encode(&again, x, nullptr);
        expect_frames_near(again, frames_of(out), 0.0f);

        hnni::sequence empty_out;
        encoder.encode(&empty_out, hnni::sequence{}, nullptr);
        EXPECT_TRUE(empty_out.frames.empty());
    }
}

} // namespace
