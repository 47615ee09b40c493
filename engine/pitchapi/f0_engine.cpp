/*
 * Takes a pitch request through lyric conversion, onset moves, timing and phoneme fitting, then
 * hands flat phoneme lists to whichever generator the constructor received. render_pitch drives
 * the steps: the language is chosen first, timed_segments converts and times the notes, and a loop
 * over the segments builds the lists. The environment and dictionary stay in place while the
 * language is unchanged, whereas the duration source and the carry start afresh for each request.
 */
#include "engine/pitchapi/f0_engine.h"

#include "engine/generators/pitch/f0_distilled_sampler.h"
#include "engine/generators/pitch/f0_gen5.h"
#include "engine/generators/pitch/f0_generator_dds.h"
#include "engine/generators/pitch/f0_generator_gen5.h"
#include "engine/generators/pitch/phoneticf0_format.h"
#include "engine/language/environment.h"

namespace qlx {

f0_engine::f0_engine(std::unique_ptr<f0_duration_source> durations, std::unique_ptr<f0_generator_gen5> generator)
    : m_durations(std::move(durations)), m_gen5(std::move(generator))
{
}

f0_engine::f0_engine(std::unique_ptr<f0_duration_source> durations, std::unique_ptr<f0_generator_dds> generator)
    : m_durations(std::move(durations)), m_dds(std::move(generator))
{
}

f0_engine::~f0_engine()
{
    // The same order that member destruction would follow, the reverse of declaration: dictionary,
    // generators, then the duration source.
    m_dictionary.reset();
    m_dds.reset();
    m_gen5.reset();
    m_durations.reset();
}

bool f0_engine::uses_v3_sampler() const
{
    return m_dds && m_dds->has_v3_sampler();
}

float f0_engine::frame_period() const
{
    if (m_gen5)
        return m_gen5->m_model->m_format->m_frame_period;
    if (m_dds)
        return m_dds->m_sampler->format()->m_frame_period;
    return 0.005f;
}

std::pair<float, float> map_variation(double variation, float generator_default)
{
    const double d = generator_default;
    const double v = variation;
    // Both halves meet at d when v is 0.5. With d = 0.4, v = 0.25 gives (0.2, 0), while v = 0.75
    // gives 0.4 + 0.5 * 0.6 = 0.7 and a second value of 0.5.
    if (v > 0.5)
        return {static_cast<float>(d + (2.0 * v - 1.0) * (1.0 - d)), static_cast<float>(2.0 * v - 1.0)};
    return {static_cast<float>(2.0 * v * d), 0.0f};
}

void f0_engine::use_language(const std::string& language, const std::string& phoneset)
{
    if (m_environment && m_environment->language() == language && m_environment->phoneset() == phoneset)
        return;
    // A failed creation leaves no environment, so the next request tries again.
    m_environment.reset();
    m_environment = clf::environment::create(language, phoneset);
    // Rebuilt along with the environment, so that get_phoneme_dict answers for the language just
    // chosen.
    m_dictionary = std::make_unique<phoneme_dict>(m_environment);
}

std::vector<note_segment> f0_engine::timed_segments(const std::vector<api::f0_note>& notes, const std::string& key)
{
    note_window window;
    window.step_count = static_cast<std::int32_t>(notes.size());
    window.queue_empty = true;
    for (const api::f0_note& n : notes)
        window.notes.push_back(n.engine_note());
    conversion_result converted = convert_lyrics(window);
    move_onsets(converted);
    std::vector<note_segment>& segments = converted.segments;

    m_durations->reset();
    m_durations->set_language(key);
    // Only the final segment carries the last flag, which makes the source finish everything still
    // queued before the pops below begin.
    for (std::size_t i = 0; i < segments.size(); ++i)
        m_durations->push_segment(segments[i], i + 1 == segments.size());
    // Segments come back in the order they went in, so each lands on its own original. A pop with
    // nothing ready leaves the converted segment untimed, which render_pitch handles.
    for (note_segment& segment : segments)
        m_durations->pop_segment(segment);
    return segments;
}

std::vector<float> f0_engine::render_pitch(const std::vector<api::f0_note>& notes, const std::vector<float>& reference,
                                           const std::string& language, const std::string& phoneset, double variation,
                                           f0_sampling sampling)
{
    if (!m_durations || (!m_gen5 && !m_dds))
        return {};
    use_language(language, phoneset);
    const std::string key = language + "-" + phoneset;
    std::vector<note_segment> segments = timed_segments(notes, key);

    // Each request starts without a carry: otherwise the same request would give another curve
    // after a phrase that ended in a stop and a semivowel.
    m_carry = 0.0;
    std::vector<std::string> phonemes;
    std::vector<float> durations;
    std::vector<std::string> keys;
    for (note_segment& segment : segments) {
        // A segment the duration source left untimed shares its note evenly.
        if (segment.timings.size() < segment.phonemes.size())
            segment.timings.resize(segment.phonemes.size(), 0.0);
        // The carry can pass from one segment to the next, so segments are handled in score order,
        // and the lists are filled only after both steps have worked on the segment.
        apply_cluster_carry(segment);
        prepare_segment(segment);
        const auto& items = segment.source.items;
        for (std::size_t k = 0; k < segment.phonemes.size(); ++k) {
            phonemes.push_back(segment.phonemes[k]);
            durations.push_back(static_cast<float>(segment.timings[k]));
            // A phoneme whose item names a language gets its own key, the others the request's.
            // Only the distilled generator takes this list; the gen5 one gets the single request
            // key.
            const bool own = k < items.size() && !items[k].language.empty();
            keys.push_back(own ? items[k].language + "-" + items[k].phoneset : key);
        }
    }

    if (m_gen5) {
        const auto [a, b] = map_variation(variation, m_gen5->m_base_temperature);
        f0_pitch_options options;
        options.temperature = a;
        options.attribute_temperature = b;
        options.range = 0.5f;
        options.seed = sampling.seed;
        return m_gen5->generate(notes, phonemes, durations, key, options);
    }
    const auto [a, b] = map_variation(variation, m_dds->m_neutral_strength);
    (void)b;
    // The generator takes a mutable note list and may write rap targets into it, so it works on a
    // copy and the caller's notes stay as they were.
    std::vector<api::f0_note> copy = notes;
    // The seed fills the low 32 bits and the flag is bit 32. Going through uint32 stops a negative
    // seed from sign-extending over the flag: seed -1 with the flag off gives 0xFFFFFFFF, and with
    // it on 0x1FFFFFFFF.
    const std::uint64_t seed_word = static_cast<std::uint32_t>(sampling.seed)
                                    | (static_cast<std::uint64_t>(sampling.improvise_attack_release ? 1 : 0) << 32);
    std::vector<float> curve;
    m_dds->generate(curve, copy, phonemes, durations, keys, reference, a, m_dds->m_u_factor, seed_word);
    return curve;
}

} // namespace qlx
