/*
 * Runs the gen5 pitch network for a request and registers the tags of the components it is built
 * from. generate puts phonemes and notes on the frame grid of the network's format, encodes the
 * notes, and spreads each note's own strength over its frames as a temperature. It also prepares
 * two seed schedules, one from note keys and one from phonemes, note seeds and frame counts. The
 * network then fills a sequence whose first value per frame forms the returned curve.
 */
#include "engine/generators/pitch/f0_generator_gen5.h"

#include "engine/generators/pitch/f0_decoders.h"
#include "engine/generators/pitch/phoneticf0_format.h"
#include "engine/generators/registry/tag_registration.h"
#include "engine/generators/seeds/pitch_seed.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/synth/types/frame_period.h"

#include <cmath>

namespace qlx {

// The payload must be exactly one float; any other size gives null and the half-built generator is
// dropped.
std::unique_ptr<hnni::component> f0_generator_gen5::create(hnni::backend* owner, const unsigned char* data, int size)
{
    auto generator = std::make_unique<f0_generator_gen5>(owner);
    qlslab::payload_reader in(data, size);
    if (size != 4 || !in.f32(generator->m_base_temperature))
        return nullptr;
    return generator;
}

std::unique_ptr<hnni::component> f0_generator_gen5::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<f0_generator_gen5>(clone_backend(pool));
    copy->m_base_temperature = m_base_temperature;
    return qlslab::clone_children(*this, std::move(copy), pool);
}

bool f0_generator_gen5::configure_children()
{
    // m_model refers to a child owned by m_children and may be used only after this method has
    // returned true.
    m_model = qlslab::child_as<f0_gen5>(*this, 0);
    return m_children.size() == 1 && m_model;
}

// Each count is the distance between two rounded end times, so rounding errors do not add up. With
// a period of 0.01, two phonemes of 0.014 s end at 1.4 and 2.8 frames, rounded to 1 and 3, which
// gives counts of 1 and 2.
std::vector<std::int32_t> phoneme_frame_counts(const std::vector<float>& durations, float frame_period)
{
    std::vector<std::int32_t> counts;
    counts.reserve(durations.size());
    // Multiplying by a single-precision inverse can round differently from the division in
    // dds_phoneme_frames, so swapping one method for the other may move a boundary by a frame.
    const float inverse = 1.0f / frame_period;
    float t = 0.0f;
    std::int32_t previous = 0;
    for (float d : durations) {
        t += d;
        const auto end = saturate_round_to<std::int32_t>(static_cast<double>(t * inverse));
        counts.push_back(saturate_to<std::int32_t>(static_cast<double>(end) - static_cast<double>(previous)));
        previous = end;
    }
    return counts;
}

std::vector<float> f0_generator_gen5::generate(const std::vector<api::f0_note>& notes,
                                               const std::vector<std::string>& phonemes,
                                               const std::vector<float>& phoneme_durations,
                                               const std::string& language, f0_pitch_options options)
{
    const phoneticf0_format& format = *m_model->m_format;
    const std::vector<std::int32_t> phoneme_frames = phoneme_frame_counts(phoneme_durations, format.m_frame_period);
    std::vector<std::int32_t> note_seeds;
    for (const api::f0_note& note : notes)
        note_seeds.push_back(note.has_note_seed ? note.note_seed : 0);
    std::vector<std::int32_t> note_frames;
    format.frames_per_note(note_frames, notes);
    hnni::sequence features;
    format.encode_notes(features, notes, {});
    features.final = true;

    std::vector<double> strength_override;
    std::vector<std::string> note_keys;
    for (std::size_t n = 0; n < notes.size(); ++n) {
        // With a base temperature of 1, a note strength of 0.75 gives 1.5 and 0.5 gives the base
        // itself. Notes without their own strength get -1, which no strength from 0 to 1 yields
        // with a non-negative base.
        const double v = notes[n].has_note_strength
                             ? static_cast<double>(m_base_temperature) * 2.0 * notes[n].note_strength
                             : -1.0;
        for (std::int32_t k = 0; k < note_frames[n]; ++k)
            strength_override.push_back(v);
        note_keys.push_back(note_seed_key(notes[n]));
    }
    // Each key gets a count of 1, so this schedule advances by note, while the one below is given
    // the frame counts.
    const contextual_seed note_key_seed(note_keys, std::vector<std::int32_t>(notes.size(), 1), options.seed);
    const seed_aggregrator seed = pitch_seed(phonemes, phoneme_frames, options.seed, note_seeds, note_frames);

    hnni::sequence out;
    m_model->generate(out, features, phonemes, note_frames, phoneme_frames, note_key_seed, seed, strength_override,
                      language, options);
    std::vector<float> curve;
    curve.reserve(out.frames.size());
    for (const auto& v : out.frames)
        curve.push_back(v->get(0));
    return curve;
}

namespace f0gen5_loader {

namespace {

// The payload is ignored, so its size is not checked; the tag alone decides whether the network is
// built with attributes.
template <bool WithAttributes>
std::unique_ptr<hnni::component> make_gen5(hnni::backend* owner, const unsigned char*, int)
{
    return std::make_unique<f0_gen5>(owner, WithAttributes);
}

// Rows that share a factory differ only in a template argument, so a new version of the format
// needs both a row here and a branch in its create.
const qlslab::tag_factory gen5_tags[] = {
    {"_ff0pv0", qlslab::make_versioned<phoneticf0_format::create, 0>},
    {"_ff0pv1", qlslab::make_versioned<phoneticf0_format::create, 1>},
    {"_ftsav0", f0_decoder_twostep_ar::create},
    {"_f0g5v0", make_gen5<false>},
    {"_f0g5a0", make_gen5<true>},
    {"_g5fgv0", f0_generator_gen5::create},
};

} // namespace

void attach_handlers(hnni::loader& target)
{
    qlslab::register_tag_factories(target, gen5_tags);
}

} // namespace f0gen5_loader

} // namespace qlx
