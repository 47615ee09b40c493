/*
 * Tests the time-varying filter components as a whole: features become filters, directly or
 * through a child network, and the filters are applied to excitation frames. Excitation that
 * arrives before its filter waits in a pending queue, which must be empty when the stream ends.
 * The tests also cover the rules around this: the hop is fixed by use, a finished stream needs a
 * reset, and each kind of filter accepts only certain children.
 */
#include "engine/vocoder/intern/check.h"
#include "engine/vocoder/intern/ltvfilter.h"
#include "engine/vocoder/tests/stage_test_support.h"

#include <gtest/gtest.h>

namespace ltvfilter_tests {

using stage_test::vectors;

constexpr int hop = 16;

// Holds its input back by one frame and flushes on the final chunk; with `lose_last` it drops
// the last frame instead.
class one_frame_late : public hnni::module {
public:
    // With two frames in the first chunk it returns one, and a final chunk of one then returns
    // two. When told to lose the last, it returns one fewer than it was given over the stream.
    explicit one_frame_late(bool lose_last = false) : hnni::module(&stage_test::backend()), m_lose_last(lose_last) {}
    void reset() override { m_held.reset(); }
    void forward(hnni::sequence* out, const hnni::sequence& in) override
    {
        out->frames.clear();
        for (const auto& v : in.frames) {
            if (m_held)
                out->frames.push_back(std::move(m_held));
            // The input is const and belongs to the caller, so the held frame has to be a copy.
            m_held = v->clone();
        }
        // Moving the held frame out leaves the pointer null, so nothing from this stream leaks
        // into the next one.
        if (in.final && m_held && !m_lose_last)
            out->frames.push_back(std::move(m_held));
        out->final = in.final;
    }

private:
    std::unique_ptr<hnni::vector> m_held;
    bool m_lose_last;
};

template <typename Filter>
std::unique_ptr<Filter> filter(int overlap)
{
    // The overlap factor is written straight into the private data, as no model file is loaded
    // here.
    auto f = std::make_unique<Filter>(&stage_test::backend());
    f->private_data().stft_overlap_fac = overlap;
    return f;
}

nhv::frmbuf_sequence excitation(nhv::float_pool& pool, int count, bool final)
{
    return stage_test::frames(pool, std::vector<std::vector<float>>(static_cast<std::size_t>(count), std::vector<float>(hop, 0.5f)), final);
}

TEST(Ltvfilter, SimpleFilterFixesItsHopAndReportsEveryFilterFrame)
{
    auto f = filter<nhv::ltvfilter_simple>(2);
    EXPECT_EQ(f->get_fft_size(hop), 64);
    auto pool = nhv::cfg::create_frmbuf_pool(hop);
    auto& d = f->private_data();
    int reported = 0;
    const nhv::spectrum_callback report = [&reported](float*, int count, nhv::spectrum_type type) {
        EXPECT_EQ(count, 64);
        EXPECT_EQ(type, nhv::spectrum_noise);
        ++reported;
    };
    const nhv::spectrum_sink sink{&report, nhv::spectrum_noise};
    nhv::frmbuf_sequence out;
    auto in = excitation(*pool, 3, false);
    // The callback runs once per filter frame, whatever number of output frames this call yields.
    // This filter makes its frames without delay, so no excitation is left pending.
    d.process(&out, vectors({{0, 0}, {0, 0}, {0, 0}}, false), in, sink, hop);
    EXPECT_EQ(reported, 3);
    EXPECT_TRUE(in.data.empty());
    EXPECT_TRUE(d.pending.empty());
    in = excitation(*pool, 1, false);
    // The first call fixed the hop at 16, so 32 is refused in mid-stream.
    EXPECT_THROW(d.process(&out, vectors({{0, 0}}, false), in, {}, hop * 2), nhv::check_failure);
    // Frames handed out keep the pools alive in use, so another hop stays refused after a reset.
    f->reset();
    in = excitation(*pool, 0, true);
    EXPECT_THROW(d.process(&out, vectors({}, true), in, {}, hop * 2), nhv::check_failure);
    f->reset();
    in = excitation(*pool, 0, true);
    // The original hop is still accepted after the reset, and this empty final chunk ends the
    // stream; the next call is refused for that reason alone.
    d.process(&out, vectors({}, true), in, {}, hop);
    in = excitation(*pool, 0, true);
    EXPECT_THROW(d.process(&out, vectors({}, true), in, {}, hop), nhv::check_failure);

    // The form on inference-engine vectors gives the frames the pooled form gives.
    f->reset();
    hnni::sequence seq_out;
    std::vector<std::vector<float>> samples(6, std::vector<float>(hop));
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (int j = 0; j < hop; ++j)
            samples[i][static_cast<std::size_t>(j)] = static_cast<float>(i * hop + static_cast<std::size_t>(j)) * 0.01f;
    // This form takes the samples first and the features second, the reverse of the pooled form.
    // Zero features give a gain of one, so the output should equal the input; frame 3 is compared
    // because it lies well inside the six.
    f->process(&seq_out, vectors(samples, true), vectors(std::vector<std::vector<float>>(6, {0, 0}), true), hop);
    ASSERT_EQ(seq_out.frames.size(), 6u);
    EXPECT_TRUE(seq_out.final);
    for (int j = 0; j < hop; ++j)
        EXPECT_NEAR(seq_out.frames[3]->get(j), samples[3][static_cast<std::size_t>(j)], 1e-5f);
    // A sample vector must hold a full hop: one value instead of 16 is refused.
    EXPECT_THROW(f->process(&seq_out, vectors({{1}}, false), vectors({{0, 0}}, false), hop), nhv::check_failure);
}

TEST(Ltvfilter, FramesWaitForFiltersANetworkHoldsBack)
{
    struct Case {
        bool lose_last;
        bool ok;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.lose_last);
        // Declared first: the filter still holds frames of this pool when it goes.
        auto pool = nhv::cfg::create_frmbuf_pool(hop);
        auto f = filter<nhv::ltvfilter_homo>(2);
        f->m_children.push_back(std::make_unique<one_frame_late>(c.lose_last));
        ASSERT_TRUE(f->configure_children());
        auto& d = f->private_data();
        nhv::frmbuf_sequence out;
        // Two excitation frames meet one filter, so one frame stays pending.
        auto in = excitation(*pool, 2, false);
        d.process(&out, vectors({{0, 0}, {0, 0}}, false), in, {}, hop);
        EXPECT_EQ(d.pending.size(), 1u);
        in = excitation(*pool, 1, true);
        // The last chunk brings the third frame. A network that flushes returns the two missing
        // filters and the queue empties; one that loses its last leaves a frame without a filter,
        // which must be reported and not dropped silently.
        const auto final_step = [&] { d.process(&out, vectors({{0, 0}}, true), in, {}, hop); };
        if (c.ok) {
            EXPECT_NO_THROW(final_step());
            EXPECT_TRUE(d.pending.empty());
        } else {
            EXPECT_THROW(final_step(), nhv::check_failure);
        }
    }
}

TEST(Ltvfilter, RefusesChildrenAndHopsItCannotUse)
{
    // This kind needs a network as its child: no child fails, and so does a plain component that
    // is not a module.
    auto homo = filter<nhv::ltvfilter_homo>(2);
    EXPECT_FALSE(homo->configure_children());
    homo->m_children.push_back(std::make_unique<hnni::component>(&stage_test::backend()));
    EXPECT_FALSE(homo->configure_children());

    auto resp = filter<nhv::ltvfilter_resp>(2);
    // The expected hop is 32 while the call passes 16, so it is refused even though the chunk is
    // empty.
    resp->set_expected_hop_size(hop * 2);
    resp->m_children.push_back(std::make_unique<one_frame_late>());
    ASSERT_TRUE(resp->configure_children());
    auto pool = nhv::cfg::create_frmbuf_pool(hop);
    nhv::frmbuf_sequence out;
    auto in = excitation(*pool, 0, false);
    EXPECT_THROW(resp->private_data().process(&out, vectors({}, false), in, {}, hop), nhv::check_failure);

    // The simple kind is the reverse: it is complete without children and refuses one.
    auto simple = filter<nhv::ltvfilter_simple>(2);
    EXPECT_TRUE(simple->configure_children());
    simple->m_children.push_back(std::make_unique<one_frame_late>());
    EXPECT_FALSE(simple->configure_children());
}

} // namespace ltvfilter_tests
