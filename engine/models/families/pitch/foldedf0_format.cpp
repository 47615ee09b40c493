/*
 * Converts between notes and the numbers the pitch models work with. make_features builds a row
 * per note with the current phone set, squeezes the pitch into the normalizer's range, derives the
 * frame counts and normalizes the rows; decode maps model output back to semitones through the
 * same widened range. Both rely on the pointers that configure_children fills in, and
 * select_language changes the phone set used by later make_features calls.
 */
#include "engine/models/families/pitch/foldedf0_format.h"

#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/features/phoneset.h"
#include "engine/models/blocks/normalizers/normalizers.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/synth/types/frame_period.h"

#include <cmath>

namespace qlslab {

namespace {

// The bound keeps the float-to-integer cast in create defined. It is tested as a negated less-than
// so that NaN fails too.
constexpr float max_languages = 1 << 16;

} // namespace

void f0_note_features(const phoneset& set, std::vector<float>& row, const note& n)
{
    row.resize(f0_note_feature_count, 0.0f);
    const float pitch = static_cast<float>(n.pitch);
    // The small offset keeps the logarithm finite for a duration of 0, which gives about -6.91.
    const float log_duration = static_cast<float>(std::log(static_cast<double>(n.duration) + 0.001));
    const float count = static_cast<float>(n.phonemes.size());
    bool vowel = false;
    bool consonant = false;
    for (const std::string& p : n.phonemes) {
        const std::string cls = set.phoneme_class(p, "silence");
        if (cls == "vowel" || cls == "diphthong") {
            vowel = true;
            // One vowel settles both flags' use below, so later phonemes need no look.
            break;
        }
        if (cls != "breath" && cls != "silence")
            consonant = true;
    }
    const float v = vowel ? 1.0f : 0.0f;
    // Kind 1 never counts as a rest, and its phoneme count is fixed at 1. Kind 0 and notes without
    // phonemes are rests; other kinds are rests only if every phoneme is breath or silence. A kind
    // 2 note with one consonant and one vowel, pitch 60 and 0.5 s becomes 0, 0, 1, 2, 60, -0.69.
    if (n.kind == 1)
        row = {0, 1, v, 1, pitch, log_duration};
    else if (n.phonemes.empty())
        row = {1, 0, 0, 0, pitch, log_duration};
    else if (n.kind == 0)
        row = {1, 0, v, count, pitch, log_duration};
    else
        row = {vowel || consonant ? 0.0f : 1.0f, 0, v, count, pitch, log_duration};
}

foldedf0_format::foldedf0_format(hnni::backend* owner, std::int32_t feature_count, std::int32_t language_count,
                                 float frame_period, float pitch_margin)
    : hnni::component(owner)
    , m_feature_count(feature_count)
    , m_language_count(language_count)
    , m_frame_period(frame_period)
    , m_pitch_margin(pitch_margin)
{
}

std::unique_ptr<hnni::component> foldedf0_format::create(hnni::backend* owner, const unsigned char* data, int size,
                                                         int version)
{
    std::int32_t feature_count = 0;
    float period = 0.0f;
    float margin = 0.0f;
    float languages = 1.0f;
    payload_reader in(data, size);
    if (size != (version == 0 ? 12 : 16) || !in.i32(feature_count) || !in.f32(period) || !in.f32(margin))
        return nullptr;
    if (version == 1 && !in.f32(languages))
        return nullptr;
    // The count is truncated toward zero; a value no integer can hold counts as none.
    if (!(std::fabs(languages) < max_languages))
        languages = 0.0f;
    return std::make_unique<foldedf0_format>(owner, feature_count, static_cast<std::int32_t>(languages), period, margin);
}

std::unique_ptr<hnni::component> foldedf0_format::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<foldedf0_format>(clone_backend(pool), m_feature_count, m_language_count,
                                                  m_frame_period, m_pitch_margin);
    return clone_children(*this, std::move(copy), pool);
}

bool foldedf0_format::configure_children()
{
    // Emptied first so that configuring again does not append the same sets twice.
    m_phonesets.clear();
    if (m_language_count <= 0 || m_children.size() != static_cast<std::size_t>(m_language_count) + 1
        || !qlx::is_usable_frame_period(m_frame_period))
        return false;
    for (std::int32_t i = 0; i < m_language_count; ++i) {
        auto* set = child_as<phoneset>(*this, static_cast<std::size_t>(i));
        if (set == nullptr)
            return false;
        m_phonesets.push_back(set);
    }
    m_normalizer = child_as<maxmin_normalizer>(*this, static_cast<std::size_t>(m_language_count));
    // Rows have six features, and the pitch range is read from feature 4.
    if (m_normalizer == nullptr || (m_normalizer->feature_count() >= 0 && m_normalizer->feature_count() < f0_note_feature_count))
        return false;
    // The first language stays in use until select_language finds another.
    m_current = m_phonesets.front();
    return true;
}

void foldedf0_format::pitch_range(float& lo, float& hi) const
{
    const float mn = m_normalizer->min_value(f0_pitch_feature);
    const float mx = m_normalizer->max_value(f0_pitch_feature);
    const float r = mx - mn;
    // With a minimum of 40, a maximum of 80 and a margin of 0.1, the range becomes 36 to 84.
    lo = mn - m_pitch_margin * r;
    hi = mx + m_pitch_margin * r;
}

void foldedf0_format::make_features(hnni::sequence* features, std::vector<int>& frame_counts,
                                    const std::vector<note>& notes) const
{
    const std::size_t n = notes.size();
    frame_counts.resize(n, 0);
    hnni::resize_vector_list(features->frames, m_backend, static_cast<int>(n), f0_note_feature_count);
    if (n == 0)
        return;
    float lo = 0.0f;
    float hi = 0.0f;
    pitch_range(lo, hi);
    const float mn = m_normalizer->min_value(f0_pitch_feature);
    const float r = m_normalizer->max_value(f0_pitch_feature) - mn;
    // The running time starts at the first note's duration, as the models were trained.
    float t = notes.front().duration;
    std::vector<float> row;
    for (std::size_t i = 0; i < n; ++i) {
        f0_note_features(*m_current, row, notes[i]);
        // Maps the widened range onto the normalizer's own: for 40 to 80 widened to 36 to 84,
        // pitch 84 becomes 80 and pitch 36 becomes 40, while 60 stays put.
        row[f0_pitch_feature] = (row[f0_pitch_feature] - lo) * r / (hi - lo) + mn;
        for (int j = 0; j < f0_note_feature_count; ++j)
            features->frames[i]->set(j, row[static_cast<std::size_t>(j)]);
        const float dur = notes[i].duration;
        // Rounding the running time instead of each duration stops errors from adding up. Four
        // notes of 0.024 s at 0.01 s per frame get 3, 2, 3 and 2 frames, 10 in all against an
        // exact 9.6; rounding each alone would give 8.
        frame_counts[i] = static_cast<int>(std::round((t + dur) / m_frame_period) - std::round(t / m_frame_period));
        t = t + dur;
    }
    m_normalizer->normalize_sequence(features, *features, true);
}

void foldedf0_format::decode(std::vector<std::unique_ptr<hnni::vector>>& out,
                             const std::vector<std::unique_ptr<hnni::vector>>& in) const
{
    float lo = 0.0f;
    float hi = 0.0f;
    pitch_range(lo, hi);
    std::vector<float> values;
    // All values are read before out is resized, since out may be the same list.
    for (const auto& v : in)
        values.push_back(v->get(0));
    hnni::resize_vector_list(out, m_backend, static_cast<int>(values.size()), 1);
    // 0 maps to the low end and 1 to the high end: in a range of 36 to 84, 0.25 gives 48.
    for (std::size_t i = 0; i < values.size(); ++i)
        out[i]->set(0, values[i] * (hi - lo) + lo);
}

phoneset* foldedf0_format::find_phoneset(const std::string& first, const std::string& second) const
{
    // Labels match by substring and the first match in child order wins, so a short search text
    // can fit several sets. An empty second text adds no condition.
    for (phoneset* set : m_phonesets)
        if (set->label.find(first) != std::string::npos && (second.empty() || set->label.find(second) != std::string::npos))
            return set;
    return nullptr;
}

bool foldedf0_format::select_language(const std::string& first, const std::string& second)
{
    phoneset* set = find_phoneset(first, second);
    // On a failed search the current language stays as it was and the caller gets false.
    if (set)
        m_current = set;
    return set != nullptr;
}

} // namespace qlslab
