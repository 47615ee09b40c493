/*
 * Joins the frames of a new unit onto the tail of those already staged. The last staged frames
 * overlap the frames of the block before i0; join_block asks join_weights for crossfade weights
 * over that overlap, blends into the staged frames in place, appends the rest of the block and
 * remembers the phone for the next join. The weights depend on which side recorded the wanted
 * phoneme, on its category and, where neither side leads, on a warp solved over frame distances.
 * Vowels recorded on both sides are first drawn together by bridge_vowel_join, which changes the
 * frames themselves.
 */
#include "engine/standard/engine/unit_selector.h"

#include "engine/standard/time_warp.h"
#include "engine/voicedb/types/acoustic_distance.h"

#include <algorithm>
#include <cmath>

namespace qlx {

namespace {

constexpr std::int32_t stop_joint = 2;
constexpr std::int32_t affricate_joint = 3;

// Which side sings the genuine target phoneme decides the crossfade: 0 both or neither (placed
// by cost), 1 the new unit (it takes over early), 2 the staged tail (the new unit enters late).
enum join_type { cost_placed = 0, new_unit_leads = 1, staged_tail_leads = 2 };

// Climbs from 0 and stays at 1: length 5 and width 2 give 0, 0.5, 1, 1, 1. A width of 0 gives 1
// throughout, with no division.
std::vector<float> ramp(int length, float width)
{
    std::vector<float> w(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        w[static_cast<std::size_t>(i)] = static_cast<float>(i) < width ? static_cast<float>(i) / width : 1.0f;
    return w;
}

} // namespace

std::vector<float> unit_selector::join_weights(staged_frames& staged, vocoder_block& block, const phone_record& r, int i0,
                                               std::vector<float>& second, std::vector<float>& third) const
{
    const std::string wanted = r.target.context_at(0);
    const std::string recorded = r.unit.phoneme();
    // With no phone joined yet there is no earlier unit to ask, so the staged side counts as
    // recorded like the new one.
    const std::string staged_from = last_duration > 0.0 ? last_unit.next().phoneme() : recorded;
    const std::int32_t category = dictionary.get_category(wanted);
    const bool vowel = dictionary.is_vowel(wanted);
    const bool plosive = category == stop_joint || category == affricate_joint;
    const int s = static_cast<int>(staged.size());
    const int length = std::min(i0, s);
    // In frames: an overlap of 20 gives 6 for a vowel and 5, the cap, for other phonemes.
    const float fade = std::min(0.3f * static_cast<float>(length), vowel ? 10.0f : 5.0f);
    const double period = frames_vocoder->get_settings().frame_period;

    join_type type = cost_placed;
    if (fixed_join_rule)
        type = plosive ? new_unit_leads : cost_placed;
    else if (wanted == staged_from)
        type = wanted == recorded ? (plosive ? new_unit_leads : cost_placed) : staged_tail_leads;
    else if (wanted == recorded)
        type = new_unit_leads;
    if (category == category_breath)
        type = staged_tail_leads;

    std::vector<float> main(static_cast<std::size_t>(length));
    const auto at = [](int i) { return static_cast<std::size_t>(i); };
    if (category == category_silence) {
        for (int i = 0; i < length; ++i)
            main[at(i)] = static_cast<float>(i) / static_cast<float>(length);
    } else if (type == staged_tail_leads) {
        // With length 20 and fade 5 the weight is 0 up to frame 15, then 0.2, 0.4, 0.6 and 0.8.
        for (int i = 0; i < length; ++i)
            main[at(i)] = static_cast<float>(i) >= static_cast<float>(length) - fade
                              ? (static_cast<float>(i) - static_cast<float>(length) + fade) / fade
                              : 0.0f;
    } else if (type == new_unit_leads && !plosive) {
        main = ramp(length, fade);
    } else if (type == new_unit_leads && r.unit.duration() > (i0 + 1) * period) {
        // The unit outlasts the overlap: main climbs slowly over the whole overlap, while second
        // reaches 1 within the fade.
        for (int i = 0; i < length; ++i)
            main[at(i)] = static_cast<float>(i) / static_cast<float>(length);
        second = ramp(length, fade);
    } else if (type == new_unit_leads && length > 0) {
        // A short closure: the new unit's burst lands where its recording has it.
        const auto label = r.unit.label();
        const int x = static_cast<int>(std::trunc((label.point - label.end) / period));
        // x is the label's point measured from its end, in frames. With length 20 and x 5, e is
        // 13: main stays 0 for 13 frames and climbs after, while second climbs through them and
        // then holds 1. An e of 0 skips the first branch, and with it the division by e.
        const int e = std::max(0, length - x - 2);
        second.assign(at(length), 1.0f);
        for (int i = 0; i < length; ++i) {
            if (i < std::min(length, e)) {
                main[at(i)] = 0.0f;
                second[at(i)] = static_cast<float>(i) / static_cast<float>(e);
            } else {
                main[at(i)] = static_cast<float>(i - e) / static_cast<float>(length - e);
            }
        }
        third = ramp(length, fade);
    } else if (type == cost_placed && length > 0) {
        // Must come before the distances are taken, as it shifts the very frames they compare.
        if (vowel && wanted == staged_from && wanted == recorded)
            bridge_vowel_join(staged, block, i0);
        // The warp is solved on at most 256 points. A longer overlap is sampled at even steps, so
        // 512 frames put point 3 at position 6, and the curve is stretched back to the full length
        // at the end.
        const int n = std::min(length, 256);
        const float step = 1.0f / static_cast<float>(n);
        warp_vector costs(n);
        const auto frame_distance = [&](int p) {
            const acoustic_frame* before = staged[at(s - length + p)]->acoustic.get();
            const acoustic_frame* after = block.frame_at(i0 - length + p)->acoustic.get();
            return before != nullptr && after != nullptr ? distance->distance(*before, *after) : 0.0;
        };
        for (int k = 0; k < n; ++k) {
            const float x = static_cast<float>(k) * step;
            const float position = x * static_cast<float>(length);
            const int p1 = std::clamp(static_cast<int>(position), 0, length - 1);
            const int p2 = std::clamp(static_cast<int>(position + 1.0f), 0, length - 1);
            const double d1 = frame_distance(p1);
            const double d2 = frame_distance(p2);
            double cost = d1 + (position - static_cast<float>(p1)) * (d2 - d1);
            // This surcharge and the next one apply only under fixed_join_rule; otherwise such a
            // phoneme has already gone to the side that recorded it.
            if (x > 0.5f && wanted == recorded && wanted != staged_from)
                cost += 10.0;
            if (x < 0.5f && wanted == staged_from && wanted != recorded)
                cost += 10.0;
            costs[k] = static_cast<float>(cost);
        }
        const warp_vector positions = solve_boundary_warp(boundary_problem(costs, crossfade_sharpness));
        std::vector<float> curve(positions.data(), positions.data() + n);
        main = n == length ? curve : resample_linear(curve, length);
    }
    if (second.empty())
        second = main;
    // The staged tail holds what was recorded after the unit before, another phoneme than this
    // consonant (a vowel after the "s" of "s t"): where the two differ in voicing, the
    // consonant's own recording sings the frame, so that it keeps its own voicing.
    if (type == new_unit_leads && wanted != staged_from && !fixed_join_rule && !vowel && category != category_silence
        && category != category_breath)
        for (int i = 0; i < length; ++i)
            if (staged[at(s - length + i)]->is_voiced() != block.frame_at(i0 - length + i)->is_voiced()) {
                main[at(i)] = second[at(i)] = 1.0f;
                if (!third.empty())
                    third[at(i)] = 1.0f;
            }
    return main;
}

// Acts on the overlap and on up to bridge_context frames either side of it, and gives up before
// changing anything if one of those frames has no acoustic data.
void unit_selector::bridge_vowel_join(staged_frames& staged, vocoder_block& block, int i0) const
{
    const auto s = static_cast<int>(staged.size());
    const int length = std::min(i0, s);
    const acoustic_frame* first = length > 0 ? staged[static_cast<std::size_t>(s - length)]->acoustic.get() : nullptr;
    // The first three values of a frame are never shifted, so a frame with no more than three has
    // nothing to move.
    if (first == nullptr || first->values.size() <= 3)
        return;
    const std::size_t n = first->values.size() - 3;
    const int before = std::min(bridge_context, s - length);
    const int after = std::min(bridge_context, block.size() - i0);
    const auto staged_frame = [&](int i) { return staged[static_cast<std::size_t>(i)]->acoustic.get(); };
    std::vector<const acoustic_frame*> tail, head, context;
    for (int i = s - length; i < s; ++i)
        tail.push_back(staged_frame(i));
    for (int i = i0 - length; i < i0; ++i)
        head.push_back(block.frame_at(i)->acoustic.get());
    for (int i = s - length - before; i < s - length; ++i)
        context.push_back(staged_frame(i));
    for (int i = i0; i < i0 + after; ++i)
        context.push_back(block.frame_at(i)->acoustic.get());
    const auto missing = [](const std::vector<const acoustic_frame*>& frames) {
        return std::find(frames.begin(), frames.end(), nullptr) != frames.end();
    };
    if (missing(tail) || missing(head) || missing(context))
        return;
    // All three estimates are taken before any frame moves, so both loops below work from the same
    // undisturbed statistics.
    const diagonal_gaussian tail_stats = distance->estimate_gaussian(tail);
    const diagonal_gaussian head_stats = distance->estimate_gaussian(head);
    const diagonal_gaussian context_stats = distance->estimate_gaussian(context);
    // For a tail mean of 2 and a head mean of 6, delta is 2; at full weight both sides meet at 4.
    std::vector<float> delta(n, 0.0f);
    for (std::size_t j = 0; j < n && 3 + j < tail_stats.mean.size(); ++j)
        delta[j] = (head_stats.mean[3 + j] - tail_stats.mean[3 + j]) / 2.0f;
    // Each side moves toward the other by up to half the difference, most near the join, by
    // how much more a frame resembles the overlap than its context.
    const auto shift = [&](vocoder_frame& frame, float w) {
        auto& values = frame.acoustic->values;
        std::vector<float> step(n);
        for (std::size_t j = 0; j < n && 3 + j < values.size(); ++j) {
            step[j] = w * delta[j];
            values[3 + j] += step[j];
        }
        frames_vocoder->add_to_frame(frame, step);
    };
    float w = 1.0f;
    // Runs backward from the join, as each weight builds on the one nearer to it: w falls by at
    // most 0.1 per frame until the cap below applies, so after 1 a likeness of 0.3 still gives
    // 0.9.
    for (int index = before + length - 1; index >= 0; --index) {
        vocoder_frame& frame = *staged[static_cast<std::size_t>(s - length - before + index)];
        if (!frame.acoustic)
            continue;
        const float near = distance->likelihood(tail_stats, *frame.acoustic);
        const float far = distance->likelihood(context_stats, *frame.acoustic);
        w = std::max(near / (near + far), w - 0.1f);
        // Caps the earliest ten frames at 0, 0.1, 0.2 and so on, so the shift starts from nothing
        // instead of with a jump.
        if (index < 10)
            w = std::min(w, static_cast<float>(index) * 0.1f);
        shift(frame, w);
    }
    w = 1.0f;
    for (int k = 0; k < i0 + after; ++k) {
        vocoder_frame& frame = *block.frame_at(k);
        // Block frames before the overlap were not part of the check above, so they can still lack
        // acoustic data.
        if (!frame.acoustic)
            continue;
        const float near = distance->likelihood(head_stats, *frame.acoustic);
        const float far = distance->likelihood(context_stats, *frame.acoustic);
        w = std::max(near / (near + far), w - 0.1f);
        // Fades out past i0: with after at 10, frame i0 + 5 gets at most 0.5 and the last one 0.1.
        if (k > i0)
            w = std::min(w, 1.0f - static_cast<float>(k - i0) / static_cast<float>(after));
        shift(frame, -w);
    }
}

void unit_selector::join_block(staged_frames& staged, vocoder_block& block, const phone_record& r, int i0)
{
    std::vector<float> second;
    std::vector<float> third;
    const std::vector<float> main = join_weights(staged, block, r, i0, second, third);
    const auto length = static_cast<int>(main.size());
    const auto s = static_cast<int>(staged.size());
    // With 30 staged frames and i0 at 8, staged 22 to 29 blend with block 0 to 7; a block of 50
    // then appends 42, for 72 in all.
    for (int i = 0; i < length; ++i) {
        const auto k = static_cast<std::size_t>(i);
        frames_vocoder->blend_frame(*staged[static_cast<std::size_t>(s - length + i)], *block.frame_at(i0 - length + i), main[k],
                                    second[k], third.empty() ? -1.0f : third[k]);
    }
    for (int i = std::max(i0, 0); i < block.size(); ++i)
        staged.emplace_back(block.frame_at(i)->clone());
    // The next join reads these to learn what its staged tail was recorded from; a last_duration
    // above 0 marks that a phone has been joined.
    last_duration = r.duration;
    last_next_duration = r.next_duration;
    last_target = r.target;
    last_unit = r.unit;
}

} // namespace qlx
