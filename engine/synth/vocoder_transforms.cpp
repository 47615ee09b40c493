/*
 * Alters single frames in place, either towards a requested pitch, shape, formant and level or by
 * adding offset curves. to_sgm_frame does the main conversion, and to_sgm_frame_at_level wraps it
 * in two power measurements so that the change of pitch does not shift the harmonic level.
 * Envelopes are held in dB, which is why gains are added to them and not multiplied. Snapshot and
 * scratch buffers belong to the vocoder and are overwritten from call to call even though the
 * methods are const, so calls on one vocoder must not overlap.
 */
#include "engine/synth/frame_transforms.h"
#include "engine/synth/vocoder.h"

#include "engine/signal/frame.h"
#include "engine/signal/layers.h"

#include <algorithm>
#include <cmath>

namespace qlx {

namespace {

// Just below 20 / ln 10, as the rendered spectra have always used.
double gain_db(double gain)
{
    // A gain of 2 gives about +6.02 and 0.5 about -6.02. Gains under 0.001, which is about -60,
    // drop straight to -100; that also covers zero, where the logarithm is not finite.
    return gain >= 0.001 ? 8.684324793747287 * std::log(gain) : -100.0;
}

} // namespace

void vocoder::to_sgm_frame(vocoder_frame& frame, const control_point& controls) const
{
    const double frequency = controls.params[0];
    const double bend = controls.params[1];
    const double spectrum_gain = controls.params[2];
    const double noise_gain = controls.params[3];
    const double formant = controls.params[4];
    if (frame.get_encoding() == encoding_flat) {
        // Flat frames take only the pitch and the bend; gains and formant have no effect on them.
        // values must hold at least three entries.
        auto& values = static_cast<encoding_frame&>(frame).values;
        values[1] = static_cast<float>(frequency);
        values[2] = bend_parameter(values[2], bend);
        return;
    }
    if (frame.get_encoding() == encoding_compact)
        throw transform_not_implemented();

    auto& sgm = static_cast<sgm_frame&>(frame);
    sgm_member_table& table = *sgm.members;
    const auto top = static_cast<float>(m_settings.nyquist_frequency);
    if (sgm.f0() > 0.0) {
        glottal_snapshot& before = m_snapshot;
        // Taken before pitch and shape change, because sgm_frame_apply_glottal_change needs the
        // earlier state once both are set.
        sgm_frame_glottal_snapshot(table, top, before, m_scratch);
        // The warp needs the old f0 beside the new one, so it must run before SGM_FRM_F0 is
        // overwritten.
        sgm_frame_warp_pitch(table, static_cast<float>(sgm.f0()), static_cast<float>(frequency),
                             static_cast<float>(formant * m_settings.formant_scale), top, m_scratch);
        set_float_member(table, SGM_FRM_F0, static_cast<float>(frequency));
        double shape = sgm.source_parameter();
        const double threshold = m_settings.low_pitch;
        // Below low_pitch the shape moves towards 3.0, at most halfway. With a threshold of 200
        // and a frequency of 100 the fraction is 0.25, so a shape of 1.0 becomes 1.5. The bend is
        // applied to the result.
        if (threshold > frequency)
            shape += (3.0 - shape) * 0.5 * (1.0 - frequency / threshold);
        sgm.set_member10(bend_parameter(shape, bend));
        sgm_frame_apply_glottal_change(table, before, m_scratch);
        float* envelope = sgm_member_float_array(&table, SGM_FRM_VT_ENVELOPE);
        if (envelope != nullptr && spectrum_gain != 1.0) {
            const auto g = static_cast<float>(gain_db(spectrum_gain));
            std::for_each(envelope, envelope + sgm_float_array_length(envelope), [g](float& v) { v += g; });
        }
    } else {
        // Unvoiced frames pass zero for both pitches and the formant without formant_scale;
        // spectrum_gain is not applied to them.
        sgm_frame_warp_pitch(table, 0.0f, 0.0f, static_cast<float>(formant), top, m_scratch);
    }
    if (noise_gain != 1.0) {
        // One gain takes two forms: 0.5 adds about -6.02 to the noise envelope but halves the
        // pulse samples, which are linear.
        if (auto* noise = static_cast<sgm_noise*>(sgm_member_table_get(&table, SGM_FRM_NOISE))) {
            const auto g = static_cast<float>(gain_db(noise_gain));
            std::for_each(noise->envelope, noise->envelope + noise->envelope_size, [g](float& v) { v += g; });
        }
        if (auto* pulse = static_cast<sgm_waveform*>(sgm_member_table_get(&table, SGM_FRM_WAVEFORM)))
            std::for_each(pulse->samples, pulse->samples + pulse->count,
                          [noise_gain](float& v) { v = static_cast<float>(v * noise_gain); });
    }
    // Only a split frame keeps its f0 at value 1; an unsplit one is compared on all its values.
    if (frame.acoustic && frame.acoustic->first_size > 0 && frame.acoustic->size() > 1)
        frame.acoustic->values[1] = static_cast<float>(frequency);
}

void vocoder::to_sgm_frame_at_level(vocoder_frame& frame, const control_point& controls) const
{
    // Measured first, since to_sgm_frame overwrites the frame. The copied controls carry a
    // spectrum gain of 1.0 so that the requested gain is not applied twice; it joins the level
    // correction below.
    const double recorded = harmonic_power(frame);
    control_point at_pitch = controls;
    at_pitch.params[2] = 1.0;
    to_sgm_frame(frame, at_pitch);
    if (frame.get_encoding() != encoding_dense || !(frame.f0() > 0.0))
        return;
    float* envelope = sgm_member_float_array(static_cast<sgm_frame&>(frame).members, SGM_FRM_VT_ENVELOPE);
    if (envelope == nullptr)
        return;
    const double spectrum_gain = controls.params[2];
    double level = spectrum_gain != 1.0 ? gain_db(spectrum_gain) : 0.0;
    const double sung = harmonic_power(frame);
    // Powers of 4 before and 1 after add about 6.02 dB. If either measurement is zero, only the
    // requested gain remains.
    if (recorded > 0.0 && sung > 0.0)
        level += 10.0 * std::log10(recorded / sung);
    if (level == 0.0)
        return;
    const auto g = static_cast<float>(level);
    std::for_each(envelope, envelope + sgm_float_array_length(envelope), [g](float& v) { v += g; });
}

// Sums the squared harmonic amplitudes, so 0.3 and 0.4 give 0.25. Zero also stands for "not
// measurable": a frame that is not dense, or one whose harmonic layer could not be built.
double vocoder::harmonic_power(const vocoder_frame& frame) const
{
    if (frame.get_encoding() != encoding_dense)
        return 0.0;
    // Made on first use and then kept, so later measurements reuse it; the record read below is
    // overwritten by the next call.
    if (!m_harmonic_scratch)
        m_harmonic_scratch = std::make_unique<sgm_harmonic_layer_scratch>();
    if (!sgm_frame_harmonic_layer(static_cast<const sgm_frame&>(frame).members, m_configuration, *m_harmonic_scratch))
        return 0.0;
    const sgm_harmonics& harmonics = m_harmonic_scratch->record;
    double power = 0.0;
    for (int j = 0; j < harmonics.count; ++j)
        power += static_cast<double>(harmonics.amplitudes[j]) * harmonics.amplitudes[j];
    return power;
}

void vocoder::add_to_frame(vocoder_frame& frame, const std::vector<float>& offsets) const
{
    if (frame.get_encoding() == encoding_flat) {
        auto& values = static_cast<encoding_frame&>(frame).values;
        // The first three flat values are left alone, and offsets beyond the end of values are
        // dropped.
        for (std::size_t i = 0; i < offsets.size() && 3 + i < values.size(); ++i)
            values[3 + i] += offsets[i];
        return;
    }
    if (frame.get_encoding() != encoding_dense)
        return;
    std::vector<float> curve(offsets);
    // The factor is half the one in gain_db, so the offsets act as natural logarithms of power:
    // 0.693 adds about 3.01 dB.
    for (float& v : curve)
        v *= 4.342162396873643f;
    sgm_frame_add_mel_curve(*static_cast<sgm_frame&>(frame).members, curve,
                            static_cast<float>(m_settings.nyquist_frequency));
}

void vocoder::shift_frame(sgm_frame& frame, const std::vector<float>& envelope_offsets,
                          const std::vector<float>& noise_offsets, float shape_shift) const
{
    std::vector<float> noise = sgm_frame_levels(frame);
    for (std::size_t i = 0; i < noise.size() && i < noise_offsets.size(); ++i)
        noise[i] += noise_offsets[i];
    frame.set_levels(noise, true);
    std::vector<float> envelope = frame.member11_values();
    if (!envelope.empty()) {
        // The shift is added on the axis of shape_to_axis and mapped back, not added to the shape
        // itself. Frames with an empty envelope keep their shape.
        frame.set_member10(axis_to_shape(shape_to_axis(frame.source_parameter()) + shape_shift));
        for (std::size_t i = 0; i < envelope.size() && i < envelope_offsets.size(); ++i)
            envelope[i] += envelope_offsets[i];
        frame.set_member11(envelope);
    }
    if (frame.acoustic && frame.acoustic->first_size > 0) {
        const int count = frame.acoustic->first_size;
        // Acoustic values follow whichever curve moved the frame: the envelope offsets if it has
        // an envelope, otherwise the noise offsets, resampled to first_size points. They start at
        // value 3, as in add_to_frame.
        const std::vector<float>& source = envelope.empty() ? noise_offsets : envelope_offsets;
        const std::vector<float> shift =
            mel_resample(source, count, static_cast<float>(m_settings.nyquist_frequency));
        auto& values = frame.acoustic->values;
        for (int k = 0; k < count && 3 + static_cast<std::size_t>(k) < values.size(); ++k)
            values[3 + static_cast<std::size_t>(k)] += shift[static_cast<std::size_t>(k)];
    }
}

void vocoder::add_frequency_curves(sgm_frame& frame, const std::vector<double>& envelope_curve,
                                   const std::vector<double>& noise_curve) const
{
    const double top = m_settings.nyquist_frequency;
    float* envelope = sgm_member_float_array(frame.members, SGM_FRM_VT_ENVELOPE);
    if (envelope != nullptr && !envelope_curve.empty())
        add_breakpoint_curve(envelope, sgm_float_array_length(envelope), envelope_curve, top);
    // The envelope was changed directly in the frame, but the levels are worked on in a shared
    // buffer and must be written back with set_levels. An empty curve leaves its part unchanged.
    std::vector<float>& noise = m_scratch.levels;
    sgm_frame_levels(frame, noise);
    if (!noise.empty() && !noise_curve.empty()) {
        add_breakpoint_curve(noise.data(), static_cast<int>(noise.size()), noise_curve, top);
        frame.set_levels(noise, true);
    }
}

} // namespace qlx
