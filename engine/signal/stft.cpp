/*
 * Turns a signal into magnitude and phase rows and back by overlap-add. Analysis cuts a frame
 * around each centre, windows it, rotates its centre to index 0 and transforms it, so phases are
 * measured from the frame's centre. Synthesis mirrors the half spectrum, inverts it, undoes the
 * rotation and tapers the ends before the frames are summed. Each worker thread owns a scratch
 * block of 5 * g floats, which both directions carve up by fixed offsets. Arguments are checked
 * before the parallel regions, since an exception must not leave one.
 */
#include "engine/signal/stft.h"

#include "engine/signal/fast_math.h"
#include "engine/signal/fft.h"
#include "engine/signal/filters.h"
#include "engine/signal/input_checks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, but 12 & 11 is 8. A
// size of 1 is refused.
bool is_power_of_two(int g)
{
    return g >= 2 && (g & (g - 1)) == 0;
}

// The frame's centre goes to index 0 of the g-point buffer, its first half wrapping to the end.
void place_zero_phase(const float* frame, int L, float* buf, int g)
{
    // With L = 4 and g = 8, frame[2..3] go to buf[0..1] and frame[0..1] to buf[6..7]. L must not
    // exceed g, or the two halves would collide.
    const int h = L / 2;
    std::memset(buf, 0, sizeof(float) * static_cast<size_t>(g));
    for (int k = 0; k < h; ++k) {
        buf[k] = frame[h + k];
        buf[g - h + k] = frame[k];
    }
}

void analyse_frame(const float* x, int n, int centre, int L, int g, const float* window, int remove_mean,
                   float* scratch, float* magnitude, float* phase)
{
    // Scratch layout: 2g floats of FFT work space, then g each for the placed frame, the real part
    // and the imaginary part.
    float* work = scratch;
    float* placed = scratch + 2 * g;
    float* re = placed + g;
    float* im = re + g;
    std::vector<float> frame(static_cast<size_t>(L > 0 ? L : 1), 0.0f);
    // Samples outside the signal read as zero: centre 1 with L = 4 starts at -1 and gives 0, x[0],
    // x[1], x[2].
    const int start = centre - L / 2;
    for (int k = 0; k < L; ++k) {
        const int i = start + k;
        frame[k] = i >= 0 && i < n ? x[i] : 0.0f;
    }
    // The mean is taken before windowing and includes any zeros padded in beyond the signal's
    // ends. It stays 0 when removal is off, so the loop below serves both cases.
    float mean = 0.0f;
    if (remove_mean && L > 0) {
        for (int k = 0; k < L; ++k)
            mean += frame[k];
        mean /= static_cast<float>(L);
    }
    for (int k = 0; k < L; ++k)
        frame[k] = (frame[k] - mean) * window[k];
    place_zero_phase(frame.data(), L, placed, g);
    dsp_fft(placed, nullptr, re, im, g, work, -1.0f);
    // The input is real, so bins above g/2 would only repeat these as conjugates.
    for (int k = 0; k <= g / 2; ++k) {
        if (magnitude != nullptr)
            magnitude[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        if (phase != nullptr)
            phase[k] = static_cast<float>(std::atan2(static_cast<double>(im[k]), static_cast<double>(re[k])));
    }
}

// One frame of the resynthesis: the Hermitian spectrum, its inverse transform moved back from
// zero phase, and the taper at both ends.
void synthesise_frame(const float* magnitude, const float* phase, int g, const float* taper, int d, float* work,
                      float* y)
{
    float* re = work + 2 * g;
    float* im = re + g;
    float* x = im + g;
    for (int k = 0; k <= g / 2; ++k) {
        re[k] = magnitude[k] * dsp_fast_cos(phase[k]);
        im[k] = magnitude[k] * dsp_fast_sin(phase[k]);
    }
    // The top bin takes its lower neighbour's value, so the last entry of each row has no effect
    // on the output.
    if (g % 2 == 0) {
        re[g / 2] = re[g / 2 - 1];
        im[g / 2] = im[g / 2 - 1];
    }
    // Conjugate symmetry makes the inverse real, which is why no imaginary output is requested.
    // For g = 8, bin 5 is the conjugate of bin 3.
    for (int k = g / 2 + 1; k < g; ++k) {
        re[k] = re[g - k];
        im[k] = -im[g - k];
    }
    dsp_fft(re, im, x, nullptr, g, work, 1.0f);
    // Undoes the zero-phase rotation: for g = 8, x[4..7] come first and x[0..3] follow, putting
    // the centre at y[4].
    const int half = (g + 1) / 2;
    for (int k = 0; k < g / 2; ++k)
        y[k] = x[half + k];
    for (int k = 0; k < half; ++k)
        y[g / 2 + k] = x[k];
    // dsp_istft limits d to g/2, so no sample is tapered from both ends.
    for (int k = 0; k < d; ++k) {
        y[k] *= taper[k];
        y[g - 1 - k] *= taper[k];
    }
}
} // namespace

void dsp_stft(const float* x, int n, const int* centres, const int* lengths, int F, int g, const char* window,
              int remove_mean, int quality, float* overlap_gain, float* window_sum, float** magnitudes,
              float** phases)
{
    sgm_require(is_power_of_two(g), "dsp_stft", "the FFT size is not a power of two");
    for (int i = 0; i < F; ++i)
        sgm_require(lengths[i] >= 0 && lengths[i] <= g, "dsp_stft", "a frame is longer than the FFT size");
    const bool shared = overlap_gain != nullptr || window_sum != nullptr;
    if (shared) {
        sgm_require(F >= 1, "dsp_stft", "no frame to take the shared window from");
        for (int i = 1; i < F; ++i)
            sgm_require(lengths[i] == lengths[0], "dsp_stft", "frames with a shared window differ in length");
    }
    // The gain loop below steps by this hop, so a hop of zero would never finish.
    if (overlap_gain != nullptr)
        sgm_require(F >= 2 && centres[1] > centres[0], "dsp_stft", "the overlap gain needs a positive hop");
    float* shared_window = nullptr;
    if (shared) {
        shared_window = dsp_window(window, lengths[0], quality);
        if (window_sum != nullptr) {
            float s = 0.0f;
            for (int k = 0; k < lengths[0]; ++k)
                s += shared_window[k];
            *window_sum = s;
        }
        // Sums window samples one hop apart, which is what overlapping copies add up to at one
        // point: length 8 with hop 4 gives w[0] + w[4]. Only the first two centres set the hop.
        if (overlap_gain != nullptr) {
            const int hop = centres[1] - centres[0];
            float s = 0.0f;
            for (int k = 0; k < lengths[0]; k += hop)
                s += shared_window[k];
            *overlap_gain = s;
        }
    }
#pragma omp parallel
    {
        std::vector<float> scratch(static_cast<size_t>(5 * g));
#pragma omp for schedule(static)
        for (int i = 0; i < F; ++i) {
            // Without a shared window each frame builds one for its own length and frees it after
            // use.
            float* w = shared ? shared_window : dsp_window(window, lengths[i], quality);
            analyse_frame(x, n, centres[i], lengths[i], g, w, remove_mean, scratch.data(),
                          magnitudes != nullptr ? magnitudes[i] : nullptr, phases != nullptr ? phases[i] : nullptr);
            if (!shared)
                std::free(w);
        }
    }
    std::free(shared_window);
}

float* dsp_istft(const float* const* magnitudes, const float* const* phases, int H, int F, int O, int b, float s,
                 int c, int d, int* out_length)
{
    const int g = H * b * c;
    sgm_require(is_power_of_two(g), "dsp_istft", "the FFT size is not a power of two");
    sgm_require(d >= 0 && d <= g / 2, "dsp_istft", "the taper is longer than half the FFT size");
    sgm_require(F >= 0 && O >= 0, "dsp_istft", "negative frame count or offset");
    const int length = O + H * F;
    // The rising half of a Hann window of 2d points, starting at exactly 0; d = 2 gives 0 and
    // 0.75. One element is kept even when d is 0.
    std::vector<float> taper(static_cast<size_t>(d > 0 ? d : 1));
    for (int k = 0; k < d; ++k)
        taper[k] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * k / (2.0 * d - 1.0))));
    // Frames are made in parallel but summed in frame order, so the sum does not depend on the
    // number of threads.
    std::vector<float> frames(static_cast<size_t>(g) * static_cast<size_t>(F));
#pragma omp parallel
    {
        std::vector<float> work(static_cast<size_t>(5 * g));
#pragma omp for schedule(static)
        // Each frame writes only its own slice of g floats, so the threads need no locking.
        for (int i = 0; i < F; ++i)
            synthesise_frame(magnitudes[i], phases[i], g, taper.data(), d, work.data(),
                             frames.data() + static_cast<size_t>(i) * g);
    }
    float* out = static_cast<float*>(sgm_calloc(static_cast<size_t>(length > 1 ? length : 1), sizeof(float)));
    const float inv_s = 1.0f / s;
    for (int i = 0; i < F; ++i) {
        const float* y = frames.data() + static_cast<size_t>(i) * g;
        for (int k = 0; k < g; ++k) {
            // Puts y[g/2] of frame i at O + H * i. With g = 8, H = 4 and O = 0, frame 0 spans -4
            // to 3 and only 0 to 3 are kept; samples past the end are dropped likewise.
            const int j = O + H * i - g / 2 + k;
            if (j >= 0 && j < length)
                out[j] += y[k] * inv_s;
        }
    }
    *out_length = length;
    return out;
}
