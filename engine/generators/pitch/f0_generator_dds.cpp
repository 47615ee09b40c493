/*
 * Builds the generators of the distilled pitch models from tagged payloads and runs them.
 * configure_children finds the sampler that generate depends on, and apply_settings can replace
 * the loaded factors and pitch limits before a run. In generate, phoneme durations become frame
 * counts and a copy of the notes is shifted into the pitch limits. The note frame counts from the
 * sampler's format then set the length of the strength, step and control lists, which are padded
 * to the utterance length. After sampling, the rap targets go back into the caller's notes and the
 * shift is taken off the curve.
 */
#include "engine/generators/pitch/f0_generator_dds.h"

#include "engine/generators/support/frame_values.h"
#include "engine/generators/pitch/f0_distilled_sampler.h"
#include "engine/generators/pitch/phoneticf0_format.h"
#include "engine/generators/pitch/phoneticf0_format_v3.h"
#include "engine/generators/registry/tag_registration.h"
#include "engine/generators/seeds/pitch_seed.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/synth/types/frame_period.h"

#include <algorithm>
#include <cmath>

namespace qlx {

namespace {

// Size is the exact payload length the tag demands; any other length gives null. An 8-byte payload
// holds two floats and leaves the rap factor at its default of 0.7, while a 16-byte one supplies
// that factor as its third float.
template <int Size>
std::unique_ptr<hnni::component> make_generator(hnni::backend* owner, const unsigned char* data, int size)
{
    auto generator = std::make_unique<f0_generator_dds>(owner);
    qlslab::payload_reader in(data, size);
    if (size != Size || !in.f32(generator->m_neutral_strength) || !in.f32(generator->m_u_factor))
        return nullptr;
    if (Size == 16 && !in.f32(generator->m_rap_strength_factor))
        return nullptr;
    return generator;
}

const qlslab::tag_factory dds_tags[] = {
    {"_ddfgv0", make_generator<8>},
    {"_ddfgv2", make_generator<8>},
    {"_ddfg3b", make_generator<16>},
};

// The note language: the phoneme under a third of the note, walking a cursor that never moves
// back; empty when there are no phonemes.
class note_language_cursor {
public:
    note_language_cursor(const std::vector<std::string>& languages, const std::vector<std::int32_t>& phoneme_frames)
        : m_languages(languages), m_frames(phoneme_frames)
    {
    }

    // Points must come in non-decreasing order, because the cursor cannot return to an earlier
    // phoneme. With phoneme frames 10, 20 and 5, point 10 still belongs to the first phoneme and
    // point 11 to the second; points past the end stay on the last.
    std::string at(long long point)
    {
        // The two lists may differ in length; the shorter one bounds the walk, so both can be
        // indexed by m_phoneme.
        const std::size_t count = std::min(m_languages.size(), m_frames.size());
        if (count == 0)
            return {};
        while (m_phoneme + 1 < count && m_start + m_frames[m_phoneme] < point) {
            m_start += m_frames[m_phoneme];
            ++m_phoneme;
        }
        return m_languages[m_phoneme];
    }

private:
    // Held by reference, so both vectors must outlive the cursor and keep their contents during
    // the walk.
    const std::vector<std::string>& m_languages;
    const std::vector<std::int32_t>& m_frames;
    std::size_t m_phoneme = 0;
    long long m_start = 0;
};

// Pads a per-note-frame list to the frames the encoder makes, repeating its last entry.
void pad_to(std::vector<float>& values, std::size_t frames, float when_empty)
{
    // Only ever lengthens: a list that already has more entries than frames keeps them all.
    if (values.size() < frames)
        values.resize(frames, values.empty() ? when_empty : values.back());
}

} // namespace

void f0_generator_dds::attach_handler(hnni::loader& target)
{
    qlslab::register_tag_factories(target, dds_tags);
    f0_distilled_sampler_v1::attach_handler(target);
    f0_distilled_sampler_v2::attach_handler(target);
    f0_distilled_sampler_v3::attach_handler(target);
    phoneticf0_format_v3::attach_handler(target);
}

// Carries over the current values, including those set by apply_settings. m_sampler is left out
// because it points at this generator's own child; configure_children sets it from the children of
// the object it runs on.
std::unique_ptr<hnni::component> f0_generator_dds::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<f0_generator_dds>(clone_backend(pool));
    copy->m_neutral_strength = m_neutral_strength;
    copy->m_u_factor = m_u_factor;
    copy->m_rap_strength_factor = m_rap_strength_factor;
    copy->m_control_offset = m_control_offset;
    copy->m_control_scale = m_control_scale;
    copy->m_lowest_pitch = m_lowest_pitch;
    copy->m_highest_pitch = m_highest_pitch;
    copy->m_fixed_t = m_fixed_t;
    return qlslab::clone_children(*this, std::move(copy), pool);
}

bool f0_generator_dds::configure_children()
{
    // The pointer is borrowed from m_children, which keeps ownership. A wrong child count or a
    // child of another type both leave it null and make the configuration fail.
    m_sampler = m_children.size() == 1 ? dynamic_cast<f0_distilled_sampler*>(m_children[0].get()) : nullptr;
    return m_sampler != nullptr;
}

void f0_generator_dds::apply_settings(const f0_dds_settings& settings)
{
    // Zero counts as a given value. A NaN fails the comparison just as a negative does, so the
    // field stays as it was.
    auto take = [](float& field, float value) {
        if (value >= 0.0f)
            field = value;
    };
    take(m_neutral_strength, settings.neutral_strength);
    take(m_u_factor, settings.u_factor);
    take(m_rap_strength_factor, settings.rap_strength_factor);
    // A negative offset is meaningful in dds_control_values, so the sign cannot serve here as a
    // mark for "keep the old value".
    m_control_offset = settings.control_offset;
    take(m_control_scale, settings.control_scale);
    if (settings.lowest_pitch >= 0)
        m_lowest_pitch = settings.lowest_pitch;
    if (settings.highest_pitch >= 0)
        m_highest_pitch = settings.highest_pitch;
    take(m_fixed_t, settings.fixed_t);
}

bool f0_generator_dds::has_v2_or_v3_sampler() const
{
    return dynamic_cast<f0_distilled_sampler_v2*>(m_sampler) || has_v3_sampler();
}

bool f0_generator_dds::has_v3_sampler() const
{
    return dynamic_cast<f0_distilled_sampler_v3*>(m_sampler) != nullptr;
}

// Rounding the boundaries instead of the single durations keeps the error from adding up. With a
// period of 0.005, two phonemes of 0.012 s end at 2.4 and 4.8 frames, which round to 2 and 5, so
// the counts are 2 and 3; rounding each duration alone would give 2 and 2.
std::vector<std::int32_t> dds_phoneme_frames(const std::vector<float>& durations, float frame_period)
{
    std::vector<std::int32_t> frames;
    frames.reserve(durations.size());
    float t = 0.0f;
    for (float d : durations) {
        // Both bounds are kept as doubles so that their difference cannot overflow a 32-bit
        // integer before saturate_to limits it.
        const double end = saturate_round_to<std::int32_t>(static_cast<double>((t + d) / frame_period));
        const double start = saturate_round_to<std::int32_t>(static_cast<double>(t / frame_period));
        frames.push_back(saturate_to<std::int32_t>(end - start));
        t = t + d;
    }
    return frames;
}

std::vector<float> dds_control_values(const std::vector<float>& controls, std::size_t frames, float offset,
                                      float scale)
{
    // Prefilling with the offset covers the frames beyond the end of the control curve.
    std::vector<float> values(frames, offset);
    for (std::size_t i = 0; i < std::min(frames, controls.size()); ++i) {
        // The neutral control is 1; 0 and below (and NaN) mean the lowest deviation.
        const double deviation = controls[i] > 0.0f ? static_cast<double>(controls[i]) - 1.0 : -1.0;
        // With offset 0.1 and scale 2, a control of 1.5 gives 1.1, 0.25 gives -1.4, and 5 is
        // limited to a deviation of 1 and gives 2.1.
        values[i] = static_cast<float>(offset + scale * std::clamp(deviation, -1.0, 1.0));
    }
    return values;
}

// With limits 36 and 79, notes spanning 30 to 60 shift by 6 and notes spanning 60 to 84 by -5.
// Notes spanning 30 to 84 break both limits and shift by 6, which leaves the top at 90. The pitch
// of rests counts too, since the kind is not looked at.
std::int32_t dds_transposition(const std::vector<api::f0_note>& notes, std::int32_t lowest, std::int32_t highest)
{
    // These starting values lie outside the default limits' reach, so an empty note list gives a
    // shift of 0 with them. The 64-bit type keeps the subtractions below from overflowing.
    std::int64_t lo = 128;
    std::int64_t hi = 0;
    for (const api::f0_note& note : notes) {
        lo = std::min<std::int64_t>(lo, note.pitch);
        hi = std::max<std::int64_t>(hi, note.pitch);
    }
    // No shift reaches beyond the note range, whatever limits the settings give.
    std::int64_t shift = 0;
    if (lo < lowest)
        shift = lowest - lo;
    else if (hi > highest)
        shift = highest - hi;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(shift, -127, 127));
}

void f0_generator_dds::generate(std::vector<float>& out, std::vector<api::f0_note>& notes,
                                const std::vector<std::string>& phoneme_names,
                                const std::vector<float>& phoneme_durations, const std::vector<std::string>& languages,
                                const std::vector<float>& controls, float strength, float u_factor,
                                std::uint64_t seed_word)
{
    // Needs a successful configure_children, as the sampler is used without a further test. Its
    // format supplies the frame period for the phoneme counts, so notes and phonemes share one
    // frame grid.
    const phoneticf0_format& format = *m_sampler->format();
    const std::vector<std::int32_t> phoneme_frames = dds_phoneme_frames(phoneme_durations, format.m_frame_period);
    const std::int32_t shift = dds_transposition(notes, m_lowest_pitch, m_highest_pitch);
    // The model sees the transposed notes; the caller's keep their pitches.
    std::vector<api::f0_note> shifted = notes;
    std::vector<std::int32_t> note_seeds;
    for (api::f0_note& note : shifted) {
        note_seeds.push_back(note.has_note_seed ? note.note_seed : 0);
        note.pitch += shift;
    }
    std::vector<std::int32_t> note_frames;
    // The counts must exist before the loops below, which index note_frames by note. The shift
    // does not affect them, as they depend on durations alone.
    format.frames_per_note(note_frames, shifted);

    std::vector<std::string> note_languages;
    std::vector<float> drift_targets, offset_targets;
    note_language_cursor cursor(languages, phoneme_frames);
    long long earlier = 0;
    for (std::size_t k = 0; k < shifted.size(); ++k) {
        // The division is a whole-number one: a note that starts at frame 30 and lasts 12 frames
        // asks for the language at frame 34.
        note_languages.push_back(cursor.at(earlier + note_frames[k] / 3));
        earlier += note_frames[k];
        drift_targets.push_back(static_cast<float>(shifted[k].rap_intonation));
        offset_targets.push_back(static_cast<float>(shifted[k].rap_tone));
    }
    hnni::sequence features;
    format.encode_notes(features, shifted, note_languages);
    features.final = true;

    std::vector<float> strengths, steps;
    for (std::size_t k = 0; k < shifted.size(); ++k) {
        const api::f0_note& note = shifted[k];
        // A note strength of 0.5 is neutral, as the doubled value is then 1. For example, strength
        // 0.8 on a rap note with factor 0.7 and note strength 0.25 gives 0.8 × 0.7 × 0.5 = 0.28.
        const double s = static_cast<double>(strength) * (note.is_rap ? m_rap_strength_factor : 1.0)
                         * (note.has_note_strength ? 2.0 * note.note_strength : 1.0);
        for (std::int32_t c = 0; c < note_frames[k]; ++c) {
            strengths.push_back(static_cast<float>(s));
            steps.push_back(m_fixed_t);
        }
    }
    // Must run before strengths is padded, because its size here is still the sum of the note
    // frames. Up to that length, a curve that is too short is filled with the offset; beyond it,
    // pad_to repeats the last value.
    std::vector<float> control_values = dds_control_values(controls, strengths.size(), m_control_offset, m_control_scale);
    const std::size_t frames = utterance_frames(note_frames, phoneme_frames);
    pad_to(strengths, frames, strength);
    pad_to(steps, frames, m_fixed_t);
    pad_to(control_values, frames, m_control_offset);

    // Only the low 32 bits seed the schedule, so a low word of 0xFFFFFFFF becomes -1. The sampler
    // still receives the whole seed_word in the request.
    const seed_aggregrator seed = pitch_seed(phoneme_names, phoneme_frames,
                                             static_cast<std::int32_t>(seed_word & 0xFFFFFFFFu), note_seeds, note_frames);

    hnni::sequence y;
    // The values are matched to the fields by position, and strengths, steps and control_values
    // share one type, so a swapped pair would still compile.
    const f0_sampler_request request{features, phoneme_names, note_frames, phoneme_frames, seed,     strengths,
                                     steps,    control_values, languages,  u_factor,      seed_word};
    // The two target lists go in with the notes' own values and are read back afterwards, so they
    // must keep one entry per note.
    m_sampler->sample(&y, drift_targets, offset_targets, request);
    for (std::size_t k = 0; k < notes.size(); ++k) {
        notes[k].rap_intonation = static_cast<double>(drift_targets[k]);
        notes[k].rap_tone = static_cast<double>(offset_targets[k]);
    }
    out.clear();
    // Undoes the transposition: with a shift of 6, a model value of 66 comes out as 60.
    for (const auto& v : y.frames)
        out.push_back(v->get(0) - static_cast<float>(shift));
}

} // namespace qlx
