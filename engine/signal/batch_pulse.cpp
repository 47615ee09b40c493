// Voiced part of the batch synthesis in pulse mode: glottal pulses placed to match each frame's
// source phase, cross-faded with harmonics by a weight that ramps in once three pulse frames
// have passed and out when the pulses stop.
#include "engine/signal/batch_synthesis_internal.h"
#include "engine/signal/errors.h"
#include "engine/signal/glottal.h"
#include "engine/signal/harmonics.h"
#include "engine/signal/layers.h"
#include "engine/signal/stream_synth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
// h, p and w span the whole output and are mixed only at the end. The scalars carry the pulse
// train from one voiced frame to the next, and skipped frames leave them as they are.
struct pulse_state {
    std::vector<float> h, p, w;
    float Q = 0.0f;  // next pulse position, samples
    int k0 = 0;      // next weight index to write
    float wc = 0.0f; // current weight of the pulses
    int K = 0;       // pulse frames in a row, 0 .. 3
};

// The phase target: where the frame's next pulse sits, in samples.
float pulse_target(const dsp_lf_params& lf, float f0, float theta, float T0, int centre)
{
    float phase = 0.0f;
    float* m = dsp_lf_spectrum(&f0, 1, &phase, lf);
    std::free(m);
    float phi = phase - 1.5707964f;
    theta = static_cast<float>(theta - std::round(theta / (2.0 * M_PI)) * (2.0 * M_PI));
    if (phi < theta)
        phi += std::trunc((theta - phi) * 0.15915494f + 1.0f) * 6.2831855f;
    // phi is not below theta here, so d ends up between 0 and one turn and the target lies within
    // one period after the centre. With phi - theta = 1.5 pi, fmod gives 0.5 pi, less pi is -0.5
    // pi, and the added turn restores 1.5 pi; for T0 = 100 that is 75 samples.
    double d = std::fmod(static_cast<double>(phi) - theta + M_PI, 2.0 * M_PI) - M_PI;
    if (d < 0.0)
        d += 2.0 * M_PI;
    return static_cast<float>(T0 * d / (2.0 * M_PI)) + static_cast<float>(centre);
}

void render_pulses(pulse_state& s, sgm_member_table* frame, const sgm_member_table* config, const dsp_lf_params& lf,
                   int m, float T, float fs)
{
    const float* nyquist = sgm_member_float(config, SGM_CFG_NYQUIST);
    const float* scale = sgm_member_float(config, SGM_CFG_HIGHPASS_SCALE);
    if (nyquist == nullptr || scale == nullptr)
        return;
    const auto* callback = static_cast<const sgm_pulse_callback*>(sgm_member_table_get(frame, SGM_FRM_PULSE_CALLBACK));
    std::vector<dsp_lf_params> params(static_cast<size_t>(m), lf);
    std::vector<float> t(static_cast<size_t>(m));
    // Each pulse starts from the frame's own parameters, so what a callback changes for one pulse
    // does not carry over to the next. Its offset is in seconds and becomes samples here.
    for (int j = 0; j < m; ++j) {
        float offset = 0.0f;
        if (callback != nullptr && callback->callback != nullptr) {
            sgm_pulse_params pp;
            sgm_lf_to_pulse_params(&pp, &lf);
            callback->callback(&pp, &offset, callback->user_data, frame);
            sgm_pulse_params_to_lf(&params[j], &pp);
        }
        t[j] = fs * offset + s.Q + static_cast<float>(j) * T;
    }
    // The whole part of the first position goes into N and the fraction stays in t, so the pulses
    // keep their sub-sample placement.
    const int N = static_cast<int>(std::trunc(t[0]));
    for (float& v : t)
        v -= static_cast<float>(N);
    const float* envelope = sgm_member_float_array(frame, SGM_FRM_VT_ENVELOPE);
    const float points = static_cast<float>(sgm_float_array_length(envelope));
    // The smallest power of two that holds the envelope and two periods: 256 points and T = 200
    // give max(256, 400) and so 512.
    const int nfft = 1 << static_cast<int>(std::ceil(std::log2(std::max({points, 2.0f * T, 2.0f}))));
    float* q = sgm_synth_pulse_train(frame, params.data(), t.data(), m, static_cast<int>(std::trunc(T)), nfft,
                                     *nyquist, *scale, fs);
    const int n = static_cast<int>(s.p.size());
    // The buffer begins one period ahead of the first pulse, hence the - T. Overlapping output of
    // successive frames adds up.
    for (int j = 0; j < nfft; ++j) {
        const int index = static_cast<int>(std::trunc(static_cast<float>(N + j) - T));
        if (index >= 0 && index < n)
            s.p[index] += q[j];
    }
    std::free(q);
}

// Moves the pulse weight from k0 up to the centre; false when it was already fully in.
bool advance_weight(pulse_state& s, bool request, int centre, float step)
{
    const int end = std::min(centre, static_cast<int>(s.w.size()));
    bool stepped = true;
    // The weight climbs only with the counter full and pulses still requested. stepped is read
    // before the climb, so the frame in which the weight reaches 1 still gets its harmonics.
    if (s.K == 3 && request) {
        stepped = s.wc < 1.0f;
        for (int i = s.k0; i < end; ++i) {
            if (s.wc < 1.0f)
                s.wc += step;
            s.w[i] = s.wc;
        }
    } else if (request || s.K > 0) {
        for (int i = s.k0; i < end; ++i)
            s.w[i] = s.wc;
    } else {
        for (int i = s.k0; i < end; ++i) {
            if (s.wc > 0.0f)
                s.wc -= step;
            s.w[i] = s.wc;
        }
        s.K = 0;
    }
    // Frames the caller skips do not move k0, so the next voiced frame fills the weights over the
    // whole span since the last one.
    s.k0 = centre;
    return stepped;
}

void add_harmonics(pulse_state& s, const sgm_synth_options* options, sgm_member_table* frame,
                   const sgm_member_table* config, const std::vector<float>& window, float f0, int centre, int L,
                   float fs)
{
    if (sgm_member_table_get(frame, SGM_FRM_HARMONICS) == nullptr)
        sgm_frame_to_harmonic_layer(frame, config);
    const auto* h = static_cast<const sgm_harmonics*>(sgm_member_table_get(frame, SGM_FRM_HARMONICS));
    if (h == nullptr)
        return;
    float* y = sgm_synth_harmonics(options, h->amplitudes, h->phases, std::min(h->count, 2048), 2 * L, f0 / fs);
    const int n = static_cast<int>(s.h.size());
    for (int k = 0; k < 2 * L; ++k) {
        const int i = centre - L + k;
        if (i >= 0 && i < n)
            s.h[i] += y[k] * window[k];
    }
    std::free(y);
}
} // namespace

float* sgm_batch_pulse_part(const sgm_synth_options* options, sgm_frame_sequence* sequence, const float* f0,
                            const sgm_batch_grid& grid)
{
    pulse_state s;
    s.h.assign(static_cast<size_t>(grid.n), 0.0f);
    s.p.assign(static_cast<size_t>(grid.n), 0.0f);
    s.w.assign(static_cast<size_t>(grid.n), 0.0f);
    const int L = grid.L;
    std::vector<float> window(static_cast<size_t>(2 * L));
    // A raised cosine over two hops: with centres L samples apart, the falling half of one frame
    // and the rising half of the next add up to about 1.
    for (int j = 0; j < 2 * L; ++j)
        window[j] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * j / (2.0 * L - 1.0))));
    for (int i = 0; i < grid.nfrm; ++i) {
        sgm_member_table* frame = sequence->frames[i];
        const float* source_phase = sgm_member_float_array(frame, SGM_FRM_SOURCE_PHASE);
        const float* rd = sgm_member_float(frame, SGM_FRM_RD);
        if (f0[i] == 0.0f || source_phase == nullptr || rd == nullptr ||
            sgm_member_table_get(frame, SGM_FRM_VT_ENVELOPE) == nullptr)
            continue;
        const int centre = i * L;
        const int* mode = sgm_member_int(frame, SGM_FRM_PULSE_MODE);
        const bool request = mode != nullptr && *mode == 1;
        // Decided before K changes, so the frame whose pulses bring K down to 0 is still rendered
        // while its weight starts to fade.
        const bool render = request || s.K > 0;
        const float T0 = grid.fs / f0[i];
        dsp_lf_params lf;
        dsp_lf_from_rd(&lf, *rd, 1.0f / f0[i], 1.0f);
        const float theta = sgm_float_array_length(source_phase) > 0 ? source_phase[0] : 0.0f;
        const float P = pulse_target(lf, f0[i], theta, T0, centre);
        float gap = P - s.Q;
        // After a long unvoiced stretch only the end of the gap is filled. With L = 200, T0 = 300,
        // Q = 0 and P = 10000, the limit is 600 and Q moves to 9400.
        const float limit = std::trunc(2.0f * std::max(static_cast<float>(L), T0));
        if (gap > limit) {
            s.Q = P - limit;
            gap = limit;
        }
        // The period is adjusted to fit a whole number of pulses between Q and P: a gap of 500 at
        // T0 = 300 gives m = 2 and T = 250. The pulse at P itself is left to the next voiced
        // frame.
        const int m = static_cast<int>(std::round(gap / T0));
        const float T = m > 0 ? gap / static_cast<float>(m) : T0;
        const float step = 1.0f / std::min(static_cast<float>(L), T);
        if (!render) {
            s.K = 0;
        } else if (m > 0) {
            render_pulses(s, frame, sequence->config, lf, m, T, grid.fs);
            // K grows by the number of pulses: m = 3 fills it at once, and without a request each
            // pulse takes one off again. It must be updated before advance_weight reads it.
            s.K = std::clamp(s.K + (request ? m : -m), 0, 3);
        }
        if (advance_weight(s, request, centre, step))
            add_harmonics(s, options, frame, sequence->config, window, f0[i], centre, L, grid.fs);
        s.Q = P;
    }
    float* v = static_cast<float*>(sgm_malloc(sizeof(float) * static_cast<size_t>(grid.n > 1 ? grid.n : 1)));
    for (int k = 0; k < grid.n; ++k)
        v[k] = static_cast<float>((1.0 - s.w[k]) * s.h[k] + static_cast<double>(s.w[k]) * s.p[k]);
    return v;
}
