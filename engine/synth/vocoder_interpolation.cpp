/*
 * Interpolates vocoder frames along time or between two blocks, and smooths outlying phases.
 * Blending goes by encoding: flat frames mix their value vectors, while the others pass through
 * the compact or dense crossfade and have their pulse waveform handled apart, because a pulse is
 * copied whole and not mixed. retime_block builds a new block and leaves its input alone;
 * blend_frame, blend_blocks and repair_phases change the given frames in place. Two frames being
 * blended must share an encoding, since the casts follow the first one's.
 */
#include "engine/synth/frame_interpolation.h"
#include "engine/synth/vocoder.h"

#include "engine/signal/frame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qlx {

namespace {

constexpr int repaired_harmonics = 25;

sgm_waveform* pulse_of(const sgm_frame& frame)
{
    return static_cast<sgm_waveform*>(sgm_member_table_get(frame.members, SGM_FRM_WAVEFORM));
}

void attach_pulse(sgm_frame& frame, sgm_waveform* pulse)
{
    sgm_member_table_attach_as(frame.members, SGM_FRM_WAVEFORM, pulse, sgm_waveform_kind);
}

void blend_values(std::vector<float>& values, const std::vector<float>& other, double w)
{
    for (std::size_t i = 0; i < values.size() && i < other.size(); ++i)
        values[i] = static_cast<float>(values[i] + (other[i] - values[i]) * w);
}

double pitch_offset(const vocoder_frame& frame)
{
    if (frame.get_encoding() == encoding_flat)
        return static_cast<const encoding_frame&>(frame).log_scale;
    return static_cast<const sgm_frame&>(frame).log_scale;
}

void move_pitch_offset(vocoder_frame& frame, const vocoder_frame& other, double w)
{
    const double moved = pitch_offset(frame) + (pitch_offset(other) - pitch_offset(frame)) * w;
    if (frame.get_encoding() == encoding_flat)
        static_cast<encoding_frame&>(frame).log_scale = moved;
    else
        static_cast<sgm_frame&>(frame).log_scale = moved;
}

void crossfade(sgm_frame& frame, const sgm_frame& other, int mode, double b, double c)
{
    if (frame.get_encoding() == encoding_compact)
        sgm_frame_crossfade_compact(*frame.members, *other.members, mode, b, c);
    else
        sgm_frame_crossfade_dense(*frame.members, *other.members, mode, b, c);
}

} // namespace

// Each time yields one new frame: its fractional source index p picks frame i, which is cloned and
// blended towards i + 1. Times are expected in ascending order, because only the last i is
// remembered when pulses are handed out.
std::unique_ptr<vocoder_block> vocoder::retime_block(const vocoder_block& block, const std::vector<float>& times) const
{
    auto result = std::make_unique<vocoder_block>();
    result->frame_period = block.frame_period;
    result->encoding = block.encoding;
    const int frames = block.size();
    // Interpolation needs a pair, so zero or one frame yields a block without frames. Going on
    // would also give the clamp to frames - 2 reversed bounds.
    if (frames < 2)
        return result;
    const double period = block.frame_period;
    int previous = -1;
    for (const float t : times) {
        const double p = t / period;
        // The inner clamp keeps the cast to int in range for far-off times; the outer one leaves
        // room for i + 1. With period 5 and t = 12, p is 2.4, so i is 2 and w is 0.4. In a block
        // of three frames i becomes 1 and w is cut to 1, which holds the last frame.
        const int i = std::clamp(static_cast<int>(std::clamp(p, -1.0, static_cast<double>(frames))), 0, frames - 2);
        const double w = std::clamp(p - i, 0.0, 1.0);
        std::unique_ptr<vocoder_frame> q(block.frames[static_cast<std::size_t>(i)]->clone());
        const vocoder_frame& o = *block.frames[static_cast<std::size_t>(i) + 1];
        move_pitch_offset(*q, o, w);
        if (q->get_encoding() == encoding_flat) {
            blend_values(static_cast<encoding_frame&>(*q).values, static_cast<const encoding_frame&>(o).values, w);
        } else {
            auto& sgm = static_cast<sgm_frame&>(*q);
            crossfade(sgm, static_cast<const sgm_frame&>(o), 0, w, w);
            // Several new frames may be cloned from the same i, so the pulse that came with the
            // clone is dropped and pulses are placed by time below.
            sgm_member_table_remove(sgm.members, SGM_FRM_WAVEFORM);
            // Each source pulse goes once to the new frame nearest its time.
            for (int k = previous + 1; previous >= 0 && k <= i; ++k) {
                // k runs over the source frames passed since the last time. A repeated i gives no
                // rounds, so slowing down does not double a pulse.
                const auto& source = static_cast<const sgm_frame&>(*block.frames[static_cast<std::size_t>(k)]);
                const sgm_waveform* pulse = pulse_of(source);
                if (pulse == nullptr)
                    continue;
                // r is the source frame's time relative to this new frame, never positive as k is
                // at most i. s is that distance in whole output frames, capped at those already
                // made, and d is the remainder. With both periods 0.01, k = 3 and p = 4.5, r is
                // -0.015, s is 1 and d is -0.005: the pulse goes to the previous new frame and
                // starts 0.005 earlier.
                const double r = (k - p) * period;
                const int made = result->size();
                const int s = std::min(made, static_cast<int>(-r / m_settings.frame_period));
                const double d = s * m_settings.frame_period + r;
                if (d < -0.25 || d > 0.25)
                    continue;
                sgm_waveform* moved = sgm_copy_waveform(pulse);
                moved->start_time = static_cast<float>(moved->start_time + d);
                attach_pulse(s < 1 ? sgm : static_cast<sgm_frame&>(*result->frames[static_cast<std::size_t>(made - s)]),
                             moved);
                break;
            }
        }
        result->frames.push_back(std::move(q));
        previous = i;
    }
    return result;
}

// a weighs the acoustic values, pitch offset and flat values, b joins it in the crossfade, and c
// weighs the pulse; a negative c means that b is used there too.
void vocoder::blend_frame(vocoder_frame& frame, const vocoder_frame& other, float a, float b, float c) const
{
    if (frame.acoustic && other.acoustic)
        frame.acoustic->blend(*other.acoustic, a);
    move_pitch_offset(frame, other, a);
    if (frame.get_encoding() == encoding_flat) {
        blend_values(static_cast<encoding_frame&>(frame).values, static_cast<const encoding_frame&>(other).values, a);
        return;
    }
    auto& sgm = static_cast<sgm_frame&>(frame);
    const auto& source = static_cast<const sgm_frame&>(other);
    crossfade(sgm, source, 1, a, b);
    const float pulse_weight = c < 0.0f ? b : c;
    sgm_waveform* own = pulse_of(sgm);
    if (own != nullptr)
        own->blend *= 1.0f - pulse_weight;
    const sgm_waveform* theirs = pulse_of(source);
    // At a weight of 0.7 the frame's own pulse has been scaled by 0.3, and a copy of the other's,
    // scaled by 0.7, is attached. At 0.5 or less the own pulse stays, but a frame without one
    // takes the other's at any weight. Copying keeps other unchanged.
    if (theirs != nullptr && (own == nullptr || pulse_weight > 0.5f)) {
        sgm_waveform* copy = sgm_copy_waveform(theirs);
        copy->blend *= pulse_weight;
        attach_pulse(sgm, copy);
    }
}

void vocoder::blend_blocks(vocoder_block& block, const vocoder_block& other, const std::vector<float>& a,
                           const std::vector<float>& b) const
{
    // The indexing below is unchecked: other and both weight vectors need at least as many entries
    // as block has frames.
    const std::vector<float>& noise_weights = b.empty() ? a : b;
    for (std::size_t i = 0; i < block.frames.size(); ++i)
        blend_frame(*block.frames[i], *other.frames[i], a[i], noise_weights[i], -1.0f);
}

void vocoder::repair_phases(vocoder_block& block, double tolerance) const
{
    const auto tau = static_cast<float>(tolerance * std::numbers::pi);
    // Repair runs forwards in place, so before already holds the repaired phases of frame i - 1.
    // Writing i + 1 < size avoids the unsigned wrap that size - 1 would have on an empty block.
    for (std::size_t i = 1; i + 1 < block.frames.size(); ++i) {
        auto phases = [&block](std::size_t k) {
            const auto* frame = dynamic_cast<const sgm_frame*>(block.frames[k].get());
            return frame != nullptr ? sgm_member_float_array(frame->members, SGM_FRM_SOURCE_PHASE) : nullptr;
        };
        float* current = phases(i);
        const float* before = phases(i - 1);
        const float* after = phases(i + 1);
        // A frame without phases, such as a flat one, is skipped and also blocks repair of its two
        // neighbours.
        if (current == nullptr || before == nullptr || after == nullptr)
            continue;
        const int count = std::min({sgm_float_array_length(current), sgm_float_array_length(before),
                                    sgm_float_array_length(after), repaired_harmonics});
        repair_phase_outliers(current, before, after, count, tau);
    }
}

} // namespace qlx
