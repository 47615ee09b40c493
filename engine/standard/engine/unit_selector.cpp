/*
 * Builds the frames of a phone from its recorded unit and the unit after it. For each of the two
 * parts, part_map gives a list of recording times; build_phone_block joins the lists and reads
 * vocoder and acoustic frames at the same times, so both stay in step, then makes the block dense
 * and strips it. Breaths take a shorter path with linear maps, and overlay_breath can then raise
 * the levels of the staged tail with the result. Each map together with its padding fills its part
 * exactly, which keeps the boundary between the parts at frame i0.
 */
#include "engine/standard/engine/unit_selector.h"

#include "engine/standard/time_warp.h"
#include "engine/voicedb/database.h"

#include <algorithm>
#include <cmath>

namespace qlx {

namespace {

// Values of the dictionary's get_category. Parts in these two categories keep a linear map in
// part_map and are never warped.
constexpr std::int32_t stop_phoneme = 2;
constexpr std::int32_t affricate_phoneme = 3;
// Treated like a vowel by strip_vowel_member, though not by the maps.
constexpr std::int32_t coda_phoneme = 9;

// The distance settings a selector without its own uses.
const acoustic_distance default_distance_settings {};

// The frames of a ranged block's range as a plain block, and the time its first frame stands at.
std::unique_ptr<vocoder_block> range_of(const ranged_vocoder_block& ranged, double& start)
{
    // Maps hold times of the whole recording, while the slice starts at 0; retimed subtracts this
    // start. With range_begin 200 and a period of 0.005 s it is 1.0, so map time 1.03 becomes
    // 0.03.
    start = ranged.range_begin * ranged.frame_period;
    return std::unique_ptr<vocoder_block>(ranged.slice(ranged.range_begin, ranged.range_end));
}

} // namespace

// The dictionary is copied, but the vocoder and a distance passed in are kept as plain pointers
// and must outlive the selector.
unit_selector::unit_selector(const phoneme_dict& dictionary_, vocoder* vocoder_, const acoustic_distance* distance_)
    : dictionary(dictionary_), frames_vocoder(vocoder_), distance(distance_ != nullptr ? distance_ : &default_distance_settings)
{
}

void unit_selector::forget_last_phone()
{
    last_duration = 0.0;
    last_next_duration = 0.0;
    last_target = phoneme_target {};
    // A fresh phoneme_target has this flag false, so the cleared state has to set it separately.
    last_target.subdb_default = true;
    last_unit = unit_ref {};
}

// Stretching 4 values to 8 steps by 0.5: output 1 lies halfway between v[0] and v[1], and output
// 7, at position 3.5, repeats v[3] because nothing follows it. An empty v gives n zeros.
std::vector<float> resample_linear(const std::vector<float>& v, int n)
{
    std::vector<float> out(static_cast<std::size_t>(std::max(n, 0)));
    if (v.empty())
        return out;
    const auto l = static_cast<float>(v.size());
    for (int i = 0; i < n; ++i) {
        const float x = l / static_cast<float>(n) * static_cast<float>(i);
        const auto k = std::min(static_cast<std::size_t>(x), v.size() - 1);
        out[static_cast<std::size_t>(i)] = k + 1 == v.size() ? v[k] : v[k] + (x - static_cast<float>(k)) * (v[k + 1] - v[k]);
    }
    return out;
}

// The times stop one step short of the label's point: from 1.0 to 1.2 with n = 4 they are 1.0,
// 1.05, 1.1 and 1.15. A count of zero gives an empty map and no division.
std::vector<float> unit_selector::linear_time_map(const phone_record& r, int side, int n) const
{
    const auto label = (side == 1 ? r.unit : r.unit.next()).label();
    std::vector<float> map(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        map[static_cast<std::size_t>(i)] = static_cast<float>(label.start + (label.point - label.start) * i / n);
    return map;
}

std::vector<float> unit_selector::warped_time_map(double period, const phone_record& r, int side,
                                                  const ranged_acoustic_block& recorded, int n) const
{
    // For side 0 the target moves on by one phoneme, so context_at(0) names the part being mapped
    // on either side, and shifted(false) names the phoneme before it.
    const phoneme_target target = side == 1 ? r.target : r.target.shifted(true);
    const auto label = (side == 1 ? r.unit : r.unit.next()).label();
    const double start = label.start;
    const double centre = label.point;
    const std::unique_ptr<acoustic_block> span(recorded.slice_time(start, centre));
    const int c = span ? span->size() : 0;
    // A missing span counts as zero frames, so it also ends here with the linear map.
    if (n < 5 || c < 5)
        return linear_time_map(r, side, n);
    // The rate of a frame is the distance between its neighbours two before and two after, held
    // inside the span: frame 0 compares frames 0 and 2. The small addend keeps the rate of
    // identical frames above zero.
    warp_vector rates(c);
    for (int i = 0; i < c; ++i)
        rates[i] = static_cast<float>(distance->distance(*span->frame_at(std::max(0, i - 2)), *span->frame_at(std::min(i + 2, c - 1))) + 0.00001);
    // A stretched vowel onset after a consonant keeps its transition: the first half of the
    // curve never falls below its middle.
    if (period * n > centre - start && dictionary.is_vowel(target.context_at(0))
        && !dictionary.is_vowel(target.shifted(false).context_at(0))) {
        // A running maximum from the middle back to the start: with c = 6, first values 1, 5, 2, 3
        // become 5, 5, 3, 3.
        float highest = rates[c / 2];
        for (int k = c / 2 - 1; k >= 0; --k) {
            highest = std::max(highest, rates[k]);
            rates[k] = highest;
        }
    }
    // One coefficient for every five recorded frames, but at least 5: 29 frames give 5, 30 give 6.
    const int coefficients = c > 29 ? c / 5 : 5;
    int m = n;
    // The number of output frames the span would fill at its recorded speed.
    double natural = c * span->frame_period / period;
    // The problem is solved for at most 128 frames, and natural shrinks by the same factor to keep
    // the stretch ratio. With n = 256 and natural = 100, it solves 128 frames against 50.
    // Resampling later restores the count but not the scale of the values, so the division by the
    // reduced natural below stays right.
    if (m > 128) {
        natural = 128.0 / n * natural;
        m = 128;
    }
    warp_problem problem(m, rates, coefficients, natural);
    problem.smoothness = warp_weight;
    const warp_vector solved = solve_warp(problem);
    std::vector<float> positions(solved.data(), solved.data() + m);
    if (m != n)
        positions = resample_linear(positions, n);
    std::vector<float> map(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        map[static_cast<std::size_t>(j)] = static_cast<float>(start + positions[static_cast<std::size_t>(j)] * (centre - start) / natural);
    return map;
}

// Chooses the map for one part. The map may be shorter than n; the rest is reported in padding,
// and the caller must add that many default frames on the part's outer side.
std::vector<float> unit_selector::part_map(const phone_record& r, int side, int n, const ranged_acoustic_block& recorded,
                                           int& padding) const
{
    const double period = frames_vocoder->get_settings().frame_period;
    const std::string& phoneme = side == 1 ? r.target.phoneme : r.target.next_phoneme;
    const std::int32_t category = dictionary.get_category(phoneme);
    const auto label = (side == 1 ? r.unit : r.unit.next()).label();
    padding = 0;
    if (dictionary.is_vowel(phoneme) || category == category_silence) {
        const int d = static_cast<int>(std::trunc((label.point - label.start) / period));
        const int h = d / 2;
        // The whole part is first squeezed into h frames, then trimmed. With d = 20 and n = 6, h
        // is 10: side 1 drops the first 4 times, side 0 keeps the first 6.
        if (n < h) {
            // A short vowel or silence is cut from the middle of the recorded one, next to the
            // phone's boundary.
            std::vector<float> map = warped_time_map(period, r, side, recorded, h);
            if (side == 1)
                map.erase(map.begin(), map.begin() + (h - n));
            else
                map.resize(static_cast<std::size_t>(n));
            return map;
        }
        // A long silence is not stretched: with d = 20 and n = 50 it plays 20 frames at recorded
        // speed and leaves 30 as padding.
        if (n > d && category == category_silence) {
            padding = n - d;
            return linear_time_map(r, side, d);
        }
    }
    if (category == stop_phoneme || category == affricate_phoneme)
        return linear_time_map(r, side, n);
    return warped_time_map(period, r, side, recorded, n);
}

// The acoustic block gets the same period and frame count as the vocoder block it is bound to.
std::unique_ptr<vocoder_block> unit_selector::silent_block(int count) const
{
    auto block = frames_vocoder->make_block(encoding_dense, count);
    acoustic_block silence;
    silence.frame_period = block->frame_period;
    for (int i = 0; i < count; ++i)
        silence.push_frame(distance->make_default_frame());
    block->bind(silence);
    return block;
}

std::unique_ptr<vocoder_block> unit_selector::build_phone_block(const phone_record& r, int i0, int i1, const unit_frames* frames) const
{
    if ((dictionary.is_silence(r.target.phoneme) && dictionary.is_silence(r.target.next_phoneme)) || frames == nullptr
        || !frames->vocoder_frames || !frames->acoustic_frames)
        return silent_block(i0 + i1);
    const auto& recorded = *frames->acoustic_frames;
    int pad_left = 0;
    int pad_right = 0;
    // Left times come first and padding goes only to the outer ends, so the left part still covers
    // i0 frames when it is padded.
    std::vector<float> map = part_map(r, 1, i0, recorded, pad_left);
    const std::vector<float> right = part_map(r, 0, i1, recorded, pad_right);
    map.insert(map.end(), right.begin(), right.end());

    auto block = retimed(*frames->vocoder_frames, map, pad_left, pad_right);
    acoustic_block acoustic;
    // Padding and map repeat those of the vocoder frames, so that frame k of both blocks comes
    // from the same recording time.
    acoustic.frame_period = block->frame_period;
    for (int i = 0; i < pad_left; ++i)
        acoustic.push_frame(distance->make_default_frame());
    const std::unique_ptr<acoustic_block> retimed(recorded.resample(map));
    // Ownership of each frame passes to the new block; the resampled one is left with empty
    // pointers.
    for (auto& frame : retimed->frames)
        acoustic.push_frame(frame.release());
    for (int i = 0; i < pad_right; ++i)
        acoustic.push_frame(distance->make_default_frame());
    block->bind(acoustic);

    to_dense(block);
    strip_vowel_member(*block, r, i0, i1);
    return block;
}

// Joins left padding, retimed frames and right padding in the recording's own encoding; the
// callers convert the joined block afterwards.
std::unique_ptr<vocoder_block> unit_selector::retimed(const vocoder_block& recorded, const std::vector<float>& map, int pad_left,
                                                      int pad_right) const
{
    const int encoding = recorded.get_encoding();
    auto block = frames_vocoder->make_block(encoding, pad_left);
    // A ranged block holds only its range: retime a plain copy of it on times from its start.
    std::unique_ptr<vocoder_block> source;
    double start = 0.0;
    if (const auto* ranged = dynamic_cast<const ranged_vocoder_block*>(&recorded))
        source = range_of(*ranged, start);
    const vocoder_block& frames = source ? *source : recorded;
    std::vector<float> times(map.size());
    std::transform(map.begin(), map.end(), times.begin(), [start](float t) { return static_cast<float>(t - start); });
    block->append(*frames_vocoder->retime_block(frames, times));
    block->append(*frames_vocoder->make_block(encoding, pad_right));
    return block;
}

// The compact case converts the block in place, while the flat case replaces it, so pointers to
// the old block or its frames must not be kept across this call.
void unit_selector::to_dense(std::unique_ptr<vocoder_block>& block) const
{
    if (block->get_encoding() == encoding_compact)
        frames_vocoder->convert_block(*block, encoding_dense, true);
    else if (block->get_encoding() == encoding_flat)
        block.reset(frames_vocoder->convert_block(*block, encoding_dense, false));
}

std::unique_ptr<vocoder_block> unit_selector::build_breath_block(const phone_record& r, int i0, int i1,
                                                                 const vocoder_block& recorded) const
{
    const double period = frames_vocoder->get_settings().frame_period;
    const auto label = r.unit.label();
    const int d = static_cast<int>(std::trunc((label.point - label.start) / period));
    const bool silent = dictionary.is_silence(r.target.phoneme);
    int pad_left = 0;
    std::vector<float> map;
    // Only a silent left part is cut or padded. With d = 20, i0 = 6 keeps the last 6 of 10 times,
    // and i0 = 50 pads 30 frames in front of 20.
    if (silent && i0 < d / 2) {
        map = linear_time_map(r, 1, d / 2);
        map.erase(map.begin(), map.begin() + (d / 2 - i0));
    } else if (silent && i0 > d) {
        map = linear_time_map(r, 1, d);
        pad_left = i0 - d;
    } else {
        map = linear_time_map(r, 1, i0);
    }
    const std::vector<float> right = linear_time_map(r, 0, i1);
    map.insert(map.end(), right.begin(), right.end());
    auto block = retimed(recorded, map, pad_left, 0);
    to_dense(block);
    strip_vowel_member(*block, r, i0, i1);
    return block;
}

// Both ends are aligned. With 8 breath frames and 5 staged ones, breath frames 3 to 7 meet staged
// frames 0 to 4, and the earlier breath frames are ignored.
void unit_selector::overlay_breath(staged_frames& staged, const vocoder_block& breath) const
{
    const int n = breath.size();
    const auto s = static_cast<int>(staged.size());
    const int m = std::min(n, s);
    for (int k = 0; k < m; ++k) {
        const auto* source = dynamic_cast<const sgm_frame*>(breath.frame_at(n - m + k));
        auto* target = dynamic_cast<sgm_frame*>(staged[static_cast<std::size_t>(s - m + k)].get());
        if (source == nullptr || target == nullptr)
            continue;
        const std::vector<float> louder = sgm_frame_levels(*source);
        std::vector<float> levels = sgm_frame_levels(*target);
        // Frames of one vocoder have equal level counts; others are left alone.
        if (louder.size() != levels.size())
            continue;
        // The maximum is taken level by level, so a quieter breath never lowers what is already
        // staged.
        for (std::size_t j = 0; j < levels.size(); ++j)
            levels[j] = std::max(levels[j], louder[j]);
        target->set_levels(levels, false);
    }
}

void unit_selector::strip_vowel_member(vocoder_block& block, const phone_record& r, int i0, int i1) const
{
    // The names tested come from the context window, where a breath reads "sil", and not from the
    // phoneme as written.
    const auto sung_open = [&](const std::string& phoneme) {
        return dictionary.is_vowel(phoneme) || dictionary.get_category(phoneme) == coda_phoneme;
    };
    const auto strip = [&](int first, int last) {
        // The range is cut to the block's size, and frames of other types are passed over.
        for (int i = std::max(first, 0); i < last && i < block.size(); ++i)
            if (auto* frame = dynamic_cast<sgm_frame*>(block.frame_at(i)))
                frame->remove_member4();
    };
    if (sung_open(r.target.context_at(0)))
        strip(0, i0);
    if (sung_open(r.target.shifted(true).context_at(0)))
        strip(i0, i0 + i1);
}

} // namespace qlx
