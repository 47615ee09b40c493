/*
 * Checks how a spectrum generator joins the frames of several networks, each covering its own
 * range of positions, into output frames. Stub networks emit constant blocks, and the generator
 * helper pairs one stub with one band record, so each expected value can be worked out by hand.
 * The tests cover cross-fading, splitting into streams, queued surplus frames and frames that are
 * too short.
 */
#include "engine/inference/data_components.h"
#include "engine/vocoder/intern/spectrum_generator.h"
#include "engine/vocoder/tests/stage_test_support.h"

#include <gtest/gtest.h>

namespace spectrum_generator_tests {

// Gives `frames` vectors per call, whatever its input: `blocks` blocks of `width` values, block
// k holding value + 100 k.
class constant_band : public hnni::module {
public:
    constant_band(int blocks, int width, float value, int frames)
        : hnni::module(&stage_test::backend()), m_blocks(blocks), m_width(width), m_value(value), m_frames(frames)
    {
    }
    void forward(hnni::sequence* out, const hnni::sequence& in) override
    {
        out->frames.clear();
        for (int f = 0; f < m_frames; ++f) {
            out->frames.push_back(stage_test::backend().new_vector(m_blocks * m_width, false, false));
            // Integer division gives the block: with width 3, j = 4 falls in block 1 and holds
            // value + 100.
            for (int j = 0; j < m_blocks * m_width; ++j)
                out->frames.back()->set(j, m_value + 100.0f * static_cast<float>(j / m_width));
        }
        out->final = in.final;
    }

private:
    int m_blocks;
    int m_width;
    float m_value;
    int m_frames;
};

// Entry i of bands and of networks describe the same band, so networks needs at least as many
// entries as bands. The stub and the band record are pushed in the same pass to keep child i of
// the list matched with m_bands[i].
std::unique_ptr<nhv::spectrum_generator> generator(int outputs, const std::vector<std::array<int, 4>>& bands,
                                                   const std::vector<std::pair<float, int>>& networks)
{
    auto g = std::make_unique<nhv::spectrum_generator>(&stage_test::backend(), outputs);
    auto list = std::make_unique<hnni::list>(&stage_test::backend());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        auto b = std::make_unique<nhv::spectrum_generator::band>();
        b->begin = bands[i][0];
        b->end = bands[i][1];
        b->fade_in = bands[i][2];
        b->fade_out = bands[i][3];
        list->m_children.push_back(
            std::make_unique<constant_band>(outputs, b->end - b->begin, networks[i].first, networks[i].second));
        g->m_bands.push_back(std::move(b));
    }
    g->m_children.push_back(std::move(list));
    EXPECT_TRUE(g->configure_children());
    return g;
}

TEST(SpectrumGenerator, OverlappingBandsCrossFade)
{
    auto g = generator(1, {{0, 60, 0, 20}, {40, 100, 20, 0}}, {{1.0f, 1}, {2.0f, 1}});
    hnni::sequence out[1];
    g->proc(out, stage_test::vectors({{0}}, true));
    ASSERT_EQ(out[0].frames.size(), 1u);
    EXPECT_TRUE(out[0].final);
    const auto v = out[0].frames[0]->to_floats();
    ASSERT_EQ(v.size(), 100u);
    for (int j = 0; j < 100; ++j) {
        float want = j < 40 ? 1.0f : j >= 60 ? 2.0f : 0.0f;
        // Both ends of the ramp are reached, since 20 positions span 19 steps: j = 40 gives 1, j =
        // 59 gives 2 and j = 50 gives about 1.526.
        if (j >= 40 && j < 60) {
            const float up = static_cast<float>(j - 40) / 19.0f;
            want = 1.0f * (1.0f - up) + 2.0f * up;
        }
        EXPECT_NEAR(v[static_cast<std::size_t>(j)], want, 1e-5f) << j;
    }
}

TEST(SpectrumGenerator, SplitsStreamsAndKeepsTheSurplusOfFasterBands)
{
    // The first network yields two frames per call and the second three, so two can be joined and
    // one has to wait in the second band's queue.
    auto g = generator(3, {{0, 3, 0, 0}, {3, 6, 0, 0}}, {{1.0f, 2}, {5.0f, 3}});
    hnni::sequence out[3];
    out[0] = stage_test::vectors({{9}, {9}, {9}}, false); // wrong width and surplus: replaced
    g->proc(out, stage_test::vectors({{0}}, false));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(out[k].frames.size(), 2u);
        EXPECT_FALSE(out[k].final);
        const auto v = out[k].frames[0]->to_floats();
        // Band frames hold their three blocks one after another: block k goes to stream k.
        EXPECT_EQ(v, (std::vector<float>{1.0f + 100.0f * static_cast<float>(k), 1.0f + 100.0f * static_cast<float>(k),
                                         1.0f + 100.0f * static_cast<float>(k), 5.0f + 100.0f * static_cast<float>(k),
                                         5.0f + 100.0f * static_cast<float>(k), 5.0f + 100.0f * static_cast<float>(k)}));
    }
    EXPECT_EQ(g->m_bands[1]->queue.size(), 1u);
    g->reset();
    EXPECT_TRUE(g->m_bands[1]->queue.empty());

    // A network frame too short for its band's blocks is refused, not read past.
    auto short_frames = generator(1, {{0, 4, 0, 0}}, {{1.0f, 1}});
    // The stub took its width of 4 when it was built, so widening the band to 8 now leaves its
    // frames too short.
    short_frames->m_bands[0]->end = 8;
    EXPECT_THROW(short_frames->proc(out, stage_test::vectors({{0}}, false)), hnni::shape_error);
}

} // namespace spectrum_generator_tests
