/*
 * Measures, mixes and reads out single acoustic frames held as flat lists of floats, either
 * unsplit or split into three leading values, a first part and a second part. The layout check
 * comes before any offset into the first part is used, so those reads stay within the list. The
 * one-to-one distance defines the metric; the batch form repeats its arithmetic four frames at a
 * time and falls back to it for the rest.
 */
#include "engine/voicedb/types/acoustic_frame.h"

#include "engine/voicedb/types/block_base.h"

#include <algorithm>

namespace qlx {

bool acoustic_frame::has_valid_layout() const
{
    if (first_size == 0 && second_size == 0)
        return true;
    if (first_size < 0 || second_size < 0)
        return false;
    // Sizes 25 and 5, for example, need exactly 33 values.
    return values.size() == 3u + static_cast<size_t>(first_size) + static_cast<size_t>(second_size);
}

double acoustic_frame::distance(const acoustic_frame& other, float floor) const
{
    if (values.size() != other.values.size() || !has_valid_layout())
        throw block_base::not_applicable_error();
    // With a first part, only that part counts; otherwise the mean runs over all values.
    const size_t n = first_size > 0 ? static_cast<size_t>(first_size) : values.size();
    const size_t begin = first_size > 0 ? 3 : 0;
    double sum = 0.0;
    for (size_t i = begin; i < begin + n; ++i) {
        // Flooring both sides makes values below the floor equal: with floor -10, -12 against -8
        // gives -2, which adds 4.
        const float d = std::max(values[i], floor) - std::max(other.values[i], floor);
        sum += static_cast<double>(d * d);
    }
    return sum / static_cast<double>(n);
}

void acoustic_frame::distances(const acoustic_frame* const* others, int count, float floor, double* out) const
{
    int j = 0;
    if (has_valid_layout()) {
        const size_t n = first_size > 0 ? static_cast<size_t>(first_size) : values.size();
        const size_t begin = first_size > 0 ? 3 : 0;
        const auto fits = [&](const acoustic_frame* other) { return other->values.size() == values.size(); };
        const float* x = values.data() + begin;
        // Ten fitting frames go as 0-3 and 4-7, then 8 and 9 singly. A misfit ends the grouping
        // for good, and results before it are already written when it raises.
        for (; j + 4 <= count && fits(others[j]) && fits(others[j + 1]) && fits(others[j + 2]) && fits(others[j + 3]);
             j += 4) {
            const float* a = others[j]->values.data() + begin;
            const float* b = others[j + 1]->values.data() + begin;
            const float* c = others[j + 2]->values.data() + begin;
            const float* e = others[j + 3]->values.data() + begin;
            double sa = 0.0, sb = 0.0, sc = 0.0, se = 0.0;
            for (size_t i = 0; i < n; ++i) {
                const float v = std::max(x[i], floor);
                const float da = v - std::max(a[i], floor);
                const float db = v - std::max(b[i], floor);
                const float dc = v - std::max(c[i], floor);
                const float de = v - std::max(e[i], floor);
                // Squared in float, then widened, as in distance(); another order could change the
                // bits.
                sa += static_cast<double>(da * da);
                sb += static_cast<double>(db * db);
                sc += static_cast<double>(dc * dc);
                se += static_cast<double>(de * de);
            }
            out[j] = sa / static_cast<double>(n);
            out[j + 1] = sb / static_cast<double>(n);
            out[j + 2] = sc / static_cast<double>(n);
            out[j + 3] = se / static_cast<double>(n);
        }
    }
    // The rest, and any frame that does not fit, one by one: a misfit raises as distance() does.
    for (; j < count; ++j)
        out[j] = distance(*others[j], floor);
}

// Weight 0 keeps this frame and 1 takes the other's values; values past the shorter frame stay
// unchanged.
void acoustic_frame::blend(const acoustic_frame& other, float weight)
{
    const size_t n = std::min(values.size(), other.values.size());
    for (size_t i = 0; i < n; ++i)
        values[i] += (other.values[i] - values[i]) * weight;
}

std::vector<float> acoustic_frame::feature_vector(bool with_f0) const
{
    if (!has_valid_layout() || (with_f0 && values.size() < 2))
        throw block_base::not_applicable_error();
    std::vector<float> features;
    if (with_f0)
        features.push_back(values[1]);
    // An unsplit frame adds nothing here, so its result is empty or holds just values[1].
    if (first_size > 0)
        features.insert(features.end(), values.begin() + 3, values.begin() + 3 + first_size);
    return features;
}

} // namespace qlx
