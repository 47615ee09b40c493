// Voices damaged in their frame periods and rates, both kinds, written by the project's own voice
// writers: each opens with a problem that names what is wrong, or sings; none crashes.
#include "render/runtimes/QLR2AIDatabaseRuntime.h"
#include "render/runtimes/QLR2StandardDatabaseRuntime.h"
#include "render/runtimes/tests/InstalledVoiceTestSupport.h"
#include "tools/synthvoice/singing_voice.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{
using installed_voice_test::aiPhrase;
using installed_voice_test::renderPhrase;
using installed_voice_test::standardPhrase;
using installed_voice_test::TemporaryFolder;

// NaN makes both "below the minimum" and "above the maximum" false, so a range test that rejects
// on those two comparisons would accept it.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// One voice to open: its finished container bytes and the outcome expected. The ai flag picks both
// the runtime class and the phrase to sing.
struct Case
{
    std::string what;
    std::string bytes;
    bool ai;
    const char* problem; // a part of the problem, or null when the voice sings
};

// The damage is applied to the finished configuration just before writing, so the container is
// well formed and differs from the singing voice in the damaged value alone.
std::string standardVoice (const std::function<void (qlx::config::database&)>& damage)
{
    synthvoice::register_singing_language();
    auto voice = synthvoice::make_singing_voice();
    damage (voice.config);
    return synthvoice::write_standard_voice (voice);
}

// The AI counterpart of standardVoice: the same order of steps, but on the AI voice's own
// configuration type and writer.
std::string aiVoice (const std::function<void (qlx::config::mu_voice&)>& damage)
{
    synthvoice::register_singing_language();
    auto voice = synthvoice::make_singing_ai_voice();
    damage (voice.config);
    return synthvoice::write_ai_voice (voice);
}

// The two intact voices come first as a control: they show that the undamaged voices sing, so a
// refusal further down is due to the one changed value.
std::vector<Case> damagedVoices()
{
    std::vector<Case> cases;
    cases.push_back ({ "standard, intact", standardVoice ([] (auto&) {}), false, nullptr });
    cases.push_back ({ "AI, intact", aiVoice ([] (auto&) {}), true, nullptr });
    // Nothing, backwards, undefined, a memory-filling 0.1 microsecond, ten seconds.
    for (const double period : { 0.0, -0.005, nan, 1e-7, 10.0 })
    {
        // to_string prints six decimals, so 1e-7 is labelled 0.000000 just like 0.0; in a failure
        // trace, the later of the two is the 1e-7 case.
        const auto name = " period " + std::to_string (period);
        cases.push_back ({ "standard vocoder" + name, standardVoice ([period] (auto& c) { c.m_settings.frame_period = period; }), false,
                           "usable vocoder frame period" });
        cases.push_back ({ "standard acoustic" + name, standardVoice ([period] (auto& c) { c.m_acoustic.frame_period = period; }), false,
                           "usable acoustic frame period" });
        cases.push_back ({ "AI" + name, aiVoice ([period] (auto& c) { c.m_settings.frame_period = period; }), true,
                           "usable frame period" });
    }
    // Too long for the vocoder's blocks at any output rate, though a plausible frame length.
    cases.push_back ({ "standard vocoder period 0.08", standardVoice ([] (auto& c) { c.m_settings.frame_period = 0.08; }), false,
                       "usable vocoder frame period" });
    // The synthetic vocoder renders at 22,050 Hz.
    cases.push_back ({ "AI vocoder rate claimed 24,000", aiVoice ([] (auto& c) { c.m_settings.vocoder_sample_rate = 24000.0; }), true,
                       "vocoder sample rate of 24000 Hz, but its vocoder model renders at 22050 Hz" });
    // These rates are refused as unusable in themselves. The 24,000 above is a plausible rate and
    // is refused for contradicting the model, hence the different problem text.
    for (const double rate : { 0.0, -22050.0, nan, 1e12 })
        cases.push_back ({ "AI vocoder rate " + std::to_string (rate), aiVoice ([rate] (auto& c) { c.m_settings.vocoder_sample_rate = rate; }),
                           true, "usable vocoder sample rate" });
    return cases;
}

TEST (DamagedVoices, OpenWithAProblemThatSaysWhyOrSing)
{
    TemporaryFolder folder;
    for (const auto& c : damagedVoices())
    {
        // Names the voice in each failure reported during this pass, as the assertions below are
        // the same for all cases.
        SCOPED_TRACE (c.what);
        const auto file = folder.write ("voice.qlv", c.bytes);
        std::shared_ptr<LRS::DatabaseRuntime> runtime;
        if (c.ai)
            runtime = std::make_shared<LRS::QLR2AIDatabaseRuntime> ("Damaged", file, LRS::InferenceSettings {}, false);
        else
            runtime = std::make_shared<LRS::QLR2StandardDatabaseRuntime> ("Damaged", file);

        // A refused voice must say so three ways: not valid, a problem text, and no engine, so a
        // caller that skips the first check gets null.
        if (c.problem != nullptr)
        {
            EXPECT_FALSE (runtime->isValid());
            EXPECT_TRUE (runtime->getProblem().contains (c.problem)) << runtime->getProblem();
            EXPECT_EQ (runtime->createEngine(), nullptr);
            continue;
        }
        // Asserted, not expected: without a valid runtime there may be no engine to render with. A
        // failure here ends the whole test, later cases included.
        ASSERT_TRUE (runtime->isValid()) << runtime->getProblem();
        auto engine = runtime->createEngine();
        ASSERT_NE (engine, nullptr);
        const auto sung = renderPhrase (*engine, c.ai ? aiPhrase() : standardPhrase(), 40);
        EXPECT_TRUE (sung.complete);
        EXPECT_TRUE (sung.sings());
    }
}
} // namespace
