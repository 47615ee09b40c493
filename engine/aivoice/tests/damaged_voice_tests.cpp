/*
 * Feeds spoiled voices and awkward scores to the singing engine and checks how far each one gets.
 * A case alters a freshly made voice description, which is then written to a container, loaded,
 * given to an engine and rendered. Models, kinds, languages and rates that cannot work have to be
 * turned away by the engine's constructor, while out-of-range tuning values and strange notes
 * still have to sing to the end. Two further tests leave the voice intact and spoil the note's
 * items or the pitch instead.
 */
#include "engine/aivoice/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace aivoice_test {
namespace {

using synthvoice::ai_vocoder_kind;

// The stage a voice reached: refused when the engine's constructor threw, failed when rendering
// threw or ran out of steps, finished when the engine reported the end.
enum class outcome { refused, failed, finished };

// Outcomes are compared as text, so a mismatch prints words instead of enum numbers.
const char* name_of(outcome o)
{
    return o == outcome::refused ? "refused" : o == outcome::failed ? "failed while rendering" : "finished";
}

// Builds the engine and sings the score; every failure is an exception, never a crash.
outcome sing(const synthvoice::ai_voice& voice, const std::vector<qlx::note>& score, bool threaded)
{
    // Loading stands outside both try blocks: an exception from it leaves sing and fails the test,
    // so damage counts as refused only if the engine's constructor throws.
    const loaded_voice v(voice);
    std::unique_ptr<qlx::engine_mu> engine;
    try {
        engine = std::make_unique<qlx::engine_mu>(v.voice, 1u, threaded);
    } catch (const std::exception&) {
        return outcome::refused;
    }
    add_score(*engine, score);
    try {
        // An engine that never reports the end comes back with finished false after render's
        // 2000000 steps, so a hang counts as failed too.
        return render(*engine).finished ? outcome::finished : outcome::failed;
    } catch (const std::exception&) {
        return outcome::failed;
    }
}

std::string truncated(const std::string& bytes)
{
    return bytes.substr(0, bytes.size() / 2);
}

TEST(DamagedVoice, FailsCleanly)
{
    const std::vector<qlx::note> score{phonemes("k aa", 0.3), phonemes("s iy", 0.2)};
    struct Case {
        const char* name;
        std::function<void(synthvoice::ai_voice&)> damage;
        std::vector<qlx::note> score;
        outcome expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The intact voice is the control: if it did not finish, the other results would prove
    // nothing. A period of 0.03 s is refused because the 40 ms look-ahead holds 40 / 30 = 1.33 of
    // them, fewer than two frames.
    const std::vector<Case> cases{
        {"intact", [](auto&) {}, score, outcome::finished},
        {"truncated duration model",
         [](auto& v) { v.entries["duration.hnni"] = truncated(v.entries["duration.hnni"]); }, score, outcome::refused},
        {"truncated timbre model", [](auto& v) { v.entries["timbre.hnni"] = truncated(v.entries["timbre.hnni"]); },
         score, outcome::refused},
        {"truncated vocoder model", [](auto& v) { v.entries["vocoder.hnni"] = truncated(v.entries["vocoder.hnni"]); },
         score, outcome::refused},
        {"vocoder entry holds the duration model",
         [](auto& v) { v.entries["vocoder.hnni"] = v.entries["duration.hnni"]; }, score, outcome::refused},
        {"unknown timbre kind", [](auto& v) { v.config.m_timbre_type = "gen9"; }, score, outcome::refused},
        {"frame period above 26.7 ms", [](auto& v) { v.config.m_settings.frame_period = 0.03; }, score,
         outcome::refused},
        {"negative frame period", [](auto& v) { v.config.m_settings.frame_period = -0.005; }, score, outcome::refused},
        {"no vocoder rate", [](auto& v) { v.config.m_settings.vocoder_sample_rate = 0.0; }, score, outcome::refused},
        {"vocoder rate not a number", [=](auto& v) { v.config.m_settings.vocoder_sample_rate = nan; }, score,
         outcome::refused},
        {"huge vocoder rate", [](auto& v) { v.config.m_settings.vocoder_sample_rate = 1e12; }, score, outcome::refused},
        {"unknown language", [](auto& v) { v.config.m_language = "klingon"; }, score, outcome::refused},
        {"hostile post-processing settings",
         [](auto& v) {
             v.config.m_post.peak_half_width = -7;
             v.config.m_post.stability_scale = -1.0f;
             // The equalisers are (Hz, dB) pairs, so the third value here is a frequency without a
             // gain.
             v.config.m_post.aspiration_eq = {1e9f, 6.0f, -5.0f};
             v.config.m_post.harmonic_eq = {-100.0f, 3.0f};
             // Far below the 200 to 300 Hz curve that add_score draws, so the ceiling bites on the
             // whole score.
             v.config.m_post.pitch_max = 20.0f;
         },
         score, outcome::finished},
        {"settings that are no numbers or out of range",
         [=](auto& v) {
             // Twice this width no longer fits in 32 bits, so window arithmetic on the unlimited
             // value would overflow.
             v.config.m_post.peak_half_width = std::numeric_limits<std::int32_t>::max();
             // Every ordered comparison with a NaN is false, so a range check can let it through,
             // and 1e30 is too large to convert to an integer index.
             v.config.m_post.aspiration_eq = {static_cast<float>(nan), 6.0f, 1e30f, 3.0f};
             v.config.m_post.harmonic_eq = {static_cast<float>(nan), 3.0f};
             v.config.m_smoother.enabled = true;
             v.config.m_smoother.unvoiced_envelope = {static_cast<float>(nan), 2.0f, 1e30f, 1.0f};
         },
         score, outcome::finished},
        {"hostile smoother settings",
         [](auto& v) {
             v.config.m_smoother.enabled = true;
             v.config.m_smoother.window_length = -3;
             v.config.m_smoother.soft_limit_low = 0.0f;
             // The upper limit lies below the lower one, which leaves an empty range.
             v.config.m_smoother.soft_limit_high = -1.0f;
             v.config.m_smoother.unvoiced_envelope = {1e9f, 2.0f, -4.0f};
         },
         score, outcome::finished},
        {"unknown phonemes and a note shorter than a frame", [](auto&) {},
         std::vector<qlx::note>{phonemes("zz qq", 0.2), phonemes("aa", 0.001)}, outcome::finished},
        {"note without phonemes", [](auto&) {}, std::vector<qlx::note>{phonemes("", 0.2)}, outcome::finished},
    };
    for (const auto kind : {ai_vocoder_kind::autoregressive, ai_vocoder_kind::filter_based}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kind == ai_vocoder_kind::filter_based ? ", filter-based" : ""));
            // Made anew for each case, so that damage does not carry over to the next.
            synthvoice::ai_voice voice = synthvoice::make_singing_ai_voice(kind);
            c.damage(voice);
            EXPECT_STREQ(name_of(sing(voice, c.score, false)), name_of(c.expected));
        }
    }
}

TEST(DamagedVoice, ItemsMissingForSomePhonemesReadAsNeutral)
{
    const loaded_voice v(synthvoice::make_singing_ai_voice(ai_vocoder_kind::autoregressive));
    qlx::engine_mu engine(v.voice, 1u, true);
    qlx::note n = phonemes("k aa t", 0.4);
    // Three phonemes but one item: reading an item for "aa" or "t" without checking the size would
    // run past the end of the vector.
    n.items.resize(1);
    n.items[0].alt = 3;
    add_score(engine, {n});
    EXPECT_TRUE(render(engine).finished);
}

} // namespace
} // namespace aivoice_test

namespace aivoice_test {
namespace {

TEST(DamagedVoice, ControlPointsWithoutAPitchSingToTheEnd)
{
    for (const auto kind : {ai_vocoder_kind::autoregressive, ai_vocoder_kind::filter_based}) {
        for (const double f0 : {0.0, -100.0, 1e9}) {
            SCOPED_TRACE(f0);
            const loaded_voice v(synthvoice::make_singing_ai_voice(kind));
            qlx::engine_mu engine(v.voice, 1u, false);
            // The score is built by hand because add_score would add its own valid pitch curve.
            engine.add_leading_rest();
            engine.add_note(phonemes("k aa", 0.3));
            engine.add_trailing_rest();
            qlx::control_point p;
            p.params[0] = f0;
            engine.add_control_point(p);
            const rendered out = render(engine);
            EXPECT_TRUE(out.finished);
            // 0.5 s of leading rest, 0.3 s of note and 0.1 s of trailing rest make 0.9 s, or 39690
            // samples: a bad pitch must not change the length.
            EXPECT_EQ(out.voice.size(), static_cast<std::size_t>(std::llround(0.9 * 44100.0)));
        }
    }
}

} // namespace
} // namespace aivoice_test
