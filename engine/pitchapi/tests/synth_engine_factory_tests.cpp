/*
 * Checks that create_synth_engine picks the engine from the voice found in a container, and that a
 * synth_engine left without one still answers its calls. The first test writes voices to byte
 * strings, opens each with its options and finds out by dynamic_cast which engine was built. The
 * second feeds it junk bytes and then calls the operations one after another.
 */
#include "engine/pitchapi/synth_engine_factory.h"

#include "engine/aivoice/engine_mu.h"
#include "engine/container/memstream.h"
#include "engine/standard/engine/engine_v.h"
#include "tools/synthvoice/ai_voice.h"
#include "tools/synthvoice/pitch_voice.h"
#include "tools/synthvoice/singing_voice.h"
#include "tools/synthvoice/standard_voice.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qlx::api {
namespace {

// The outcome of one creation attempt; none stands for a failed one.
enum class built { none, standard, ai };

const char* built_name(built b)
{
    switch (b) {
    case built::standard: return "standard";
    case built::ai: return "ai";
    case built::none: break;
    }
    return "none";
}

TEST(SynthEngineFactory, TheVoiceInTheContainerChoosesTheEngine)
{
    synthvoice::register_singing_language();
    // Each case starts from a fresh, complete voice and applies one change before writing it, so a
    // refusal can be traced to that change alone.
    const auto ai = [](const std::function<void(synthvoice::ai_voice&)>& change) {
        synthvoice::ai_voice v = synthvoice::make_singing_ai_voice();
        change(v);
        return synthvoice::write_ai_voice(v);
    };
    const auto standard = [](const std::function<void(synthvoice::standard_voice&)>& change) {
        synthvoice::standard_voice v = synthvoice::make_singing_voice();
        change(v);
        return synthvoice::write_standard_voice(v);
    };
    // The AI voice must be refused with these options, while the standard voice must still be
    // built with them.
    engine_options unknown_language;
    unknown_language.language = "zz";
    unknown_language.phoneset = "none";
    engine_options single_thread;
    single_thread.single_thread = 1;

    struct Case {
        const char* name;
        std::string bytes;
        engine_options options;
        built expected;
    };
    const Case cases[] = {
        {"an AI voice", ai([](auto&) {}), {}, built::ai},
        {"an AI voice, single-threaded", ai([](auto&) {}), single_thread, built::ai},
        {"a standard voice", standard([](auto&) {}), {}, built::standard},
        {"a standard voice given AI options", standard([](auto&) {}), unknown_language, built::standard},
        {"a standard voice lacking a model it names",
         standard([](auto& v) { v.config.m_unit_model_names.clear(); }), {}, built::none},
        {"an AI voice without its configuration", ai([](auto& v) { v.write_config = false; }), {}, built::none},
        {"an AI voice naming an absent duration model",
         ai([](auto& v) { v.config.m_duration_model = "absent"; }), {}, built::none},
        // The AI engine refuses a language the front end lacks by throwing.
        {"an AI voice asked for an unknown language", ai([](auto&) {}), unknown_language, built::none},
        {"pitch models without a voice", synthvoice::write_pitch_container({}, false), {}, built::none},
        {"bytes that are no container", std::string(4096, '\x5a'), {}, built::none},
        {"nothing at all", std::string(), {}, built::none},
    };
    // The bytes belong to the cases array, which outlives the engine object made in each pass, so
    // the stream's source stays in place throughout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        synth_engine object;
        const bool ok = create_synth_engine(
            object, std::make_unique<nofs::memstream>(c.bytes.data(), c.bytes.size(), 4096), c.options);
        // Stays none when engine() is null, because dynamic_cast of a null pointer gives null.
        built got = built::none;
        if (dynamic_cast<engine_v*>(object.engine()) != nullptr)
            got = built::standard;
        else if (dynamic_cast<engine_mu*>(object.engine()) != nullptr)
            got = built::ai;
        // Compared as text so that a failure prints the engine names rather than enum values.
        EXPECT_STREQ(built_name(got), built_name(c.expected));
        // The return value has to agree with the engine held: true exactly when one was built.
        EXPECT_EQ(ok, c.expected != built::none);
        // Only the AI engine has a worker to ask about: single_thread = 1 must give none, and 0
        // must give one.
        if (auto* mu = dynamic_cast<engine_mu*>(object.engine())) {
            EXPECT_EQ(mu->has_worker(), c.options.single_thread == 0);
        }
    }
}

TEST(SynthEngineFactory, WithoutAnEngineEveryOperationIsHarmless)
{
    synth_engine object;
    const std::string junk(64, '\x01');
    // 64 junk bytes leave the object without an engine, which is the state that the rest of the
    // test relies on.
    EXPECT_FALSE(create_synth_engine(object, std::make_unique<nofs::memstream>(junk.data(), junk.size(), 4096), {}));
    object.reset();
    object.set_sample_rate(44100.0);
    object.add_leading_rest();
    note n;
    n.text = "aa";
    n.duration = 0.5;
    // These results are what callers see without an engine: no note accepted, 2 from synthesize,
    // no samples read and no segments.
    EXPECT_EQ(object.add_note(n), 0);
    EXPECT_EQ(object.synthesize(), 2);
    float buffer[4] = {};
    EXPECT_EQ(object.read_samples(buffer, 4), 0);
    EXPECT_TRUE(object.take_segments().empty());
}

} // namespace
} // namespace qlx::api
