/*
 * Builds transformers from pairs of source and target frames. Each accumulate call adds
 * target-minus-source differences to the offset vectors and counts the pair in the weights;
 * finalize then turns those sums into averages in place. All pairs must therefore be accumulated
 * before finalize, since the same fields hold sums before it and averages after it. Noise and
 * envelope have separate weights because a pair without an envelope on both sides still
 * contributes its noise levels.
 */
#include "engine/synth/frame_transforms.h"
#include "engine/synth/voice_transformer.h"

#include "engine/signal/interpolation.h"
#include "engine/voicedb/types/vocoder_frame.h"

#include <cstdlib>
#include <stdexcept>

namespace qlx {

namespace {

// Adds weight × (target − source) over the lengths all three share.
void add_difference(std::vector<float>& sums, const std::vector<float>& target, const std::vector<float>& source,
                    float weight)
{
    for (std::size_t i = 0; i < sums.size() && i < target.size() && i < source.size(); ++i)
        sums[i] += weight * (target[i] - source[i]);
}

float shape_difference(const sgm_frame& source, const sgm_frame& target)
{
    // The subtraction happens after shape_to_axis, so a shape shift is a distance on that axis and
    // not a difference of raw source parameters.
    return shape_to_axis(target.source_parameter()) - shape_to_axis(source.source_parameter());
}

void divide(std::vector<float>& values, float divisor)
{
    for (float& v : values)
        v /= divisor;
}

// Half-width is the fraction width / 2 of the vector's own length.
void smooth(std::vector<float>& values, double width)
{
    const int n = static_cast<int>(values.size());
    // For 100 values and a width of 0.1 the half-width is 100 * 0.1 * 0.5 = 5. The result is a
    // separate C allocation, so it is copied back and then released with free, not delete.
    float* smoothed = dsp_moving_average(values.data(), n, static_cast<float>(n * width * 0.5));
    values.assign(smoothed, smoothed + n);
    std::free(smoothed);
}

void decay(std::vector<float>& values, double factor)
{
    for (float& v : values)
        v = static_cast<float>(v * factor);
}

} // namespace

void simple_transformer::accumulate(const sgm_frame& source, const sgm_frame& target)
{
    // Noise comes before the envelope check so that unvoiced pairs count here too.
    add_difference(noise_offsets, sgm_frame_levels(target), sgm_frame_levels(source), 1.0f);
    noise_weight += 1.0f;
    const auto source_envelope = source.member11_values();
    const auto target_envelope = target.member11_values();
    // Nothing below may run for such a pair: envelope_weight is the divisor for the envelope and
    // shape sums and must count only pairs that added to them.
    if (source_envelope.empty() || target_envelope.empty())
        return;
    envelope_weight += 1.0f;
    add_difference(envelope_offsets, target_envelope, source_envelope, 1.0f);
    shape_shift += shape_difference(source, target);
    source_pitch += static_cast<float>(source.f0());
    target_pitch += static_cast<float>(target.f0());
}

void simple_transformer::finalize(double smoothing_width, double decay_amount)
{
    // The weights stay 0 when no pair contributed, and dividing by them would fill the offsets
    // with NaN.
    if (envelope_weight > 0.0f) {
        divide(envelope_offsets, envelope_weight);
        shape_shift /= envelope_weight;
    }
    if (noise_weight > 0.0f)
        divide(noise_offsets, noise_weight);
    // Cleared so that a second call does not divide the averages again; smoothing and decay would
    // still be applied once more.
    envelope_weight = noise_weight = 0.0f;
    if (smoothing_width > 0.0) {
        smooth(envelope_offsets, smoothing_width);
        smooth(noise_offsets, smoothing_width);
    }
    if (decay_amount > 0.0) {
        // A decay of 0.25 keeps three quarters of each offset, and 1 brings them all to 0, which
        // changes nothing in a voice.
        decay(envelope_offsets, 1.0 - decay_amount);
        decay(noise_offsets, 1.0 - decay_amount);
        shape_shift = static_cast<float>(shape_shift * (1.0 - decay_amount));
    }
}

// Every component takes its share of the pair by its posterior, without a threshold.
void voice_transformer::accumulate(const std::vector<float>& input, const sgm_frame& source, const sgm_frame& target)
{
    const int dimension = model.dimension();
    // The model receives only a pointer and cannot check the length itself; values beyond the
    // dimension are accepted.
    if (input.size() < static_cast<std::size_t>(dimension))
        throw std::invalid_argument("voice transformer: input shorter than the model's dimension");
    model.prepare();
    // Without dimensions every likelihood is 0 and the scale does not matter.
    const std::vector<float> p = model.posteriors(input.data(), dimension > 0 ? 1.0 / dimension : 0.0);
    const auto source_levels = sgm_frame_levels(source);
    const auto target_levels = sgm_frame_levels(target);
    for (std::size_t k = 0; k < p.size(); ++k) {
        noise_weights[k] += p[k];
        // With posteriors 0.75 and 0.25 and a difference of 8, the sums grow by 6 and 2; finalize
        // divides by the same shares, so both components give 8 again.
        add_difference(noise_offsets[k], target_levels, source_levels, p[k]);
    }
    const auto source_envelope = source.member11_values();
    const auto target_envelope = target.member11_values();
    if (source_envelope.empty() || target_envelope.empty())
        return;
    const float shape = shape_difference(source, target);
    for (std::size_t k = 0; k < p.size(); ++k) {
        envelope_weights[k] += p[k];
        add_difference(envelope_offsets[k], target_envelope, source_envelope, p[k]);
        shape_shifts[k] += shape * p[k];
    }
    source_pitch += static_cast<float>(source.f0());
    target_pitch += static_cast<float>(target.f0());
    // Pitches are summed whole rather than by posterior, so their divisor is a plain count of the
    // pairs that had envelopes.
    ++frame_count;
}

void voice_transformer::finalize()
{
    for (std::size_t k = 0; k < shape_shifts.size(); ++k) {
        // A component that received no share keeps its offsets as they are.
        if (noise_weights[k] > 0.0f)
            divide(noise_offsets[k], noise_weights[k]);
        if (envelope_weights[k] > 0.0f) {
            divide(envelope_offsets[k], envelope_weights[k]);
            shape_shifts[k] /= envelope_weights[k];
        }
        noise_weights[k] = envelope_weights[k] = 0.0f;
    }
    // With the weights and the count cleared, a second finalize leaves everything unchanged.
    if (frame_count > 0) {
        source_pitch /= static_cast<float>(frame_count);
        target_pitch /= static_cast<float>(frame_count);
        frame_count = 0;
    }
}

} // namespace qlx
