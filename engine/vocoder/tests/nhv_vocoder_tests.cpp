/*
 * Tests the nhv pipeline end to end on the small fixture model, along with the rounding helpers it
 * relies on and the loader's refusal of damaged fields. Rendering goes through one helper that
 * feeds frames in chunks and collects the mix, the two branches and the spectrum counts. Tests
 * with flat filters compare a branch with a source generated separately, so filters and sub-band
 * banks are checked against a known signal. A stream ends with its final chunk, and the pipeline
 * has to be reset before it can take another.
 */
#include "engine/models/families/vocoder/vocoder_format.h"
#include "engine/vocoder/intern/check.h"
#include "engine/vocoder/intern/ltvfilter.h"
#include "engine/vocoder/intern/pipeline_kinds.h"
#include "engine/vocoder/intern/srcgen.h"
#include "engine/vocoder/tests/nhv_fixture.h"
#include "engine/vocoder/tests/stage_test_support.h"
#include "tools/modelimage/zoo_nodes.h"

#include <gtest/gtest.h>

#include <numeric>

namespace nhv_vocoder_tests {

using vocoder_test::feature_frames;
using vocoder_test::loaded_model;
using vocoder_test::nhv_fixture;

// Output of a whole stream, joined over its chunks. The spectra counts are indexed by
// spectrum_type and start at zero, so a type that is not reported stays at 0.
struct rendered {
    std::vector<float> mix, harmonic, noise;
    std::vector<int> spectra{0, 0, 0};
};

// Feeds the frames in chunks of the given sizes and marks only the last chunk as final. The sizes
// must add up to no more than the number of frames, since the part is cut out by iterator without
// a check. A size of 0 sends an empty chunk. The pipeline must be fresh or reset on entry, and it
// is left at the end of its stream.
rendered render(nhv::pipeline& p, const std::vector<std::vector<float>>& frames, const std::vector<int>& chunks)
{
    rendered r;
    std::size_t at = 0;
    hnni::sequence out, out_h, out_n;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const bool last = c + 1 == chunks.size();
        std::vector<std::vector<float>> part(frames.begin() + static_cast<std::ptrdiff_t>(at),
                                             frames.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(chunks[c])));
        at += static_cast<std::size_t>(chunks[c]);
        p.proc(&out, &out_h, &out_n, stage_test::vectors(part, last),
               nullptr, [&r](float*, int, nhv::spectrum_type t) { ++r.spectra[static_cast<std::size_t>(t)]; });
        EXPECT_EQ(out.final, last);
        EXPECT_EQ(out.frames.size(), out_n.frames.size());
        for (const auto& [seq, target] : {std::pair{&out, &r.mix}, std::pair{&out_h, &r.harmonic}, std::pair{&out_n, &r.noise}})
            for (const auto& v : seq->frames) {
                // The hop of 40 is fixed here, so the helper suits only models using the fixture's
                // rate and period: 8000 × 0.005 = 40.
                EXPECT_EQ(v->size(), 40);
                const auto f = v->to_floats();
                target->insert(target->end(), f.begin(), f.end());
            }
    }
    return r;
}

TEST(NhvVocoder, FixtureRendersOneHopPerFrameAndRepeatsBitForBitAfterReset)
{
    loaded_model m(nhv_fixture());
    ASSERT_NE(m.root, nullptr) << m.error;
    auto& p = *m.as<nhv::pipeline_nhv>();
    EXPECT_EQ(p.frame_timing(), std::make_tuple(40, 0.005f, 8000.0f));
    EXPECT_FALSE(p.has_subharmonics());
    const auto frames = feature_frames(30, 0.05f);
    const auto first = render(p, frames, {30});
    ASSERT_EQ(first.mix.size(), 30u * 40u);
    // Harmonic and noise spectra come once per frame; the third count stays 0 because the fixture
    // has no subharmonics.
    EXPECT_EQ(first.spectra, (std::vector<int>{30, 30, 0}));
    // Compared without tolerance: the mix must be the plain float sum of the two branches, with no
    // later gain or rounding.
    for (std::size_t i = 0; i < first.mix.size(); ++i)
        ASSERT_EQ(first.mix[i], first.noise[i] + first.harmonic[i]);
    // Equal output after the reset means the noise generator has to return to its seed as well as
    // the filters dropping their history.
    p.reset();
    EXPECT_EQ(render(p, frames, {30}).mix, first.mix);
    // Each split adds up to 30 frames. Together they cover growing chunks, an empty first chunk, a
    // single final frame and an empty chunk in mid-stream.
    for (const auto& chunks : {std::vector<int>{1, 2, 3, 4, 20}, std::vector<int>{0, 29, 1}, std::vector<int>{12, 0, 18}}) {
        p.reset();
        const auto again = render(p, frames, chunks);
        EXPECT_EQ(again.mix, first.mix);
        EXPECT_EQ(again.spectra, first.spectra);
    }
    // A clone on its own vocoder renders the same stream.
    auto copy = p.clone(nullptr);
    // The clone is taken after p has finished its stream and still renders from the start, so a
    // clone must not inherit stream state.
    auto& cloned = dynamic_cast<nhv::pipeline_nhv&>(*copy);
    EXPECT_EQ(render(cloned, frames, {7, 23}).mix, first.mix);
}

// Voiced frames at the normalizer's mean: zero cepstra everywhere.
const std::vector<std::vector<float>> flat_frames(24, {1.0f, vocoder_test::fixture_f0, 0.0f, 0.0f});

// The harmonic source the fixture's generator makes from flat_frames.
std::vector<float> flat_source()
{
    // Builds the expected signal directly from the source generator with the fixture's hop and
    // period, bypassing the pipeline. Frames count as voiced from 0.5 upwards.
    auto pool = nhv::cfg::create_frmbuf_pool(40);
    nhv::srcgen source(pool, 1, 40, 1.0f, 0.005f);
    nhv::source_param_sequence records;
    for (const auto& f : flat_frames)
        records.data.push_back({f[1], 0.0f, 0.0f, f[0] >= 0.5f});
    // Marking the records final makes the generator release its tail, so the result has the full
    // 24 × 40 = 960 samples.
    records.is_final = true;
    nhv::frmbuf_sequence excitation;
    source.proc(excitation, records, nullptr);
    return stage_test::samples(excitation);
}

// The first and last two frames are tapered by the missing windows.
void expect_flat_source_inside(const std::vector<float>& got)
{
    // The size check has to come first, because the loop indexes both vectors and subtracts from
    // an unsigned size. With 960 samples, indices 80 to 879 are compared. A failed ASSERT leaves
    // only this helper, not the calling test.
    const auto want = flat_source();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t t = 2 * 40; t < want.size() - 2 * 40; ++t)
        ASSERT_NEAR(got[t], want[t], 1e-4f) << t;
}

TEST(NhvVocoder, FlatFiltersPassTheHarmonicSourceThrough)
{
    loaded_model m(nhv_fixture());
    auto& p = *m.as<nhv::pipeline_nhv>();
    // Zero cepstra mean a log spectrum of zero, hence a gain of 1 at every frequency, and the
    // harmonic branch should equal its input. The split into 10 and 14 frames also takes the
    // filter's overlap across a chunk border.
    expect_flat_source_inside(render(p, flat_frames, {10, 14}).harmonic);
}

// Sub-band banks of bands² taps whose band b is the single tap `offset` + b: the analysis splits
// the stream into its polyphase parts and the synthesis puts them back.
modelimage::node polyphase_bank(const char* tag, int bands, int offset)
{
    // The offset plus the band count must not exceed bands², or the last filters would write past
    // their taps. With two bands and offset 1, the filters are {0, 1, 0, 0} and {0, 0, 1, 0}.
    std::vector<modelimage::node> filters;
    for (int b = 0; b < bands; ++b) {
        std::vector<float> taps(static_cast<std::size_t>(bands * bands), 0.0f);
        taps[static_cast<std::size_t>(offset + b)] = 1.0f;
        filters.push_back(modelimage::parameter_vector(taps));
    }
    return modelimage::make_node(tag, std::move(filters));
}

// Flat filters around a source network of polyphase banks, a pass-through WaveNet and an
// identity output: the noise branch renders the harmonic source again.
TEST(NhvVocoder, PassThroughSourceNetworkBetweenFlatFiltersReturnsTheSource)
{
    for (int bands : {2, 4}) {
        for (bool on_filtered : {true, false}) {
            SCOPED_TRACE(testing::Message() << bands << " bands, on filtered " << on_filtered);
            modelimage::vocoder::nhv_settings settings;
            settings.num_bands = bands;
            settings.has_srcnet = true;
            settings.srcnet_on_filtered = on_filtered;
            // Ones on the diagonal, at indices 0 and 3 for two bands. An identity reads the same
            // by rows or by columns, so the storage order does not matter here.
            std::vector<float> identity(static_cast<std::size_t>(bands * bands), 0.0f);
            for (int b = 0; b < bands; ++b)
                identity[static_cast<std::size_t>(b * bands + b)] = 1.0f;
            // The two banks use different centres because the tap count is even: for two bands the
            // ones start at taps 1 and 2, for four bands at 7 and 8. Moving either offset shifts
            // the output against the expected source.
            const int taps = bands * bands;
            loaded_model m(nhv_fixture(4, settings, 3,
                                       {polyphase_bank("_ppusv0", bands, (taps - 1) / 2),
                                        polyphase_bank("_ppdsv0", bands, taps / 2),
                                        modelimage::zoo::passthrough_noncausal_wavenet(2 * bands, bands, 4),
                                        modelimage::make_node("modm0", {modelimage::make_node(
                                                                           "modl0", {modelimage::dense_matrix(
                                                                                        bands, bands, identity)})})}));
            ASSERT_NE(m.root, nullptr) << m.error;
            auto& p = *m.as<nhv::pipeline_nhv>();
            // The fixture sets a noise gain of 0.1, yet the branch must match at full level, so
            // that gain must not reach the source network's output.
            expect_flat_source_inside(render(p, flat_frames, {10, 14}).noise);
        }
    }
}

TEST(NhvVocoder, RefusesCallsItCannotServe)
{
    loaded_model m(nhv_fixture());
    auto& p = *m.as<nhv::pipeline_nhv>();
    hnni::sequence out;
    const float offsets[] = {0.5f};
    // The fixture has no Rd network for the offsets to act on, so passing them is an error rather
    // than being ignored. The stream is reset after each refused call before the next check.
    EXPECT_THROW(p.proc(&out, nullptr, nullptr, stage_test::vectors({{1, 200, 0, 0}}, false), offsets, {}),
                 nhv::check_failure);
    p.reset();
    EXPECT_THROW(p.proc(&out, stage_test::vectors({{1}}, false)), std::exception);
    p.reset();
    // An empty chunk that is not final is legal and yields nothing; the stream stays open for the
    // final frame after it. Once that frame is in, even an empty chunk is refused until a reset.
    p.proc(&out, stage_test::vectors({}, false));
    EXPECT_TRUE(out.frames.empty());
    EXPECT_FALSE(out.final);
    p.proc(&out, stage_test::vectors({{1, 200, 0, 0}}, true));
    EXPECT_EQ(out.frames.size(), 1u);
    EXPECT_THROW(p.proc(&out, stage_test::vectors({}, true)), nhv::check_failure);
}

TEST(NhvVocoder, TimingAndRdFollowTheirRoundingRules)
{
    // A hop of 0 stands for a refused rate and period. The second list pins the upper limit:
    // 3276800 × 0.005 = 16384 is accepted, 3277000 × 0.005 = 16385 is not. At the other end, 24000
    // × 1e-6 = 0.024 rounds to 0.
    struct HopCase {
        float rate, period;
        int hop;
    };
    // The product is rounded to the nearest integer: 110.25 gives 110 and 220.5 gives 221. The
    // latter is delicate, as 0.005f lies slightly below 0.005 and the product carried in double
    // would be about 220.499995, which rounds to 220.
    for (const HopCase c : {HopCase{24000, 0.005f, 120}, HopCase{22050, 0.005f, 110}, HopCase{44100, 0.0125f, 551},
                            HopCase{44100, 0.005f, 221}, HopCase{48000, 0.005f, 240}})
        EXPECT_EQ(nhv::hop_size_of(c.rate, c.period), c.hop) << c.rate << " " << c.period;
    // A damaged rate or period gives no hop rather than an undefined float-to-int conversion.
    for (const HopCase c : {HopCase{1e30f, 1.0f, 0}, HopCase{24000, NAN, 0}, HopCase{24000, INFINITY, 0},
                            HopCase{-24000, 0.005f, 0}, HopCase{24000, 1e-6f, 0}, HopCase{3276800, 0.005f, 16384},
                            HopCase{3277000, 0.005f, 0}})
        EXPECT_EQ(nhv::hop_size_of(c.rate, c.period), c.hop) << c.rate << " " << c.period;
    // The network value passes a sigmoid scaled to the range 0.1 to 3.0, so 0 gives 2.9 × 0.5 +
    // 0.1 = 1.55. An offset of 1 or -1 lands on the upper or lower end. An offset of 0.5 goes
    // halfway to 3.0: input 2 gives about 2.654, then 0.5 × 2.654 + 1.5, about 2.827.
    EXPECT_FLOAT_EQ(nhv::rd_from_network(0.0f, 0.0f), 1.55f);
    EXPECT_FLOAT_EQ(nhv::rd_from_network(0.0f, 1.0f), 3.0f);
    EXPECT_FLOAT_EQ(nhv::rd_from_network(0.0f, -1.0f), 0.1f);
    EXPECT_FLOAT_EQ(nhv::rd_from_network(2.0f, 0.5f), 0.5f * (2.9f / (1.0f + std::exp(-2.0f)) + 0.1f) + 1.5f);

    struct FftCase {
        int hop, overlap, fft;
    };
    nhv::ltvfilter_simple filter(&stage_test::backend());
    // The expected size is twice hop × overlap, rounded up to a power of two: 120 × 4 × 2 = 960
    // gives 1024, while 129 × 4 × 2 = 1032 already needs 2048.
    for (const FftCase c : {FftCase{256, 4, 2048}, FftCase{120, 4, 1024}, FftCase{240, 2, 1024}, FftCase{129, 4, 2048}}) {
        filter.private_data().stft_overlap_fac = c.overlap;
        EXPECT_EQ(filter.get_fft_size(c.hop), c.fft) << c.hop;
    }
    // The largest factor makes 256 × 2^28 = 2^36, beyond a 32-bit int, so the product has to be
    // checked before it is used.
    for (int overlap : {0, -1, 1 << 28}) {
        filter.private_data().stft_overlap_fac = overlap;
        EXPECT_THROW(filter.get_fft_size(256), nhv::check_failure) << overlap;
    }
}

TEST(NhvVocoder, DamagedModelFieldsFailToLoad)
{
    namespace mv = modelimage::vocoder;
    using modelimage::make_node;
    using modelimage::node;
    const auto with_filters = [](int version, mv::nhv_settings s, node h, node n) {
        return mv::nhv_pipeline(version, s, {vocoder_test::fixture_format(), std::move(h), std::move(n)});
    };
    // These two put one version's tag on the other version's settings block, so the block is once
    // too short and once too long for its tag. Both lengths must be refused.
    node v2_short = nhv_fixture();
    v2_short.tag = "_nhvpl2";
    node v1_long = mv::nhv_pipeline(2, {}, nhv_fixture().children);
    v1_long.tag = "_nhvpl1";
    node no_format = nhv_fixture();
    no_format.children[0] = mv::ltv_simple(4);
    node huge_hop = nhv_fixture();
    huge_hop.children[0] = mv::feature_format(1000000000, 0.005f, {1, 5, 0, 0}, {1, 1, 1, 1});
    node missing_filter = nhv_fixture();
    missing_filter.children.pop_back();
    mv::nhv_settings with_rd;
    with_rd.has_rdnet = true;
    struct Case {
        const char* name;
        node model;
    };
    // Each case departs from a loadable model in the way its name says. For the two FFT sizes at
    // hop 40, overlap 4 needs 2 × 160 = 320, so 512, while overlap 8 needs 640, so 1024. In the
    // fade case, 5 + 4 = 9 exceeds the band's width of 8.
    const Case cases[] = {
        {"version 2 block of 12 bytes", v2_short},
        {"version 1 block of 17 bytes", v1_long},
        {"no feature format", no_format},
        {"a filter missing", missing_filter},
        {"a sample rate giving frames of five million samples", huge_hop},
        {"fewer children than the flags ask for", with_filters(1, with_rd, mv::ltv_simple(4), mv::ltv_simple(4))},
        {"postfilter", with_filters(1, {}, mv::ltv_simple(4, 1, 1, true), mv::ltv_simple(4))},
        {"simple filter of fft size 0", with_filters(1, {}, mv::ltv_simple(4, 0, 1), mv::ltv_simple(4))},
        {"simple filter of cepstrum size 0", with_filters(1, {}, mv::ltv_simple(4, 1, 0), mv::ltv_simple(4))},
        {"overlap factor 0", with_filters(1, {}, mv::ltv_simple(0), mv::ltv_simple(0))},
        {"filters of two FFT sizes", with_filters(1, {}, mv::ltv_simple(4), mv::ltv_simple(8))},
        {"homomorphic filter of cepstrum size 0",
         with_filters(1, {}, mv::ltv_homo(4, make_node("modm0", {}), 0), mv::ltv_simple(4))},
        {"homomorphic filter without network", make_node("_ltvfl0", {}, mv::ltv_homo(4, make_node("modm0", {})).data)},
        {"simple filter with a child", make_node("_ltvfs1", {make_node("modm0", {})}, mv::ltv_simple(4).data)},
        {"spectrum generator without bands", mv::spectrum_generator(3, {}, {})},
        {"spectrum generator with a band count beyond its block",
         make_node("_cepsg1", {}, modelimage::words({3, 1}))},
        {"spectrum generator band ending before it begins", mv::spectrum_generator(1, {{10, 5, 0, 0}}, {make_node("modm0", {})})},
        {"spectrum generator band of negative start", mv::spectrum_generator(1, {{-4, 5, 0, 0}}, {make_node("modm0", {})})},
        {"spectrum generator fades longer than the band", mv::spectrum_generator(1, {{0, 8, 5, 4}}, {make_node("modm0", {})})},
        {"spectrum generator with fewer networks than bands",
         mv::spectrum_generator(1, {{0, 8, 0, 0}, {4, 12, 0, 0}}, {make_node("modm0", {})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loaded_model m(c.model);
        EXPECT_EQ(m.root, nullptr);
        EXPECT_EQ(m.error, hnni::loader::error_refused);
    }
    // A generator with one valid band must load on its own, which ties the refusals above to their
    // damaged fields and not to the way the nodes are built.
    loaded_model plain(mv::spectrum_generator(1, {{0, 8, 0, 0}}, {make_node("modm0", {})}));
    EXPECT_NE(plain.root, nullptr);
}

} // namespace nhv_vocoder_tests
