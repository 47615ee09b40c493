/*
 * Draws the pitch curve by overlap-add. A note contributes one span that covers itself and its
 * successor and holds the transition at their shared boundary, so from the second note on a frame
 * blends two spans whose weights add up to one. Vibrato goes onto the zeroed curve first and the
 * spans are added on top. One span's boundary and end are computed from the same sums as the next
 * span's start and boundary, so the blends meet without gaps.
 */
#include "engine/pitchapi/note_baseline.h"

#include "engine/synth/types/frame_period.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qlx {

namespace {

// The model's curves were drawn with these rounded constants; full precision would shift them.
constexpr double baseline_pi = 3.14159;
constexpr double baseline_two_pi = 6.28318;

float logistic(float z)
{
    return 1.0f / (1.0f + std::exp(-z));
}

// A Gaussian bump of width sigma at offset `from_centre`; a zero width has no bump rather than
// a 0/0 that would poison the curve.
double bump(double from_centre, double sigma)
{
    if (!(sigma > 0.0))
        return 0.0;
    const auto distance = static_cast<float>(from_centre);
    const auto width = static_cast<float>(sigma);
    return std::exp(-static_cast<double>(distance * distance) * 0.5 / static_cast<double>(width * width));
}

// A fade of length zero does not limit the envelope.
double fade_ratio(double time, double fade)
{
    return fade > 0.0 ? time / fade : std::numeric_limits<double>::infinity();
}

// The amplitudes start as the notes' own depths; the branch for the kind of transition then sets
// their signs. A positive centre shift makes the transition earlier: 0.02 puts its centre 20 ms
// before the note boundary.
struct span_shape {
    double amplitude_release; // Ar
    double amplitude_attack;  // Aa
    double centre_shift;      // τ
};

} // namespace

std::vector<float> note_baseline_curve(const std::vector<api::f0_note>& notes, bool vibrato, std::int32_t frames,
                                       double frame_period)
{
    const double x = frame_period;
    const double inverse = 1.0 / x;
    if (frames < 1) {
        double total = 0.0;
        for (const auto& n : notes)
            total += n.duration;
        frames = saturate_to<std::int32_t>(total * inverse);
    }
    const std::int32_t n_frames = std::max(frames, 0);
    std::vector<float> curve(static_cast<std::size_t>(n_frames), 0.0f);
    if (vibrato)
        add_note_vibrato(curve, notes, x);

    const std::size_t count = notes.size();
    double onset = 0.0;
    std::vector<float> span;
    for (std::size_t i = 0; i < count; ++i) {
        const api::f0_note& note = notes[i];
        const double d = note.duration;
        const double boundary = onset + d;
        const bool last = i + 1 == count;
        const api::f0_note& next = last ? note : notes[i + 1];

        const double p = note.pitch;
        const double sigma_release = 0.3 * note.time_right;
        span_shape shape{note.depth_right, 0.0, 0.0};
        double q = p;
        double sigma_attack = 0.025;
        // The last note stands in as its own successor, so its step is zero, and its span runs on
        // to the end of the curve: frames requested beyond the notes hold its pitch.
        double next_duration = static_cast<double>(n_frames) * x - boundary;
        if (!last) {
            q = next.pitch;
            sigma_attack = 0.3 * next.time_left;
            shape.amplitude_attack = next.depth_left;
            shape.centre_shift = next.transition_offset;
            next_duration = next.duration;
        }
        const double span_end = boundary + next_duration;

        const auto o = saturate_to<std::int32_t>(onset * inverse);
        const std::int32_t m = std::min(n_frames, saturate_to<std::int32_t>(span_end * inverse));
        const std::int32_t b = std::min(saturate_to<std::int32_t>(boundary * inverse), m);
        const std::int32_t length = m - o;
        const std::int32_t own = b - o;
        const std::int32_t following = m - b;
        // A span that starts past the curve's end (or runs backwards) has nothing to draw.
        if (length <= 0 || own < 0 || o < 0) {
            // The onset still advances, or the notes after a skipped one would be drawn too early.
            onset = boundary;
            continue;
        }

        span.assign(static_cast<std::size_t>(length), 0.0f);
        if (api::is_plain_rest(note)) {
            // Between sung notes at 60 and 64 this is the same line from 60 to 64 that the
            // previous span drew over the rest, so blending the two leaves it straight. A rest
            // that opens the list has no predecessor and starts from its own pitch.
            const double from = notes[i == 0 ? 0 : i - 1].pitch;
            for (std::int32_t k = 0; k < own; ++k)
                span[static_cast<std::size_t>(k)] = static_cast<float>(from + k * (q - from) / own);
            for (std::int32_t k = 0; k < following; ++k)
                span[static_cast<std::size_t>(own + k)] = static_cast<float>(q);
            shape.amplitude_release = 0.0;
            shape.amplitude_attack = -shape.amplitude_attack;
            // This shift cancels the 1.5 widths subtracted in the bump loop, so the attack bump
            // peaks right at the boundary where the next note begins; with the sign turned, a
            // positive depth starts that note from below.
            shape.centre_shift = 1.5 * sigma_attack;
        } else if (api::is_plain_rest(next)) {
            const double to = notes[std::min(i + 2, count - 1)].pitch;
            for (std::int32_t k = 0; k < own; ++k)
                span[static_cast<std::size_t>(k)] = static_cast<float>(p);
            for (std::int32_t k = 0; k < following; ++k)
                span[static_cast<std::size_t>(own + k)] = static_cast<float>(p + k * (to - p) / following);
            shape.amplitude_attack = 0.0;
            shape.amplitude_release = -shape.amplitude_release;
            // The mirror image: the release bump peaks on the boundary into the rest.
            shape.centre_shift = -1.5 * sigma_release;
        } else {
            // With both widths at 0.03 s this is 50, so 0.06 s after the centre z is 3 and the
            // step is about 95% done.
            const auto gamma = static_cast<float>(3.0 / (sigma_attack + sigma_release));
            for (std::int32_t k = 0; k < length; ++k) {
                const auto t = static_cast<float>(static_cast<float>(k * x) + (shape.centre_shift - d));
                // Two zero widths make a hard step; the centre frame itself sits halfway.
                const float z = t == 0.0f ? 0.0f : t * gamma;
                float value = static_cast<float>(p + (q - p) * static_cast<double>(logistic(z)));
                if (z < -10.0f)
                    value = static_cast<float>(p);
                else if (z > 10.0f)
                    value = static_cast<float>(q);
                span[static_cast<std::size_t>(k)] = value;
            }
            // With positive depths a rising step dips before the centre and overshoots after it,
            // and a falling one does the reverse. Equal pitches take the falling signs.
            if (p < q)
                shape.amplitude_release = -shape.amplitude_release;
            else
                shape.amplitude_attack = -shape.amplitude_attack;
        }

        for (std::int32_t k = 0; k < length; ++k) {
            const double u = k * x + (shape.centre_shift - d);
            const double g1 = bump(1.5 * sigma_release + u, sigma_release);
            const double g2 = bump(u - 1.5 * sigma_attack, sigma_attack);
            float& s = span[static_cast<std::size_t>(k)];
            s = static_cast<float>(static_cast<float>(s + shape.amplitude_release * g1) + shape.amplitude_attack * g2);
        }

        for (std::int32_t k = 0; k < own; ++k) {
            const std::int32_t f = o + k;
            float weight = 1.0f;
            // This rise across the note and the previous span's fall in the loop below add up to
            // 1, to about a millionth given the rounded pi: a quarter into the note they are 0.15
            // and 0.85. The first note has no previous span and keeps weight 1.
            if (i != 0) {
                const auto v = static_cast<float>((static_cast<float>(f * x) - onset) * (1.0 / d));
                weight = static_cast<float>((std::cos((v + 1.0) * baseline_pi) + 1.0) * 0.5);
            }
            curve[static_cast<std::size_t>(f)] += weight * span[static_cast<std::size_t>(k)];
        }
        for (std::int32_t k = 0; k < following; ++k) {
            const std::int32_t f = b + k;
            float weight = 1.0f;
            if (!last) {
                const auto v = static_cast<float>((static_cast<float>(f * x) - boundary) * (1.0 / next_duration));
                weight = static_cast<float>((std::cos(v * baseline_pi) + 1.0) * 0.5);
            }
            curve[static_cast<std::size_t>(f)] += weight * span[static_cast<std::size_t>(own + k)];
        }
        onset = boundary;
    }
    return curve;
}

void add_note_vibrato(std::vector<float>& curve, const std::vector<api::f0_note>& notes, double frame_period)
{
    const double x = frame_period;
    const double inverse = 1.0 / x;
    const auto size = static_cast<std::int64_t>(curve.size());
    double onset = 0.0;
    for (const api::f0_note& note : notes) {
        const double end = onset + note.duration;
        const double start = onset + note.vibrato_start;
        onset = end;
        if (api::is_plain_rest(note) || !(note.duration > note.vibrato_start))
            continue;
        const std::int64_t first = saturate_to<std::int32_t>(start * inverse);
        const std::int64_t stop = saturate_to<std::int32_t>(end * inverse);
        if (first >= stop)
            continue;
        for (std::int64_t f = std::max<std::int64_t>(first, 0); f < stop && f < size; ++f) {
            const double t = static_cast<double>(f) * x;
            // The phase counts from the vibrato's own start, so the sine begins at zero there
            // whatever the note's onset.
            const double tau = t - start;
            const double g = std::sin(baseline_two_pi * note.vibrato_rate * tau);
            // The smaller fade wins. With both fades at 0.1 s the envelope is 0.5 at 0.05 s after
            // the start, and a vibrato only 0.1 s long peaks at 0.5 without reaching full depth.
            const double ratio = std::min(fade_ratio(end - t, note.vibrato_fade_out), fade_ratio(tau, note.vibrato_fade_in));
            const float envelope = std::min(1.0f, static_cast<float>(ratio));
            float& c = curve[static_cast<std::size_t>(f)];
            c = static_cast<float>(c + static_cast<double>(envelope * static_cast<float>(g)) * note.vibrato_depth);
        }
    }
}

} // namespace qlx
