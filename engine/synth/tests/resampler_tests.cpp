#include "engine/synth/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

std::vector<float> resampler_test_sine(std::size_t count, double frequency, double rate)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return samples;
}

std::vector<float> resample_in_blocks(qlx::resampler& converter, const std::vector<float>& input, std::size_t block)
{
    std::vector<float> result;
    std::vector<float> piece;
    std::vector<float> out;
    for (std::size_t start = 0; start < input.size(); start += block) {
        piece.assign(input.begin() + static_cast<std::ptrdiff_t>(start),
                     input.begin() + static_cast<std::ptrdiff_t>(std::min(input.size(), start + block)));
        converter.process(piece, out);
        result.insert(result.end(), out.begin(), out.end());
    }
    return result;
}

TEST(Resampler, EqualRatesGiveTheInputBack)
{
    qlx::resampler converter(256, 48000.0, 48000.0);
    const std::vector<float> input = resampler_test_sine(200, 440.0, 48000.0);
    std::vector<float> output;
    converter.process(input, output);
    EXPECT_EQ(output, input);
}

TEST(Resampler, EmptyInputGivesNoOutput)
{
    qlx::resampler converter(256, 44100.0, 48000.0);
    std::vector<float> output{1.0f, 2.0f};
    converter.process(std::vector<float>{}, output);
    EXPECT_TRUE(output.empty());
}

TEST(Resampler, SineKeepsItsFrequencyAndLevelAcrossRates)
{
    const double source = 44100.0;
    const double destination = 48000.0;
    qlx::resampler converter(4096, source, destination);
    const std::vector<float> output = resample_in_blocks(converter, resampler_test_sine(44100, 1000.0, source), 1000);

    // Nearly all of one second comes out; the rest (about 50 ms) is held in the filter.
    ASSERT_GT(output.size(), 45000u);
    ASSERT_LE(output.size(), 48000u);

    // The steady middle: level of the input sine, and 1000 cycles per second at the new rate.
    const std::size_t begin = 8000;
    const std::size_t end = 40000;
    double energy = 0.0;
    int rising = 0;
    for (std::size_t i = begin; i < end; ++i) {
        energy += static_cast<double>(output[i]) * output[i];
        if (output[i - 1] < 0.0f && output[i] >= 0.0f)
            ++rising;
    }
    EXPECT_NEAR(std::sqrt(energy / static_cast<double>(end - begin)), 0.5 / std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(rising, 1000.0 * static_cast<double>(end - begin) / destination, 1.0);
}

// The passband reaches to 96% of the lower Nyquist frequency: tones up there keep their level.
TEST(Resampler, TonesNearNyquistKeepTheirLevel)
{
    struct Case {
        double source, destination, frequency;
    };
    for (const Case c : {Case{44100.0, 48000.0, 21000.0}, Case{48000.0, 44100.0, 21000.0},
                         Case{22050.0, 48000.0, 10500.0}}) {
        SCOPED_TRACE(c.frequency);
        qlx::resampler converter(4096, c.source, c.destination);
        const std::vector<float> output = resample_in_blocks(
            converter, resampler_test_sine(static_cast<std::size_t>(c.source / 2), c.frequency, c.source), 1000);
        const std::size_t begin = output.size() / 4;
        const std::size_t end = 3 * output.size() / 4;
        double energy = 0.0;
        for (std::size_t i = begin; i < end; ++i)
            energy += static_cast<double>(output[i]) * output[i];
        const double level = std::sqrt(energy / static_cast<double>(end - begin)) / (0.5 / std::sqrt(2.0));
        EXPECT_NEAR(20.0 * std::log10(level), 0.0, 0.05);
    }
}

TEST(Resampler, BlockSizeDoesNotChangeTheStream)
{
    const std::vector<float> input = resampler_test_sine(24000, 3000.0, 48000.0);
    qlx::resampler small_blocks(512, 48000.0, 22050.0);
    qlx::resampler one_block(512, 48000.0, 22050.0); // longer than its limit: converted in pieces
    const std::vector<float> a = resample_in_blocks(small_blocks, input, 97);
    const std::vector<float> b = resample_in_blocks(one_block, input, input.size());
    const std::size_t common = std::min(a.size(), b.size());
    ASSERT_GT(common, 4500u);
    for (std::size_t i = 0; i < common; ++i)
        ASSERT_NEAR(a[i], b[i], 1e-6f) << i;
}

// The output buffer is bounded whatever the ratio: an absurd one is refused by the library or
// converts, but never asks for memory in proportion to it; a steep one drains in several calls.
TEST(Resampler, SteepRatiosKeepABoundedBuffer)
{
    try {
        qlx::resampler absurd(4096, 1.0, 1e12);
    } catch (const std::invalid_argument&) {
    }
    qlx::resampler steep(4096, 8000.0, 384000.0);
    const std::vector<float> output = resample_in_blocks(steep, resampler_test_sine(16384, 500.0, 8000.0), 4096);
    EXPECT_GT(output.size(), 48u * (16384u - 4096u)); // the filter holds back about 0.3 s
    EXPECT_LE(output.size(), 48u * 16384u);
}

TEST(Resampler, RefusesLengthsAndRatesThatAreNotPositive)
{
    EXPECT_THROW(qlx::resampler(0, 44100.0, 48000.0), std::invalid_argument);
    EXPECT_THROW(qlx::resampler(256, 0.0, 48000.0), std::invalid_argument);
    EXPECT_THROW(qlx::resampler(256, 44100.0, -1.0), std::invalid_argument);
    EXPECT_THROW(qlx::resampler(256, std::nan(""), 48000.0), std::invalid_argument);
}

} // namespace
