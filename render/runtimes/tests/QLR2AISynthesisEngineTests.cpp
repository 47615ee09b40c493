/*
 * Checks the AI engine from its option mapping to its rendered sound. The mapping is tested on
 * plain option structs; the other tests write a synthetic voice into a temporary folder, load it
 * as a runtime and go on from there. A valid runtime makes engines, which renderPhrase feeds with
 * a score and drives block by block, while an invalid one must explain itself and make none.
 * Between those two lies a voice that loads but whose modules fail, which must yield silence. The
 * last test covers ownership: an engine has to keep its runtime alive.
 */
#include "render/runtimes/QLR2AIDatabaseRuntime.h"
#include "render/runtimes/QLR2AISynthesisEngine.h"
#include "render/runtimes/tests/InstalledVoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using installed_voice_test::aiPhrase;
using installed_voice_test::renderPhrase;
using installed_voice_test::TemporaryFolder;

// The synthetic language is registered before the runtime opens the file. A failed load still
// returns a runtime, so callers must look at isValid() rather than test for null.
std::shared_ptr<LRS::QLR2AIDatabaseRuntime> loadAIVoice (const juce::File& file)
{
    synthvoice::register_singing_language();
    return std::make_shared<LRS::QLR2AIDatabaseRuntime> ("Synthetic", file, LRS::InferenceSettings {}, false);
}

TEST (QLR2AISynthesisEngine, EngineOptionsMapOntoTheAIEngine)
{
    struct Case
    {
        int renderMode;
        unsigned quality;
    };
    // Odd modes map to quality 0 and even ones to 1, so the result does not simply rise with the
    // mode number.
    for (const auto& c : { Case { 0, 1 }, Case { 1, 0 }, Case { 2, 1 }, Case { 3, 0 } })
    {
        SCOPED_TRACE (c.renderMode);
        LRS::EngineOptions options;
        options.renderMode = c.renderMode;
        EXPECT_EQ (QLR2AISynthesisEngine::toEngineOptions (options).render_mode, c.quality);
    }

    LRS::EngineOptions options;
    options.language = "english";
    options.phoneset = "arpabet";
    options.timbreExpression = 0.3f;
    // Vocal modes arrive as percentages and leave as factors held between 0 and 1.5: 200 would be
    // 2.0 and stops at 1.5, -20 stops at 0, 35 gives 0.35. NaN must come out as a finite number
    // too, here the upper limit.
    options.vocalModeParams = { { "power", 200.0f }, { "soft", -20.0f }, { "airy", 35.0f }, { "odd", NAN } };
    const auto mapped = QLR2AISynthesisEngine::toEngineOptions (options);
    EXPECT_TRUE (mapped.threaded);
    EXPECT_EQ (mapped.language, "english");
    EXPECT_EQ (mapped.phoneset, "arpabet");
    EXPECT_FLOAT_EQ (mapped.timbre_control, 0.3f);
    EXPECT_DOUBLE_EQ (mapped.style_values.at ("power"), 1.5);
    EXPECT_DOUBLE_EQ (mapped.style_values.at ("soft"), 0.0);
    EXPECT_NEAR (mapped.style_values.at ("airy"), 0.35, 1e-7);
    EXPECT_DOUBLE_EQ (mapped.style_values.at ("odd"), 1.5);

    // Untouched options map to quality 1, not 0, and leave language and styles empty.
    const auto defaults = QLR2AISynthesisEngine::toEngineOptions ({});
    EXPECT_EQ (defaults.render_mode, 1u);
    EXPECT_TRUE (defaults.language.empty() && defaults.style_values.empty());
    EXPECT_EQ (defaults.timbre_control, 0.0f);
}

TEST (QLR2AISynthesisEngine, SingsTheScoreDeterministicallyWithItsInputPitchAndLabels)
{
    TemporaryFolder folder;
    const auto runtime = loadAIVoice (folder.write ("voice.qlv", synthvoice::write_ai_voice (synthvoice::make_singing_ai_voice())));
    ASSERT_TRUE (runtime->isValid()) << runtime->getProblem();

    // 0.75 s of notes after the rest, plus the closing rest: read 1.5 s from t0 = 0.5.
    const int blocks = (int) (1.5 * 44100 / 512);
    // The block count above comes to 129, or 66048 samples, just under 1.5 s. Two engines of one
    // runtime sing the same phrase, the first still alive while the second runs, and the samples
    // must match exactly; state leaking through the shared runtime would show here.
    auto first = runtime->createEngine();
    ASSERT_NE (first, nullptr);
    EXPECT_FALSE (first->isInputFull());
    const auto a = renderPhrase (*first, aiPhrase(), blocks);
    ASSERT_TRUE (a.complete);
    const auto b = renderPhrase (*runtime->createEngine(), aiPhrase(), blocks);
    EXPECT_EQ (a.audio, b.audio);

    // Equality alone would also hold for two silent renders.
    EXPECT_TRUE (a.sings());

    ASSERT_FALSE (a.pitch.isEmpty());
    EXPECT_NEAR (a.pitch.getFirst().time, 0.5, 0.011); // the first point at or after t0's block
    // The input curve is 200 + i at i * 10 ms, so a point at 0.50 s must carry 250 and one at 0.51
    // s 251. Rounding time * 100 recovers i despite floating-point error.
    EXPECT_FLOAT_EQ (a.pitch.getFirst().value, 200.0f + (float) std::lround (a.pitch.getFirst().time * 100));
    const auto labels = a.labelTexts();
    // Labels name a phoneme together with the one before it: "sil k" is the step from the rest
    // into the first note, "iy t" lies inside the second.
    EXPECT_TRUE (labels.contains ("sil k")) << labels.joinIntoString (",");
    EXPECT_TRUE (labels.contains ("iy t")) << labels.joinIntoString (",");
}

TEST (QLR2AISynthesisEngine, AVoiceThatDoesNotLoadMakesNoEngine)
{
    TemporaryFolder folder;
    auto broken = synthvoice::make_singing_ai_voice();
    // Leaves a readable container that lacks only its configuration, so the third case fails later
    // than the second.
    broken.write_config = false;
    struct Case
    {
        const char* what;
        juce::File file;
    };
    for (const auto& c : { Case { "missing", folder.getFile().getChildFile ("absent.qlv") },
                           Case { "not a container", folder.write ("text.qlv", "just text") },
                           Case { "no configuration", folder.write ("bare.qlv", synthvoice::write_ai_voice (broken)) } })
    {
        SCOPED_TRACE (c.what);
        const auto runtime = loadAIVoice (c.file);
        EXPECT_FALSE (runtime->isValid());
        EXPECT_TRUE (runtime->getProblem().isNotEmpty());
        // Both overloads must refuse, with and without options.
        EXPECT_EQ (runtime->createEngine(), nullptr);
        EXPECT_EQ (runtime->createEngine (LRS::EngineOptions {}), nullptr);
    }
}

TEST (QLR2AISynthesisEngine, AProblemQuotesAModelNameThatIsNotUtf8ByteByByte)
{
    TemporaryFolder folder;
    auto voice = synthvoice::make_singing_ai_voice();
    // The bad name makes the voice invalid, and the message has to quote it whole: text cut or
    // replaced during conversion would not match.
    voice.config.m_duration_model = installed_voice_test::notUtf8();
    const auto runtime = loadAIVoice (folder.write ("misnamed.qlv", synthvoice::write_ai_voice (voice)));
    EXPECT_FALSE (runtime->isValid());
    const auto quoted = installed_voice_test::notUtf8AsRead();
    EXPECT_TRUE (runtime->getProblem().contains ("'" + quoted + "'")) << runtime->getProblem();
}

TEST (QLR2AISynthesisEngine, AVoiceWhoseModulesFailIsASilentEngine)
{
    TemporaryFolder folder;
    auto damaged = synthvoice::make_singing_ai_voice();
    // Keeps the first third of an entry, so 300 bytes become 100. The configuration stays whole so
    // that the loader can get past it and the failure can come from the modules.
    for (auto& [entry, bytes] : damaged.entries)
        if (entry != "voice-config")
            bytes = bytes.substr (0, bytes.size() / 3);
    const auto runtime = loadAIVoice (folder.write ("damaged.qlv", synthvoice::write_ai_voice (damaged)));
    // Refusing the voice at load is an acceptable outcome too; only a voice that loads can show
    // the silent engine.
    if (! runtime->isValid())
        GTEST_SKIP() << "the loader already refuses it: " << runtime->getProblem();
    auto engine = runtime->createEngine();
    ASSERT_NE (engine, nullptr);
    // A full input tells the caller to stop feeding notes, and one step still yields a block of
    // silence, so a render loop moves on instead of waiting for samples.
    EXPECT_TRUE (engine->isInputFull());
    engine->renderStep();
    EXPECT_EQ (engine->availableSamples(), QLR2SynthesisEngineBase::silenceStep);
}

TEST (QLR2AISynthesisEngine, EnginesKeepTheirRuntimeAlive)
{
    TemporaryFolder folder;
    auto runtime = loadAIVoice (folder.write ("voice.qlv", synthvoice::write_ai_voice (synthvoice::make_singing_ai_voice())));
    auto engine = runtime->createEngine();
    // A weak pointer watches the runtime without owning it. After the reset below, the engine's
    // own reference is what keeps it from expiring.
    const std::weak_ptr<LRS::QLR2AIDatabaseRuntime> watch = runtime;
    runtime.reset();
    EXPECT_FALSE (watch.expired());
    // Rendering after the test has let go of the runtime shows that the voice data is still
    // usable, not merely that the object exists.
    EXPECT_TRUE (renderPhrase (*engine, aiPhrase(), 8).complete);
    engine.reset();
    // Once the engine is gone the runtime must go as well; a reference cycle between the two would
    // keep it alive.
    EXPECT_TRUE (watch.expired());
}
} // namespace
