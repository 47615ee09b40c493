#pragma once
// Pitch-only engines over the small gen5 and distilled generators and duration network of the
// model-image tools, singing English arpabet phonemes.

#include "engine/generators/pitch/f0_generator_dds.h"
#include "engine/generators/pitch/f0_generator_gen5.h"
#include "engine/models/families/duration/phoneme_duration_cnn.h"
#include "engine/pitchapi/cnn_duration_source.h"
#include "engine/pitchapi/f0_engine.h"
#include "engine/pitchapi/tests/pitch_models.h"
#include "engine/synth/tests/test_language.h"
#include "tools/modelimage/generator_nodes.h"
#include "tools/modelimage/pitch_model_nodes.h"

namespace pitchapi_test {

// Lyrics of the English phrase: the last ends in a stop and a semivowel, which carries time
// into the next phrase.
inline const std::vector<std::string> english_lyrics{"aa", "k aa", "t iy", "s ay", "aa t w"};

inline modelimage::node gen5_node()
{
    modelimage::seeded_layers s(23);
    return modelimage::generators::f0_generator_gen5(modelimage::generators::f0_gen5(s, {}), 0.8f);
}

inline modelimage::node dds_node(int version)
{
    modelimage::seeded_layers s(17);
    return modelimage::generators::f0_generator_dds(
        modelimage::generators::f0_distilled_sampler(s, modelimage::generators::dds_sizes{}, version), version);
}

inline std::unique_ptr<qlx::f0_duration_source> duration_source(model_host& host)
{
    return std::make_unique<qlx::cnn_duration_source>(
        host.load<qlslab::phoneme_duration_cnn>(modelimage::pitch::duration_network()));
}

// A pitch-only engine with a gen5 generator, or a distilled one of the given version.
inline std::unique_ptr<qlx::f0_engine> make_engine(model_host& host, int dds_version = -1)
{
    qlx::test_english();
    if (dds_version < 0)
        return std::make_unique<qlx::f0_engine>(
            duration_source(host), host.load<qlx::f0_generator_gen5>(gen5_node(), qlx::f0_generator_dds::attach_handler));
    return std::make_unique<qlx::f0_engine>(
        duration_source(host),
        host.load<qlx::f0_generator_dds>(dds_node(dds_version), qlx::f0_generator_dds::attach_handler));
}

} // namespace pitchapi_test
