/*
 * Predicts a pitch curve from notes and phonemes with recurrent encoders and a sampling decoder.
 * generate() encodes both lists, spreads them over frames by their durations, runs the frame
 * network, reads a mean curve from its conditions, lets the decoder add detail, then smooths and
 * converts to pitch units. Some layers carry temperatures and random state that are set just
 * before use, so calls on one instance must not overlap. configure_children() has to succeed
 * first, as it selects the decoder and sets the child pointers.
 */
#include "engine/generators/pitch/f0_gen5.h"

#include "engine/generators/support/frame_values.h"
#include "engine/generators/support/embedding_row.h"
#include "engine/generators/pitch/f0_decoders.h"
#include "engine/generators/pitch/phoneticf0_format.h"
#include "engine/generators/seeds/iterative_seed.h"
#include "engine/inference/data_components.h"
#include "engine/inference/layer_gru.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/distributions/continuous_layers.h"
#include "engine/models/blocks/features/phoneset.h"
#include "engine/models/blocks/features/scalar_encoders.h"
#include "engine/models/blocks/recurrent/autoregressive_network.h"
#include "engine/models/blocks/registry/component_support.h"

#include <algorithm>

namespace qlx {

// Positions of the parts of one frame input.
struct f0_gen5::frame_layout {
    // generate() fills these fields by position, so their order must match its initializer list.
    int notes;      // note encoding
    int attributes; // per-note attributes
    int phonemes;   // phoneme encoding, then 8 position values
    int constants;
    int language;

    // Each offset builds on the one before. With notes 4, attributes 2, phonemes 6, constants 3
    // and language 5, the parts start at 0, 4, 6, 12 (position), 20 and 23, and a frame holds 28
    // values.
    int attribute_at() const { return notes; }
    int phoneme_at() const { return notes + attributes; }
    int position_at() const { return phoneme_at() + phonemes; }
    int constant_at() const { return position_at() + 8; }
    int language_at() const { return constant_at() + constants; }
    int size() const { return language_at() + language; }
};

f0_gen5::f0_gen5(hnni::backend* owner, bool with_attributes) : hnni::component(owner), m_with_attributes(with_attributes)
{
}

// Defined here because the header only forward-declares f0_decoder_ar_proxy, and destroying the
// unique_ptr to it needs the complete type.
f0_gen5::~f0_gen5() = default;

std::unique_ptr<hnni::component> f0_gen5::clone(const hnni::parameter_pool* pool) const
{
    // The attribute flag goes along because it decides how many children the clone must have.
    return qlslab::clone_children(*this, std::make_unique<f0_gen5>(clone_backend(pool), m_with_attributes), pool);
}

bool f0_gen5::configure_children()
{
    if (m_children.size() != (m_with_attributes ? 13u : 11u))
        return false;
    m_format = qlslab::child_as<phoneticf0_format>(*this, 0);
    m_phoneme_embedding = qlslab::child_as<hnni::layer_embedding>(*this, 1);
    m_language_embedding = qlslab::child_as<hnni::layer_embedding>(*this, 2);
    m_note_encoder = qlslab::child_as<hnni::layer_bigru>(*this, 3);
    m_phoneme_encoder = qlslab::child_as<hnni::layer_bigru>(*this, 4);
    m_frame_in = qlslab::child_as<hnni::module>(*this, 5);
    m_frame_rnn = qlslab::child_as<hnni::layer_bigru>(*this, 6);
    m_frame_out = qlslab::child_as<hnni::module>(*this, 7);
    m_mean_layer = qlslab::child_as<qlslab::stochastic_continuous>(*this, 8);
    if (!m_format || !m_phoneme_embedding || !m_language_embedding || !m_note_encoder || !m_phoneme_encoder
        || !m_frame_in || !m_frame_rnn || !m_frame_out || !m_mean_layer)
        return false;
    // Child 9 may be a bare autoregressive network, which gets wrapped in a proxy owned by this
    // object, or a two-step decoder, which is used directly and stays owned by the child list.
    // m_decoder hides the difference from generate().
    if (auto* network = qlslab::child_as<qlslab::autoregressive_network_base>(*this, 9)) {
        // The proxy requires a network with a pitch output layer, so one without it is rejected at
        // load time and not at the first decode.
        if (!pitch_output_layer(*network))
            return false;
        m_owned_decoder = std::make_unique<f0_decoder_ar_proxy>(network);
        m_decoder = m_owned_decoder.get();
    } else if (auto* twostep = qlslab::child_as<f0_decoder_twostep_ar>(*this, 9)) {
        m_decoder = twostep;
    } else {
        return false;
    }
    m_constant_features = hnni::child_vector(m_children[10].get());
    if (!m_constant_features)
        return false;
    // Without the attribute network nothing would fill the attribute slots that a non-zero size
    // reserves in each frame.
    if (!m_with_attributes)
        return m_format->m_attribute_size == 0;
    m_attribute_net = qlslab::child_as<hnni::module>(*this, 11);
    m_attribute_layer = qlslab::child_as<qlslab::stochastic_continuous>(*this, 12);
    // A negative attribute size would shift the frame offsets backwards, so it is refused; zero is
    // accepted.
    return m_attribute_net && m_attribute_layer && m_format->m_attribute_size >= 0;
}

void f0_gen5::encode_phonemes(hnni::sequence& out, const std::vector<std::string>& phonemes,
                              const std::string& language)
{
    hnni::sequence ids;
    for (const std::string& name : phonemes) {
        // The lookup works on a copy, which leaves the caller's list unchanged.
        std::string mapped = name;
        ids.frames.push_back(m_backend->new_vector(1, false, false));
        ids.frames.back()->set(0, static_cast<float>(m_format->phoneme_index(mapped, language)));
    }
    // The bidirectional encoder also reads from the end towards the start, so the ids go in as one
    // finished sequence and not piece by piece.
    ids.final = true;
    hnni::sequence embedded;
    m_phoneme_embedding->forward(&embedded, ids);
    m_phoneme_encoder->forward(&out, embedded);
}

// Draws one attribute vector per note from the note's encoding joined with the constant features.
// It changes the temperatures and random state of m_attribute_layer, which stay set after the
// call.
void f0_gen5::sample_note_attributes(hnni::sequence& out, const hnni::sequence& note_encodings,
                                     const iterative_seed& note_key_seed, float attribute_temperature)
{
    const int constants = m_constant_features->size();
    hnni::sequence inputs;
    for (const auto& encoding : note_encodings.frames) {
        inputs.frames.push_back(m_backend->new_vector(encoding->size() + constants, false, false));
        qlslab::copy_elements(*encoding, *inputs.frames.back(), 0, encoding->size());
        qlslab::copy_elements(*m_constant_features, *inputs.frames.back(), encoding->size(), constants);
    }
    inputs.final = true;
    hnni::sequence hidden;
    m_attribute_net->forward(&hidden, inputs);
    const int size = m_format->m_attribute_size;
    // The layer takes one temperature per output value, so the single setting is repeated for each
    // attribute.
    m_attribute_layer->m_temperatures.assign(static_cast<std::size_t>(size), attribute_temperature);
    hnni::resize_vector_list(out.frames, m_backend, static_cast<int>(hidden.frames.size()), size);
    auto s = note_key_seed.clone();
    for (std::size_t i = 0; i < hidden.frames.size(); ++i) {
        std::int32_t u = 0;
        // Reseeding before each note ties its draw to its own number from the seed, not to how
        // much randomness earlier notes used up. If next() fails, the layer goes on from its
        // current state.
        if (s->next(u))
            m_attribute_layer->seed(static_cast<unsigned int>(u));
        m_attribute_layer->sample(out.frames[i].get(), hidden.frames[i].get());
    }
    out.final = true;
}

// Walks the same frames twice, once by note durations and once by phoneme durations, since the two
// do not share boundaries. With note frames 3 + 2 and phoneme frames 2 + 4 there are 6 frames, and
// the last one gets a phoneme part but no note or attribute part.
void f0_gen5::assemble_frames(hnni::sequence& frames, const frame_layout& layout, const hnni::sequence& notes,
                              const hnni::sequence& attributes, const hnni::sequence& phonemes,
                              const std::vector<std::int32_t>& note_frames,
                              const std::vector<std::int32_t>& phoneme_frames, const std::string& language) const
{
    const std::size_t total = frames.frames.size();
    std::size_t f = 0;
    // A note without a duration, or a duration without a note, is left out; the f < total test
    // below keeps the writes inside the frames even when durations add up to more.
    const std::size_t note_count = std::min(notes.frames.size(), note_frames.size());
    for (std::size_t n = 0; n < note_count; ++n)
        for (std::int32_t c = 0; c < note_frames[n] && f < total; ++c, ++f) {
            qlslab::copy_elements(*notes.frames[n], *frames.frames[f], 0, layout.notes);
            // attributes is empty in the variant without them, and the reserved width is then 0.
            if (n < attributes.frames.size())
                qlslab::copy_elements(*attributes.frames[n], *frames.frames[f], layout.attribute_at(), layout.attributes);
        }
    std::vector<float> position(8, 0.0f);
    f = 0;
    const std::size_t phoneme_count = std::min(phonemes.frames.size(), phoneme_frames.size());
    for (std::size_t p = 0; p < phoneme_count; ++p) {
        const std::int32_t c = phoneme_frames[p];
        for (std::int32_t k = 0; k < c && f < total; ++k, ++f) {
            // Position within the phoneme runs from 0 to 1: 5 frames give 0, 0.25, 0.5, 0.75, 1. A
            // single frame gets the middle, 0.5, which also avoids dividing zero by zero.
            const float x = c == 1 ? 0.5f : static_cast<float>(k) / static_cast<float>(c - 1);
            qlslab::cyclical_encoding(position, x);
            hnni::vector& frame = *frames.frames[f];
            qlslab::copy_elements(*phonemes.frames[p], frame, layout.phoneme_at(), layout.phonemes);
            for (int i = 0; i < 8; ++i)
                frame.set(layout.position_at() + i, position[static_cast<std::size_t>(i)]);
        }
    }
    // Language and constants are the same for the whole utterance, so the row is looked up once
    // and copied into each frame, including those that no note or phoneme reached.
    auto row = m_backend->new_vector(layout.language, true, false);
    lookup_row(*m_language_embedding, *row, m_format->language_index(language));
    for (auto& frame : frames.frames) {
        qlslab::copy_elements(*m_constant_features, *frame, layout.constant_at(), layout.constants);
        qlslab::copy_elements(*row, *frame, layout.language_at(), layout.language);
    }
}

// Expands phoneme classes into one range and one temperature per frame, both lists starting empty
// and ending with exactly the given number of frames.
void f0_gen5::decoder_schedules(std::vector<float>& ranges, std::vector<float>& temperatures,
                                const std::vector<std::string>& phonemes,
                                const std::vector<std::int32_t>& phoneme_frames,
                                const std::vector<double>& strength_override, const std::string& language,
                                const f0_pitch_options& options, std::size_t frames) const
{
    const qlslab::phoneset* set = m_format->select_phoneset(language);
    const std::size_t count = std::min(phonemes.size(), phoneme_frames.size());
    for (std::size_t p = 0; p < count; ++p) {
        const std::string c = set->phoneme_class(phonemes[p], "silence");
        const bool quiet = c == "silence" || c == "breath";
        for (std::int32_t k = 0; k < phoneme_frames[p]; ++k) {
            // Silence and breath get almost no room for drawn detail: with the default options
            // their range is 0.01 instead of 0.5 and their temperature 0.2 instead of 1.
            ranges.push_back(quiet ? 0.01f : options.range);
            temperatures.push_back(quiet ? 0.2f * options.temperature : options.temperature);
        }
    }
    // Note frames past the phonemes' end (the totals are rounded differently) continue the last
    // phoneme's schedule, so the decoder has a range and a temperature for every frame.
    ranges.resize(frames, ranges.empty() ? options.range : ranges.back());
    temperatures.resize(frames, temperatures.empty() ? options.temperature : temperatures.back());
    // Overrides are indexed by frame and applied last, so they also replace the lowered
    // temperature of quiet frames. A negative entry keeps the scheduled value while 0 is a real
    // override: -1, 0, 0.7 over a schedule of 1, 1, 1 gives 1, 0, 0.7. Ranges are not affected.
    const std::size_t overridden = std::min(strength_override.size(), temperatures.size());
    for (std::size_t j = 0; j < overridden; ++j)
        if (strength_override[j] >= 0.0)
            temperatures[j] = static_cast<float>(strength_override[j]);
}

void smooth_savitzky_golay(hnni::sequence& out, const std::vector<float>& curve, hnni::backend* maker)
{
    // The weights are symmetric and add up to 1, so a constant stretch passes unchanged wherever
    // all 15 taps fit.
    static constexpr float weights[15] = {-0.07058824f, -0.01176471f, 0.03800905f, 0.07873303f, 0.11040724f,
                                          0.13303167f,  0.14660633f,  0.15113121f, 0.14660633f, 0.13303167f,
                                          0.11040724f,  0.07873303f,  0.03800905f, -0.01176471f, -0.07058824f};
    const int t = static_cast<int>(curve.size());
    hnni::resize_vector_list(out.frames, maker, t, 1);
    for (int j = 0; j < t; ++j) {
        float sum = 0.0f;
        // Near the ends the missing taps lower the total weight: for a constant curve of 1 with at
        // least 8 frames, frame 0 uses only k = 0 to 7 and comes out near 0.576.
        for (int k = -7; k <= 7; ++k)
            if (j + k >= 0 && j + k < t)
                sum += weights[k + 7] * curve[static_cast<std::size_t>(j + k)];
        out.frames[static_cast<std::size_t>(j)]->set(0, sum);
    }
}

void f0_gen5::generate(hnni::sequence& out, const hnni::sequence& note_features,
                       const std::vector<std::string>& phonemes, const std::vector<std::int32_t>& note_frames,
                       const std::vector<std::int32_t>& phoneme_frames, const iterative_seed& note_key_seed,
                       const iterative_seed& seed, const std::vector<double>& strength_override,
                       const std::string& language, f0_pitch_options options)
{
    // Taking the larger total leaves room for both the note walk and the phoneme walk in
    // assemble_frames().
    const std::size_t frames = utterance_frames(note_frames, phoneme_frames);

    hnni::sequence notes;
    m_note_encoder->forward(&notes, note_features);
    hnni::sequence phoneme_codes;
    encode_phonemes(phoneme_codes, phonemes, language);
    hnni::sequence attributes;
    // Attributes draw from note_key_seed and the decoder below from seed, so either one can change
    // without altering the other's random numbers.
    if (m_with_attributes)
        sample_note_attributes(attributes, notes, note_key_seed, options.attribute_temperature);

    // The widths come from the loaded layers, so the layout follows the model; it must add up to
    // the input size that m_frame_in expects.
    const frame_layout layout{m_note_encoder->output_size(), m_format->m_attribute_size,
                              m_phoneme_encoder->output_size(), m_constant_features->size(),
                              m_language_embedding->dim()};
    hnni::sequence inputs;
    for (std::size_t f = 0; f < frames; ++f)
        inputs.frames.push_back(m_backend->new_vector(layout.size(), true, false));
    inputs.final = true;
    assemble_frames(inputs, layout, notes, attributes, phoneme_codes, note_frames, phoneme_frames, language);

    hnni::sequence first, recurrent, conditions;
    m_frame_in->forward(&first, inputs);
    m_frame_rnn->forward(&recurrent, first);
    m_frame_out->forward(&conditions, recurrent);

    // Starts at zero so that frames for which the network returns no condition still have a
    // defined mean.
    std::vector<float> curve(frames, 0.0f);
    // At temperature 0 the layer gives its mean, which is why it is not seeded here as the
    // attribute layer is.
    m_mean_layer->m_temperatures.assign(1, 0.0f);
    auto y = m_backend->new_vector(1, true, false);
    const std::size_t drawn = std::min(conditions.frames.size(), frames);
    for (std::size_t j = 0; j < drawn; ++j) {
        m_mean_layer->sample(y.get(), conditions.frames[j].get());
        curve[j] = y->get(0);
    }

    std::vector<float> ranges, temperatures;
    // Must come before decode(), which reads a range and a temperature for each frame.
    decoder_schedules(ranges, temperatures, phonemes, phoneme_frames, strength_override, language, options, frames);
    // The decoder adds its detail to curve in place, so the smoothing that follows covers the mean
    // and the drawn values together.
    m_decoder->decode(curve, conditions, ranges, temperatures, seed);

    smooth_savitzky_golay(out, curve, m_backend);
    // Conversion comes last and in place, because the mean, the decoder and the smoothing all work
    // on normalized pitch.
    m_format->denormalize_pitch(out, out);
    reset();
}

} // namespace qlx
