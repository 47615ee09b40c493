#include "engine/aivoice/ring_buffer.h"
#include "engine/aivoice/spectral_postprocessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace aivoice_test {
namespace {

qlx::encoding_frame voiced_frame(float f0, bool voiced = true)
{
    qlx::encoding_frame f;
    f.first_size = 8;
    f.values.assign(11, -2.0f);
    f.values[0] = voiced ? 1.0f : 0.0f;
    f.values[1] = f0;
    f.values[2] = 1.0f;
    return f;
}

// Positions count from the oldest (0) and the newest (-1) and runs copy out in order wherever the
// elements sit across the end of the storage; reads past either end throw.
TEST(RingBuffer, PositionsHoldAcrossTheWrap)
{
    qlx::ring_buffer<int> ring(5);
    int next = 0;
    int oldest = 0;
    for (int round = 0; round < 12; ++round) {
        while (ring.size() < ring.capacity())
            ring.push(next++);
        EXPECT_THROW(ring.push(0), std::length_error);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(ring.at(i), oldest + i);
            EXPECT_EQ(ring.at(i - 5), oldest + i);
        }
        EXPECT_THROW(static_cast<void>(ring.at(5)), std::out_of_range);
        EXPECT_THROW(static_cast<void>(ring.at(-6)), std::out_of_range);
        int run[5] = {};
        ring.copy_out(1, 4, run);
        EXPECT_EQ(std::vector<int>(run, run + 4), (std::vector<int>{oldest + 1, oldest + 2, oldest + 3, oldest + 4}));
        EXPECT_THROW(ring.copy_out(2, 4, run), std::out_of_range);
        // Pop a varying number so that the oldest element visits every slot.
        for (int k = 0; k <= round % 4; ++k, ++oldest)
            ring.pop();
        ring.push_slot() = next++;
        EXPECT_EQ(ring.at(-1), next - 1);
        EXPECT_EQ(ring.front(), oldest);
    }
}

// Runs pushed, visited and popped at once see the same elements as one at a time, wherever the
// range falls across the end of the storage, and a run too long for the room or the contents throws.
TEST(RingBuffer, RunsHoldAcrossTheWrap)
{
    qlx::ring_buffer<int> ring(7);
    int next = 0;
    int oldest = 0;
    for (int round = 0; round < 14; ++round) {
        std::vector<int> values;
        for (std::size_t i = ring.size(); i < ring.capacity(); ++i)
            values.push_back(next++);
        ring.push_n(values.data(), values.size());
        EXPECT_THROW(ring.push_n(values.data(), 1), std::length_error);
        std::vector<int> seen;
        ring.for_each_run(2, 4, [&](int* run, std::size_t done, std::size_t count) {
            EXPECT_EQ(done, seen.size());
            seen.insert(seen.end(), run, run + count);
        });
        EXPECT_EQ(seen, (std::vector<int>{oldest + 2, oldest + 3, oldest + 4, oldest + 5}));
        const auto negate = [](int* run, std::size_t, std::size_t count) {
            for (std::size_t j = 0; j < count; ++j)
                run[j] = -run[j];
        };
        ring.for_each_run(-3, 3, negate);
        EXPECT_EQ(ring.at(-1), -(next - 1));
        EXPECT_EQ(ring.at(-3), -(next - 3));
        EXPECT_EQ(ring.at(-4), next - 4);
        ring.for_each_run(-3, 3, negate);
        EXPECT_THROW(ring.for_each_run(5, 3, [](int*, std::size_t, std::size_t) {}), std::out_of_range);
        // Pop a varying number so that the oldest element visits every slot.
        const auto popped = static_cast<std::size_t>(1 + round % 5);
        ring.pop_n(popped);
        oldest += static_cast<int>(popped);
        EXPECT_EQ(ring.front(), oldest);
        EXPECT_THROW(ring.pop_n(ring.size() + 1), std::out_of_range);
    }
}

TEST(SpectralPostprocessor, SizesFollowHopAndRate)
{
    const qlx::spectral_postprocessor p({}, 110, 22050.0);
    EXPECT_EQ(p.delay(), 8);
    EXPECT_EQ(p.fft_size(), 512);
    struct Case {
        int hop;
        double rate;
    };
    // Frame periods above about 26.7 ms leave fewer than two frames of look-ahead; hops and
    // rates that are no numbers come from damaged voices.
    for (const Case c :
         {Case{600, 22050.0}, Case{0, 22050.0}, Case{110, 0.0}, Case{110, std::nan("")}, Case{1 << 20, 22050.0}}) {
        SCOPED_TRACE(c.hop);
        EXPECT_THROW(qlx::spectral_postprocessor({}, c.hop, c.rate), std::invalid_argument);
    }
}

TEST(SpectralPostprocessor, EverySamplePushedComesBackOnceTheInputEnds)
{
    const int hop = 110;
    const int frames = 40;
    qlx::spectral_postprocessor p({}, hop, 22050.0);
    std::vector<float> a;
    std::vector<float> b;
    std::size_t delivered = 0;
    EXPECT_FALSE(p.has_output());
    for (int f = 0; f < frames; ++f) {
        std::vector<float> samples(static_cast<std::size_t>(hop));
        for (int i = 0; i < hop; ++i)
            samples[static_cast<std::size_t>(i)] =
                0.3f * std::sin(2.0f * 3.14159265f * 220.0f * (f * hop + i) / 22050.0f);
        p.push_samples(samples);
        p.push_frame(voiced_frame(220.0f, f % 10 != 9), qlx::control_point{});
        if (p.has_output()) {
            p.take_output(a, b);
            EXPECT_EQ(a.size(), b.size());
            delivered += a.size();
        }
    }
    // Without flushing, the last (2 * delay + 1) hops would stay inside.
    EXPECT_EQ(delivered, static_cast<std::size_t>((frames - 2 * p.delay() - 1) * hop));
    p.finish(a, b);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_EQ(delivered + a.size(), static_cast<std::size_t>(frames * hop));
    for (float x : a)
        ASSERT_TRUE(std::isfinite(x));
}

// Both streams of a voiced 220 Hz tone run through with one control point for every frame.
std::pair<std::vector<float>, std::vector<float>> split_tone(double harmonic_gain, double aspiration_gain)
{
    const int hop = 110;
    qlx::spectral_postprocessor p({}, hop, 22050.0);
    qlx::control_point point;
    point.params = {220.0, 0.0, harmonic_gain, aspiration_gain, 1.0, 1.0};
    std::vector<float> voice;
    std::vector<float> aspiration;
    std::vector<float> a;
    std::vector<float> b;
    for (int f = 0; f < 40; ++f) {
        std::vector<float> samples(static_cast<std::size_t>(hop));
        for (int i = 0; i < hop; ++i)
            samples[static_cast<std::size_t>(i)] =
                0.3f * std::sin(2.0f * 3.14159265f * 220.0f * (f * hop + i) / 22050.0f) + 0.01f * ((i * 7919) % 13 - 6);
        p.push_samples(samples);
        p.push_frame(voiced_frame(220.0f), point);
        if (p.has_output()) {
            p.take_output(a, b);
            voice.insert(voice.end(), a.begin(), a.end());
            aspiration.insert(aspiration.end(), b.begin(), b.end());
        }
    }
    p.finish(a, b);
    voice.insert(voice.end(), a.begin(), a.end());
    aspiration.insert(aspiration.end(), b.begin(), b.end());
    return {voice, aspiration};
}

TEST(SpectralPostprocessor, EachGainScalesItsOwnStream)
{
    const auto [voice, aspiration] = split_tone(1.0, 1.0);
    const auto [scaled_voice, scaled_aspiration] = split_tone(0.5, 2.0);
    ASSERT_EQ(scaled_voice.size(), voice.size());
    ASSERT_EQ(scaled_aspiration.size(), aspiration.size());
    float voice_peak = 0.0f;
    float aspiration_peak = 0.0f;
    for (std::size_t i = 0; i < voice.size(); ++i) {
        voice_peak = std::max(voice_peak, std::fabs(voice[i]));
        aspiration_peak = std::max(aspiration_peak, std::fabs(aspiration[i]));
        ASSERT_NEAR(scaled_voice[i], 0.5f * voice[i], 1e-5f) << i;
        ASSERT_NEAR(scaled_aspiration[i], 2.0f * aspiration[i], 1e-5f) << i;
    }
    EXPECT_GT(voice_peak, 0.01f);
    EXPECT_GT(aspiration_peak, 0.0f);
}

TEST(SpectralPostprocessor, AnEmptyPushChangesNothing)
{
    qlx::spectral_postprocessor p({}, 110, 22050.0);
    p.push_samples({});
    p.push_frame(voiced_frame(220.0f), qlx::control_point{});
    EXPECT_FALSE(p.has_output());
    EXPECT_FALSE(p.step()); // a frame but fewer than 2 * delay * hop samples: no analysis
}

} // namespace
} // namespace aivoice_test
