// Noise part of the batch synthesis: band noise under each channel's energy envelope, shaped
// frame by frame to the frame's noise envelope, then the waveform inserts blended in.
#include "engine/signal/band_filters.h"
#include "engine/signal/batch_synthesis_internal.h"
#include "engine/signal/envelope.h"
#include "engine/signal/errors.h"
#include "engine/signal/fft.h"
#include "engine/signal/filters.h"
#include "engine/signal/harmonics.h"
#include "engine/signal/interpolation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
// Symmetric Hann window, zero at both ends. It divides by n - 1, so n must be at least 2, which
// sgm_batch_noise_part ensures.
std::vector<float> hann(int n)
{
    std::vector<float> u(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        u[i] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * i / (n - 1.0))));
    return u;
}

// The callers dereference the result without a check, so each frame needs a noise member.
const sgm_noise* noise_of(const sgm_member_table* frame)
{
    return static_cast<const sgm_noise*>(sgm_member_table_get(frame, SGM_FRM_NOISE));
}

// Band noise of every channel, each under its energy envelope.
std::vector<float> channel_noise(const sgm_synth_options* options, const sgm_frame_sequence* sequence,
                                 const float* f0, const sgm_batch_grid& grid, const std::vector<float>& u)
{
    const int n = grid.n;
    const int W2 = static_cast<int>(u.size());
    std::vector<float> z0(static_cast<size_t>(n), 0.0f);
    const int channels = *sgm_member_int(sequence->config, SGM_CFG_CHANNEL_COUNT);
    const float* edges = sgm_member_float_array(sequence->config, SGM_CFG_CHANNEL_EDGES);
    const int edge_count = sgm_float_array_length(edges);
    const sgm_harmonics empty{nullptr, nullptr, 0};
    std::vector<float> g(static_cast<size_t>(n));
    // One seeded source runs through the channels in turn: equal seeds repeat the noise, and
    // drawing more or less for one channel changes the later ones.
    sgm_random_source source = sgm_seeded_random_source(options->noise_seed);
    for (int k = 0; k < channels && (k == 0 || k - 1 < edge_count); ++k) {
        const float lo = k == 0 ? 0.0f : edges[k - 1];
        // Channel k lies between edges k - 1 and k, and the last one reaches up to Nyquist. Three
        // edges with four channels thus cover the full range.
        const float hi = k == channels - 1 || k >= edge_count ? grid.fs / 2.0f : edges[k];
        // Stopping here rather than skipping relies on ascending edges.
        if (lo >= grid.fs / 2.0f)
            break;
        float* e = sgm_band_noise(n, lo / grid.fs, hi / grid.fs, &source);
        std::fill(g.begin(), g.end(), 0.0f);
        for (int j = 0; j < grid.nfrm; ++j) {
            const sgm_noise* noise = noise_of(sequence->frames[j]);
            if (noise->channel_count <= k)
                continue;
            // Unvoiced frames pass no harmonics, so no modulation at the pitch rate is requested
            // for them.
            const sgm_harmonics* model = f0[j] > 0.0f ? noise->modulation[k] : &empty;
            float* r = sgm_synth_harmonics(options, model->amplitudes, model->phases, model->count, W2,
                                           f0[j] / grid.fs);
            for (int i = 0; i < W2; ++i) {
                // The window starts one hop before the frame and is two hops long, so it is
                // centred on the frame. At 44100 Hz and a hop of 5 ms it has 441 samples, and
                // neighbouring windows overlap by half with weights that sum to about one.
                const int at = static_cast<int>(std::round(i + (j - 1) * grid.hop * grid.fs));
                // The modulation can dip below minus the level; the floor keeps g from going
                // negative before its square root is taken.
                if (at >= 0 && at < n)
                    g[at] += std::max(r[i] + noise->level[k], 1e-8f) * u[i];
            }
            std::free(r);
        }
        // g holds energy, so its square root is the amplitude factor for the noise.
        for (int i = 0; i < n; ++i)
            z0[i] += e[i] * std::sqrt(g[i]);
        std::free(e);
    }
    return z0;
}

// Cuts a windowed segment around each frame, divides out its own smoothed spectrum, imposes the
// frame's envelope and overlap-adds the result into z, which must start zeroed.
void shape_noise(const sgm_frame_sequence* sequence, const sgm_batch_grid& grid, const std::vector<float>& z0,
                 const std::vector<float>& u, float* z)
{
    const int n = grid.n;
    const int W2 = static_cast<int>(u.size());
    // The next power of two above the window plus a margin that gives the shaped segment room to
    // spread: 441 samples give 561.2 and so 1024.
    const int C = 1 << static_cast<int>(std::ceil(std::log2(1.2 * W2 + 32.0)));
    float E = 0.0f;
    for (float v : u)
        E += v * v;
    const int points = *sgm_member_int(sequence->config, SGM_CFG_ENVELOPE_SIZE);
    const float nyquist = *sgm_member_float(sequence->config, SGM_CFG_NYQUIST);
    std::vector<float> axis(static_cast<size_t>(std::max(points, 1)));
    // Evenly spaced frequencies from 0 to nyquist; the inner maximum avoids a division by zero for
    // a single point.
    for (int i = 0; i < points; ++i)
        axis[i] = static_cast<float>(i) * nyquist / static_cast<float>(std::max(points - 1, 1));
    std::vector<float> block(static_cast<size_t>(C)), re(static_cast<size_t>(C)), im(static_cast<size_t>(C)),
        work(static_cast<size_t>(2 * C)), power(static_cast<size_t>(C / 2 + 1)), target(static_cast<size_t>(points));
    for (int j = 0; j < grid.nfrm; ++j) {
        const sgm_noise* noise = noise_of(sequence->frames[j]);
        const int size = std::min(noise->envelope_size, points);
        // Frames whose envelope stays below -100 dB throughout add nothing. The size test comes
        // first because the maximum of an empty range cannot be dereferenced.
        if (size < 1 || *std::max_element(noise->envelope, noise->envelope + size) < -100.0f)
            continue;
        const int cs = static_cast<int>(std::round(j * grid.hop * grid.fs));
        std::fill(block.begin(), block.end(), 0.0f);
        for (int i = 0; i < W2; ++i) {
            const int at = cs - W2 / 2 + i;
            // The segment sits in the middle of the block, with zeros on both sides and wherever
            // the window leaves the signal.
            block[C / 2 - W2 / 2 + i] = at >= 0 && at < n ? z0[at] * u[i] : 0.0f;
        }
        dsp_fft(block.data(), nullptr, re.data(), im.data(), C, work.data(), -1.0f);
        sgm_power_spectrum(re.data(), im.data(), C, power.data(), E);
        float* smooth = dsp_moving_average(power.data(), C / 2 + 1, 3.0f);
        const float* offset = sgm_member_float_array(sequence->frames[j], SGM_FRM_NOISE_OFFSET);
        const int offsets = offset != nullptr ? std::min(sgm_float_array_length(offset), size) : 0;
        // Points beyond the offset array, or all of them when there is none, take the envelope
        // unchanged.
        for (int i = 0; i < size; ++i)
            target[i] = i < offsets ? static_cast<float>(static_cast<double>(noise->envelope[i]) + offset[i] -
                                                         1.628604302181926)
                                    : noise->envelope[i];
        float* t = sgm_resample_to_grid(axis.data(), target.data(), size, C / 2, grid.fs / 2.0f);
        for (int k = 0; k < C / 2; ++k) {
            // exp(0.115129255 t) is 10^(t / 20), so 20 dB is a factor of 10. The root flattens the
            // segment's own spectrum, and 1e-8 avoids dividing by zero in empty bins.
            const float gain = std::exp(0.115129255f * t[k]) / std::sqrt(44100.0f / grid.fs * smooth[k] + 1e-8f);
            re[k] *= gain;
            im[k] *= gain;
        }
        // t covers bins 0 to C / 2 - 1 only, so the Nyquist bin copies its shaped neighbour.
        re[C / 2] = re[C / 2 - 1];
        im[C / 2] = im[C / 2 - 1];
        // Mirrors the conjugate into the upper half so that the inverse transform is real; its
        // imaginary output is not requested.
        for (int k = 1; k < C / 2; ++k) {
            re[C - k] = re[k];
            im[C - k] = -im[k];
        }
        dsp_fft(re.data(), im.data(), block.data(), nullptr, C, work.data(), 1.0f);
        // Ramps 16 samples at each end from 0 up to 15/16, so that the spread of the shaping
        // leaves no step at the block borders.
        for (int k = 0; k < 16 && k < C; ++k) {
            block[k] *= static_cast<float>(k) / 16.0f;
            block[C - 1 - k] *= static_cast<float>(k) / 16.0f;
        }
        for (int k = 0; k < C; ++k) {
            // Puts the block's middle back on the frame centre, matching how the segment was cut.
            const int at = cs - C / 2 + k;
            if (at >= 0 && at < n)
                z[at] += block[k];
        }
        std::free(smooth);
        std::free(t);
    }
}

void blend_inserts(const sgm_frame_sequence* sequence, const sgm_batch_grid& grid, float* z)
{
    for (int i = 0; i < grid.nfrm; ++i) {
        const auto* insert = static_cast<const sgm_waveform*>(sgm_member_table_get(sequence->frames[i], SGM_FRM_WAVEFORM));
        // The negated comparison also rejects a NaN sample rate.
        if (insert == nullptr || insert->count < 1 || !(insert->sample_rate > 0.0f))
            continue;
        int m = 0;
        float* r = dsp_resample(insert->samples, insert->count, &m, grid.fs / insert->sample_rate);
        // start_time is an offset in seconds from the frame's own position; samples that land
        // outside the grid are dropped below.
        const long s0 = std::lround(i * grid.hop * grid.fs) + std::lround(insert->start_time * grid.fs);
        for (int k = 0; k < m; ++k) {
            const long at = s0 + k;
            if (at < 0 || at >= grid.n)
                continue;
            float f = 1.0f;
            // Rises from 0 to 63/64 over the first 64 samples and falls from 63/64 to 1/64 over
            // the last 63. The end is tested first, so the falling ramp wins where a short insert
            // makes the two overlap.
            if (k >= m - 63)
                f = static_cast<float>(m - k) / 64.0f;
            else if (k <= 63)
                f = static_cast<float>(k) / 64.0f;
            const float a = insert->blend * f;
            // Outside the ramps a blend of 1 replaces the noise and 0 leaves it as it is.
            z[at] = a * r[k] + (1.0f - a) * z[at];
        }
        std::free(r);
    }
}
} // namespace

// Inserts come last because they mix with the finished noise; run earlier, they would have shaped
// noise added on top. The caller frees the returned array.
float* sgm_batch_noise_part(const sgm_synth_options* options, const sgm_frame_sequence* sequence, const float* f0,
                            const sgm_batch_grid& grid)
{
    const int W2 = std::max(static_cast<int>(std::round(2.0f * grid.hop * grid.fs)), 2);
    const std::vector<float> u = hann(W2);
    const std::vector<float> z0 = channel_noise(options, sequence, f0, grid, u);
    float* z = static_cast<float*>(sgm_calloc(static_cast<size_t>(grid.n > 1 ? grid.n : 1), sizeof(float)));
    shape_noise(sequence, grid, z0, u, z);
    blend_inserts(sequence, grid, z);
    return z;
}
