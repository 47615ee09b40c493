/*
 * Checks a standard voice from its written container to sung samples. Each test writes a synthetic
 * voice into a temporary folder, opens it as a runtime, and asks that runtime for engines. The
 * tests then look at a rendered phrase, at the engine's expression groups, or at how loading
 * fails. Files go through the project's own voice writer, so writer and reader are tested
 * together.
 */
#include "render/runtimes/QLR2StandardDatabaseRuntime.h"
#include "render/runtimes/QLR2SynthesisEngine.h"
#include "render/runtimes/tests/InstalledVoiceTestSupport.h"
#include "tools/synthvoice/singing_voice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using installed_voice_test::renderPhrase;
using installed_voice_test::standardPhrase;
using installed_voice_test::TemporaryFolder;

std::shared_ptr<LRS::QLR2StandardDatabaseRuntime> loadStandardVoice (const juce::File& file)
{
    // Registered before the runtime opens the file. Each test calls this again, so repeated
    // registration has to be harmless.
    synthvoice::register_singing_language();
    return std::make_shared<LRS::QLR2StandardDatabaseRuntime> ("Synthetic", file);
}

TEST (QLR2SynthesisEngine, SingsTheScoreWithThePitchOfItsVoicedFrames)
{
    TemporaryFolder folder;
    const auto runtime = loadStandardVoice (folder.write ("voice.qlv", synthvoice::write_standard_voice (synthvoice::make_singing_voice())));
    // Stops here with the load problem as the message, because an invalid runtime returns a null
    // engine that the lines below would dereference.
    ASSERT_TRUE (runtime->isValid()) << runtime->getProblem();

    // 1.5 s at 44100 Hz in blocks of 512: 66150 / 512 = 129.2, cut to 129.
    const int blocks = (int) (1.5 * 44100 / 512);
    auto engine = runtime->createEngine (LRS::EngineOptions {}); // options change nothing here
    ASSERT_NE (engine, nullptr);
    // A render job feeds an engine only while it is not full, so a fresh one must accept input.
    EXPECT_FALSE (engine->isInputFull());
    const auto a = renderPhrase (*engine, standardPhrase(), blocks);
    ASSERT_TRUE (a.complete);

    EXPECT_TRUE (a.sings());

    // Without this check an empty list would pass the loop below unnoticed. Times must rise
    // strictly, so two points at the same time fail too.
    ASSERT_FALSE (a.pitch.isEmpty());
    for (int i = 1; i < a.pitch.size(); ++i)
        ASSERT_GT (a.pitch[i].time, a.pitch[i - 1].time);
    const auto labels = a.labelTexts();
    EXPECT_TRUE (labels.contains ("sil s")) << labels.joinIntoString (",");
    EXPECT_TRUE (labels.contains ("k iy")) << labels.joinIntoString (",");

    // The expression groups are read through the concrete adapter type. The pointer is borrowed
    // and valid only while the engine lives.
    const auto* adapter = dynamic_cast<const QLR2SynthesisEngine*> (engine.get());
    ASSERT_NE (adapter, nullptr);
    EXPECT_EQ (adapter->getExpressionGroups(), juce::StringArray ({ "high", "low" })) << adapter->getExpressionGroups().joinIntoString (",");
    EXPECT_FALSE (adapter->followsInputPitch());
}

TEST (QLR2SynthesisEngine, EnginesOfOneRuntimeShareItsDatabase)
{
    TemporaryFolder folder;
    auto runtime = loadStandardVoice (folder.write ("voice.qlv", synthvoice::write_standard_voice (synthvoice::make_singing_voice())));
    auto first = runtime->createEngine();
    auto second = runtime->createEngine();
    // Drops the test's own hold on the runtime, then the sibling engine. The second engine must
    // keep alive whatever it still reads while rendering.
    runtime.reset();
    first.reset();
    EXPECT_TRUE (renderPhrase (*second, standardPhrase(), 16).complete);
}

TEST (QLR2SynthesisEngine, ExpressionGroupNamesThatAreNotUtf8ReadByteByByte)
{
    TemporaryFolder folder;
    auto voice = synthvoice::make_singing_voice();
    const auto notUtf8 = installed_voice_test::notUtf8();
    // Replaces the text stored for one group with bytes that are not valid UTF-8; the voice must
    // still load, with the name read in its fallback form.
    voice.config.m_sub_database_groups["high"] = notUtf8;
    const auto runtime = loadStandardVoice (folder.write ("voice.qlv", synthvoice::write_standard_voice (voice)));
    ASSERT_TRUE (runtime->isValid()) << runtime->getProblem();
    auto engine = runtime->createEngine();
    const auto* adapter = dynamic_cast<const QLR2SynthesisEngine*> (engine.get());
    ASSERT_NE (adapter, nullptr);
    const auto expected = installed_voice_test::notUtf8AsRead();
    EXPECT_TRUE (adapter->getExpressionGroups().contains (expected)) << adapter->getExpressionGroups().joinIntoString (",");
}

TEST (QLR2SynthesisEngine, AVoiceThatDoesNotLoadMakesNoEngine)
{
    TemporaryFolder folder;
    const auto bytes = synthvoice::write_standard_voice (synthvoice::make_singing_voice());
    struct Case
    {
        const char* what;
        juce::File file;
    };
    // The list is built before the loop starts, so both damaged files exist by the first case,
    // while the absent one is never written. The truncated file keeps the first half of a valid
    // container.
    for (const auto& c : { Case { "missing", folder.getFile().getChildFile ("absent.qlv") },
                           Case { "not a container", folder.write ("text.qlv", "just text") },
                           Case { "truncated", folder.write ("cut.qlv", bytes.substr (0, bytes.size() / 2)) } })
    {
        SCOPED_TRACE (c.what);
        const auto runtime = loadStandardVoice (c.file);
        EXPECT_FALSE (runtime->isValid());
        EXPECT_TRUE (runtime->getProblem().isNotEmpty());
        // Failure shows as a null engine rather than an exception, so callers must test the
        // pointer.
        EXPECT_EQ (runtime->createEngine(), nullptr);
    }
}
} // namespace
