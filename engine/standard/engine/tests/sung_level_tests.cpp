#include "engine/standard/engine/engine_v.h"

#include "engine/standard/engine/tests/singing_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace qlx {
namespace {

// The note starts after the 0.5 s leading rest.
constexpr double vowel_start_seconds = 0.5;

struct sung_samples {
    std::vector<float> samples;
    double rate = 0.0;
};

// One vowel of the given length at the key, its pitch and spectrum gain held by a control point
// from the start.
sung_samples sing_vowel(const std::shared_ptr<database>& voice, std::int32_t key, double seconds, double gain = 1.0)
{
    engine_v engine(voice);
    EXPECT_TRUE(engine.ready);
    engine.add_leading_rest();
    note n;
    n.text = "aa";
    n.pitch = key;
    n.duration = seconds;
    engine.add_note(n);
    engine.add_trailing_rest();
    control_point pitch;
    pitch.params[0] = 440.0 * std::pow(2.0, (key - 69) / 12.0);
    pitch.params[2] = gain;
    engine.add_control_point(pitch);
    sung_samples sung;
    sung.rate = engine.get_database_config().m_settings.sample_rate;
    float block[512];
    for (int step = 0; step < 2000000; ++step) {
        const std::int32_t r = engine.synthesize();
        for (std::int32_t got; (got = engine.read_samples(block, 512)) > 0;)
            sung.samples.insert(sung.samples.end(), block, block + got);
        if (r == 2)
            break;
    }
    return sung;
}

// The RMS level in dBFS of the samples between the two times.
double level_db(const sung_samples& sung, double from, double to)
{
    const auto first = static_cast<std::size_t>(std::lround(from * sung.rate));
    const auto last = std::min(sung.samples.size(), static_cast<std::size_t>(std::lround(to * sung.rate)));
    double sum = 0.0;
    for (std::size_t i = first; i < last; ++i)
        sum += static_cast<double>(sung.samples[i]) * sung.samples[i];
    return last > first ? 10.0 * std::log10(sum / static_cast<double>(last - first) + 1e-20) : -200.0;
}

// The level of a 1 s vowel away from its onset and its end.
double vowel_level_db(const sung_samples& sung)
{
    return level_db(sung, vowel_start_seconds + 0.2, vowel_start_seconds + 0.8);
}

// The level follows the score's dynamics, not the pitch: moving the recorded frames to the sung
// pitch once raised the level about 0.83 dB a semitone, so high melodies clipped.
TEST(StandardEngineLevel, VowelLevelHoldsAcrossTheKeysWithoutClipping)
{
    testing::singing_database shared(synthvoice::make_singing_voice());
    const auto reference = sing_vowel(shared.db, 60, 1.0);
    const double reference_db = vowel_level_db(reference);
    ASSERT_GT(reference_db, -60.0) << "the vowel is sung";
    for (std::int32_t key = 36; key <= 96; key += 6) {
        SCOPED_TRACE("key " + std::to_string(key));
        const auto sung = sing_vowel(shared.db, key, 1.0);
        EXPECT_NEAR(vowel_level_db(sung), reference_db, 3.0);
        float peak = 0.0f;
        for (float v : sung.samples)
            peak = std::max(peak, std::abs(v));
        EXPECT_LT(peak, 1.0f);
    }
    // The dynamics still set the level: half the spectrum gain is 6 dB down at any key.
    for (std::int32_t key : {48, 84}) {
        SCOPED_TRACE("half gain at key " + std::to_string(key));
        const double full = vowel_level_db(sing_vowel(shared.db, key, 1.0));
        const double half = vowel_level_db(sing_vowel(shared.db, key, 1.0, 0.5));
        EXPECT_NEAR(half - full, -6.0, 1.0);
    }
}

} // namespace
} // namespace qlx
