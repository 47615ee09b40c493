#include "engine/standard/engine/engine_v.h"

#include "engine/voicedb/database_loader.h"

#include <algorithm>
#include <cmath>

namespace qlx {

namespace {

constexpr std::int32_t breath_category = category_breath;

// A duration turned into frames: rounded half away from zero.
int frames_in(double seconds, double period)
{
    return static_cast<int>(std::round(seconds / period));
}

// The staging position of a phone boundary that lies the given time after the next frame to emit.
// Phone lengths are scaled to fill their notes, so a boundary on the frame grid can sum to a hair
// off it; truncating a hair below would lose a frame and end the score one frame early.
int boundary_frame(double seconds, double period)
{
    const double position = seconds / period;
    const double nearest = std::round(position);
    return static_cast<int>(std::abs(position - nearest) < 1e-6 ? nearest : std::trunc(position));
}

// The frame range [first, last) of a table that covers a phone: one frame before its unit's
// start to one frame after the centre of the unit after it, with the margins.
std::pair<int, int> covering_range(double start, double centre, double period, int count, int before, int after)
{
    const auto frame_of = [&](double t) { return std::clamp(std::trunc(t / period), -1e9, 1e9); };
    const double first = std::max(0.0, frame_of(start) - 1 - before);
    const double last = std::min(static_cast<double>(count), frame_of(centre) + 1 + after);
    return {static_cast<int>(first), static_cast<int>(std::max(first, last))};
}

// The spectral coefficients of a frame's acoustic frame into out; empty without them.
void coefficients_of(const acoustic_frame* frame, std::vector<float>& out)
{
    out.clear();
    if (frame == nullptr || frame->first_size <= 0 || frame->values.size() < 3 + static_cast<std::size_t>(frame->first_size))
        return;
    out.assign(frame->values.begin() + 3, frame->values.begin() + 3 + frame->first_size);
}

} // namespace

std::int32_t engine_v::process_frames()
{
    if (!ready)
        return 2;
    if (m_frames.size() < max_output && ready_frames > hold_back && !staging_frames.empty()) {
        emit_frame();
        return 0;
    }
    const std::int32_t r = produce_phone();
    if (r != 2)
        return r;
    // The end of the score: everything staged may go.
    hold_back = 0;
    ready_frames = static_cast<std::int32_t>(staging_frames.size());
    return staging_frames.empty() ? 2 : 0;
}

void engine_v::emit_frame()
{
    std::unique_ptr<vocoder_frame>& frame = staging_frames.front();
    std::size_t cursor = 0;
    control_point controls = sample_controls(cursor, output_time.sum);
    const double offset = frame->get_encoding() == encoding_flat ? static_cast<encoding_frame&>(*frame).log_scale
                                                                  : static_cast<sgm_frame&>(*frame).log_scale;
    controls.params[0] *= std::exp(offset);
    m_vocoder->to_sgm_frame_at_level(*frame, controls);
    m_control_points.erase(m_control_points.begin(), m_control_points.begin() + static_cast<std::ptrdiff_t>(cursor));
    if (m_main_transformer && frame->get_encoding() != encoding_flat) {
        coefficients_of(frame->acoustic.get(), m_coefficients);
        if (!m_coefficients.empty()) {
            // The transformer reads the frame's pitch before its coefficients.
            m_coefficients.insert(m_coefficients.begin(), frame->acoustic->values[1]);
            const transformer_state state = m_main_transformer->make_state(m_coefficients);
            m_vocoder->shift_frame(static_cast<sgm_frame&>(*frame), state.envelope, state.noise, state.shape);
        }
    }
    apply_response_curves(frame);
    if ((trace_flags & trace_frames) != 0)
        frame_copies.emplace_back(frame->clone());
    if ((trace_flags & trace_acoustic) != 0 && frame->acoustic)
        container_copies.emplace_back(frame->acoustic->clone());
    m_frames.push_back(std::move(frame));
    staging_frames.pop_front();
    output_time.add(m_settings.frame_period);
    --ready_frames;
}

void engine_v::apply_response_curves(std::unique_ptr<vocoder_frame>& frame) const
{
    const config::database& config = m_database->loader->config;
    const std::vector<double>& envelope_curve = config.m_auxiliary_values_1;
    const std::vector<double>& noise_curve = config.m_auxiliary_values_2;
    if (envelope_curve.empty() && noise_curve.empty())
        return;
    // The curves are spectra in decibels; a frame in the flat encoding is expanded to take them.
    if (frame->get_encoding() == encoding_flat)
        frame.reset(m_vocoder->convert_frame(frame.get(), encoding_dense, false));
    m_vocoder->add_frequency_curves(static_cast<sgm_frame&>(*frame), envelope_curve, noise_curve);
}

std::unique_ptr<unit_frames> engine_v::fetch_unit_frames(const phone_record& r)
{
    const std::string& wanted = r.target.phoneme;
    const std::string& wanted_next = r.target.next_phoneme;
    const int margin = m_frame_models ? m_frame_models->context_frames() : 0;
    bool backward = false;
    bool forward = false;
    if (!m_dict->is_unknown(wanted) && !m_dict->is_unknown(wanted_next)) {
        backward = wanted != r.unit.phoneme();
        forward = wanted_next != r.unit.next().phoneme();
    }
    // A side recorded between the target's own neighbours keeps real context for the models to
    // follow; a mismatched side gets none and is re-predicted.
    auto frames = fetch_unit_range(r, backward ? 0 : margin, forward ? 0 : margin);
    if (frames && m_frame_models)
        m_frame_models->apply(*frames, r, backward, forward);
    return frames;
}

std::unique_ptr<unit_frames> engine_v::fetch_unit_range(const phone_record& r, int before, int after)
{
    const auto& record = r.unit.sub_record();
    if (!record.acoustic_loader || !record.vocoder_loader)
        return nullptr;
    const auto unit_label = r.unit.label();
    const auto next_label = r.unit.next().label();
    auto& acoustic = *record.acoustic_loader;
    if (!acoustic.exists() || !(acoustic.frame_period() > 0.0))
        return nullptr;
    const auto [first, last] = covering_range(unit_label.start, next_label.point, acoustic.frame_period(), acoustic.frame_count(), before, after);
    if (last <= first)
        return nullptr;
    auto frames = std::make_unique<unit_frames>();
    frames->acoustic_frames = acoustic.load_range(first, last);
    if (!frames->acoustic_frames)
        return nullptr;
    if (m_database->loader->config.m_vocoder_from_acoustic) {
        frames->vocoder_frames = m_vocoder->ranged_block_from_acoustic(*frames->acoustic_frames);
    } else {
        auto& vocoder = *record.vocoder_loader;
        if (!vocoder.exists() || !(vocoder.frame_period() > 0.0))
            return nullptr;
        const auto [v_first, v_last] =
            covering_range(unit_label.start, next_label.point, vocoder.frame_period(), vocoder.frame_count(), before, after);
        if (v_last <= v_first)
            return nullptr;
        frames->vocoder_frames = vocoder.load_range(v_first, v_last);
    }
    if (!frames->vocoder_frames)
        return nullptr;
    // Acoustic frames without values make no vocoder frames; such a range is sung as silence.
    for (const auto& frame : frames->vocoder_frames->frames)
        if (!frame)
            return nullptr;
    return frames;
}

void engine_v::transform_block(vocoder_block& block, const transformer_chain& chain)
{
    transformer_chain transforming = chain;
    std::size_t cursor = 0;
    for (int j = 0; j < block.size(); ++j) {
        vocoder_frame* frame = block.frame_at(j);
        std::vector<float> coefficients;
        coefficients_of(frame->acoustic.get(), coefficients);
        if (coefficients.empty() || frame->get_encoding() == encoding_flat)
            continue;
        const double t = (ready_frames + j) * m_settings.frame_period + output_time.sum;
        const float pitch = static_cast<float>(sample_controls(cursor, t).params[0]);
        const transformer_state state = transforming.apply(coefficients, pitch);
        m_vocoder->shift_frame(static_cast<sgm_frame&>(*frame), state.envelope, state.noise, state.shape);
    }
}

void engine_v::overlay_breath(const phone_record& current, int i0, int i1)
{
    const auto units = m_database->find_units(current.target.next_phoneme, "", true);
    if (units.empty())
        return;
    const std::int32_t rank = current.target.variant_rank;
    const unit_ref breath = rank > 0 && static_cast<std::size_t>(rank) < units.size() ? units[static_cast<std::size_t>(rank)] : units.front();
    phone_record around = current;
    around.unit = breath.prev();
    const auto frames = fetch_unit_range(around, 0, 0);
    // A breath whose item holds no frames has nothing to overlay.
    if (!frames)
        return;
    const auto block = m_selector->build_breath_block(around, i0, i1, *frames->vocoder_frames);
    m_selector->overlay_breath(staging_frames, *block);
}

std::int32_t engine_v::produce_phone()
{
    if (phone_queue.size() < 2 || (staging_frames.size() >= max_staged && ready_frames > hold_back)) {
        const std::int32_t r = plan_next_segment();
        return r == 2 && phone_queue.size() >= 2 ? 0 : r;
    }
    phone_record& current = phone_queue[0];
    const phone_record& next = phone_queue[1];
    current.next_duration = next.duration;
    const double period = m_settings.frame_period;
    int i0 = frames_in(current.duration, period);
    const int i1 = frames_in(next.duration, period);
    int off = boundary_frame(unit_time.sum + current.duration - output_time.sum, period);
    if ((trace_flags & trace_phones) != 0)
        phone_copies.push_back(current);

    const std::unique_ptr<unit_frames> frames = fetch_unit_frames(current);
    std::unique_ptr<vocoder_block> block = m_selector->build_phone_block(current, i0, i1, frames.get());
    const auto chain = m_transformers.find(current.unit.sub_record().sub_name);
    if (chain != m_transformers.end())
        transform_block(*block, chain->second);
    const double pitch_scale = std::min(current.target.note_param, next.target.note_param);
    for (int j = 0; j < block->size(); ++j) {
        vocoder_frame* frame = block->frame_at(j);
        if (frame->get_encoding() == encoding_flat)
            static_cast<encoding_frame&>(*frame).log_scale *= pitch_scale;
        else
            static_cast<sgm_frame&>(*frame).log_scale *= pitch_scale;
    }

    const int n = block->size();
    if (n + off - i0 < 1) {
        unit_time.add(current.duration);
        phone_queue.pop_front();
        return 0;
    }
    if (off < 0) {
        block->drop_front(i0 - off);
        off = 0;
        i0 = 0;
    } else if (off < i0) {
        block->drop_front(i0 - off);
        i0 = off;
    }
    while (static_cast<int>(staging_frames.size()) > off)
        staging_frames.pop_back();
    if (static_cast<int>(staging_frames.size()) < off) {
        const auto staged = static_cast<int>(staging_frames.size());
        i0 = std::max(0, staged - (off - i0));
        off = staged;
    }
    // Harmonic phases that jump against both neighbours are smoothed before the block is joined.
    m_vocoder->repair_phases(*block, 0.15);
    if ((trace_flags & trace_blocks) != 0)
        block_copies.emplace_back(block->clone());
    m_selector->join_block(staging_frames, *block, current, i0);
    if (m_dict->get_category(current.target.next_phoneme) == breath_category)
        overlay_breath(current, i0, i1);
    ++phone_counter;
    ready_frames = off;
    unit_time.add(current.duration);
    phone_queue.pop_front();
    return 0;
}

} // namespace qlx
