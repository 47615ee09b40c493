/*
 * Turns the segment at the head of the queue into encoding frames, phoneme by phoneme, once enough
 * control points wait to cover it. generate counts the frames the segment needs without changing
 * any state; generate_phoneme then takes that many control points, builds the conditioning, runs
 * the generator and queues what comes back. Both derive a phoneme's end from the running time and
 * frame count through end_frame, so they must keep agreeing on it. Control points move to the
 * output queue in the order they were used, to be paired with the finished frames.
 */
#include "engine/aivoice/folded_timbre_module.h"

#include "engine/generators/timbre/codeswitching_lcod_generator.h"
#include "engine/generators/vqx/folded_lcod_generator_vqx.h"
#include "engine/models/families/base/folded_lcod_generator.h"
#include "engine/models/families/timbre/folded_timbre_format.h"

#include <algorithm>
#include <cmath>

namespace qlx {
namespace {

constexpr std::uint32_t alternative_seed_offset = 177573;

// The end frame of a phoneme that ends at time t: on the grid, at least one frame after start.
// A time that is no number or lies beyond the frame counter's range ends one frame after start.
std::int32_t end_frame(std::int32_t start, double t, double period)
{
    const double grid = std::trunc(t * (1.0 / period));
    // The negated comparison also catches a NaN, and the upper bound keeps the cast within int32.
    // With start 10 and a period of 0.01, t = 0.126 gives 12, while t = 0.104 gives 10 and is
    // raised to 11.
    if (!(grid > start + 1.0) || grid > 2e9)
        return start + 1;
    return static_cast<std::int32_t>(grid);
}

} // namespace

std::int32_t phoneme_seed(const note_segment& segment, const note_item& item, std::size_t k)
{
    // Unsigned arithmetic keeps the sum from overflowing a signed integer. Seed 0 with alt 1 gives
    // 177574, which is no longer zero and so also moves dds_sampling_for to its seeded branch.
    if (item.alt > 0 && !segment.phonemes[k].empty())
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(segment.source.seed)
                                         ^ (static_cast<std::uint32_t>(item.alt) + alternative_seed_offset));
    return segment.source.seed;
}

dds_sampling_parameters dds_sampling_for(const note& source, std::int32_t seed)
{
    const auto v = static_cast<float>(source.expressiveness);
    dds_sampling_parameters p;
    // At expressiveness 1.5 a seeded phoneme gets source_temp 1 and guidance 0.1, an unseeded one
    // 0.75 and 0.5.
    if (seed != 0) {
        p.diffusion_temp = 0.995f;
        p.source_temp = std::min(v, 1.0f);
        p.guidance = 0.2f * (2.0f - v);
    } else {
        // Below 0.5 the temperature is twice the expressiveness, held at 0.5 or more: 0.4 gives
        // 0.8, 0.1 gives 0.5.
        p.diffusion_temp = v < 0.5f ? std::max(2.0f * v, 0.5f) : 0.995f;
        p.source_temp = std::clamp(v / 2.0f, 0.0f, 1.0f);
        p.guidance = v > 1.0f ? 2.0f - v : 1.0f;
    }
    // Runs last so that a named value replaces the derived one, without the limits applied above;
    // of two with the same name the later wins.
    for (const named_value& named : source.named_values) {
        if (named.name == "dds_source_temp")
            p.source_temp = static_cast<float>(named.value);
        else if (named.name == "dds_diffusion_temp")
            p.diffusion_temp = static_cast<float>(named.value);
        else if (named.name == "dds_guidance")
            p.guidance = static_cast<float>(named.value);
    }
    return p;
}

void qlslab_folded_timbre_module::generate()
{
    if (m_segments.empty())
        return;
    const note_segment& segment = m_segments.front();
    const double period = frame_period();
    if (segment.timings.empty()) {
        // A segment without timings yields no frames, yet it stays at the head, holding back those
        // behind it, until a control point waits.
        if (!m_controls.empty())
            m_segments.pop_front();
        return;
    }
    // Runs only when strictly more control points wait than the segment needs frames.
    const std::size_t phonemes = std::min(segment.phonemes.size(), segment.timings.size());
    // The additions follow the same order as those in generate_phoneme, so even their rounding
    // matches and m_controls cannot run out halfway through the segment.
    double t = m_time;
    std::int32_t e = m_frame_count;
    for (std::size_t k = 0; k < phonemes; ++k) {
        t += segment.timings[k];
        e = end_frame(e, t, period);
    }
    if (static_cast<std::size_t>(e - m_frame_count) >= m_controls.size())
        return;
    for (std::size_t k = 0; k < phonemes; ++k) {
        // The stream closes on the last phoneme of the last queued segment; m_final alone is not
        // enough while others wait.
        const bool final = k + 1 == phonemes && m_final && m_segments.size() == 1;
        generate_phoneme(segment, k, final);
    }
    // Popped last, because segment refers to the queue's front element.
    m_segments.pop_front();
}

void qlslab_folded_timbre_module::generate_phoneme(const note_segment& segment, std::size_t k, bool final)
{
    const double period = frame_period();
    const double d = segment.timings[k];
    const std::int32_t e = end_frame(m_frame_count, m_time + d, period);
    const std::int32_t n = e - m_frame_count;
    // A segment may carry fewer per-phoneme items than phonemes: the missing ones are neutral.
    const auto& items = segment.source.items;
    const note_item item = k < items.size() ? items[k] : note_item{};

    qlslab::folded_timbre_format& format = *m_generator->format();
    // Index 0 is written below whatever the layout says, so one slot is the minimum.
    const int conditioning_size = std::max(format.m_layout.frame_feature_size, 1);
    hnni::sequence conditioning;
    std::vector<std::vector<float>> frame_styles;
    for (std::int32_t i = 0; i < n; ++i) {
        const control_point& c = m_controls.front();
        auto x = static_cast<float>(c.params[0] * c.params[5]);
        if (m_settings.pitch_min > 0.0f)
            x = std::max(x, m_settings.pitch_min);
        if (m_settings.pitch_max > 0.0f)
            x = std::min(x, m_settings.pitch_max);
        auto v = format.m_backend->new_vector(conditioning_size, true, false);
        v->set(0, std::log(x));
        conditioning.frames.push_back(std::move(v));
        if (m_codeswitching != nullptr) {
            // A copy, so one frame's named values do not leak into the next: a base weight of 0.4
            // plus a named 0.2 gives 0.6 here, and a name not in the base starts from 0.
            style_weights weights = m_style_weights;
            for (const auto& [name, value] : c.named)
                weights[name] += value;
            std::vector<float> style;
            double scale = 1.0;
            mix_style(m_codeswitching->style_book(), weights, style, scale);
            frame_styles.push_back(std::move(style));
            // Kept in a member queue because the generator may return a frame in a later call than
            // the one that supplied its conditioning.
            m_frame_scales.push_back(scale);
        }
        m_out_controls.push_back(c);
        m_controls.pop_front();
    }
    conditioning.final = final;

    const std::int32_t seed = phoneme_seed(segment, item, k);
    hnni::sequence out;
    if (m_codeswitching != nullptr) {
        m_codeswitching->m_sampling_parameters.push_back(dds_sampling_for(segment.source, seed));
        m_codeswitching->m_phoneme_scales.push_back(static_cast<float>(item.strength));
        const std::string language = item.language.empty() ? m_language : item.language + "-" + item.phoneset;
        m_codeswitching->process_segment(&out, segment.phonemes[k], language, conditioning, frame_styles, final, seed);
    } else {
        double strength = item.strength;
        // This generator type alone takes the note's expressiveness through the strength: 0.8 at
        // expressiveness 1.5 becomes 1.2.
        if (dynamic_cast<halvenor::timbre_vqvae::folded_lcod_generator_vqx*>(m_generator.get()) != nullptr)
            strength *= segment.source.expressiveness;
        m_generator->push_phoneme(&out, segment.phonemes[k], conditioning, final, seed, static_cast<float>(strength));
    }

    for (const auto& vector : out.frames) {
        double g = m_style_scale;
        if (!m_frame_scales.empty()) {
            g *= m_frame_scales.front();
            m_frame_scales.pop_front();
        }
        auto frame = std::make_unique<encoding_frame>();
        frame->first_size = 64;
        frame->second_size = 5;
        frame->values = vector->to_floats();
        if (frame->values.size() < 3)
            frame->values.resize(3, 0.0f);
        // The coefficients are logarithms, so subtracting log(g) divides by g: a scale of 2 lowers
        // them by about 0.693. Indices 3 to 66 are the 64 coefficients; the values around them
        // stay as they are.
        const double shift = std::log(g);
        for (std::size_t i = 3; i < frame->values.size() && i <= 66; ++i)
            frame->values[i] = static_cast<float>(frame->values[i] - shift);
        m_out_frames.push_back(std::move(frame));
    }
    // The time advances by the exact duration, not to the frame grid, so rounding does not build
    // up: from zero, three phonemes of 0.026 at a period of 0.01 end at frames 2, 5 and 7.
    m_frame_count = e;
    m_time += d;
}

} // namespace qlx
