/*
 * Converts between notes and the duration network's numbers. make_features writes a one-hot
 * phoneme block and three trailing features per phoneme, and make_durations turns the network's
 * values into seconds. Both resolve phoneme names through effective_name, so the row index and the
 * duration bounds refer to the same entry of the primary phone set. configure_children must
 * succeed first, since it sets the pointers and proves the index ranges that both rely on.
 */
#include "engine/models/families/duration/duration_format.h"

#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/features/phoneset.h"
#include "engine/models/blocks/normalizers/normalizers.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

#include <algorithm>
#include <cmath>

namespace qlslab {

std::unique_ptr<hnni::component> duration_format::create(hnni::backend* owner, const unsigned char* data, int size)
{
    std::int32_t width = 0;
    std::int32_t reserved = 0;
    payload_reader in(data, size);
    // The payload is exactly two 32-bit integers; a shorter or longer one is refused.
    if (size != 8 || !in.i32(width) || !in.i32(reserved))
        return nullptr;
    return std::make_unique<duration_format>(owner, width, reserved);
}

std::unique_ptr<hnni::component> duration_format::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<duration_format>(clone_backend(pool), m_width, m_reserved), pool);
}

bool duration_format::configure_children()
{
    // Cleared first so that configuring again does not append the same sets twice.
    m_languages.clear();
    std::size_t first = 0;
    // Six children mean a leading group of language phone sets, which shifts the others by one;
    // with five, the primary set comes first and m_languages stays empty.
    if (m_children.size() == 6) {
        auto* group = child_as<hnni::list>(*this, 0);
        if (group == nullptr || group->m_children.empty() || !collect_children<phoneset>(*group, m_languages))
            return false;
        first = 1;
    } else if (m_children.size() != 5) {
        return false;
    }
    m_primary = child_as<phoneset>(*this, first);
    m_input = dynamic_cast<normalizer_base*>(m_children[first + 1].get());
    m_output = dynamic_cast<normalizer_base*>(m_children[first + 2].get());
    m_maximum = hnni::child_vector(m_children[first + 3].get());
    m_minimum = hnni::child_vector(m_children[first + 4].get());
    if (!m_primary || !m_input || !m_output || !m_maximum || !m_minimum)
        return false;
    // Rows index a one-hot block by phoneme before the three trailing features, the bounds are
    // read by phoneme index, and unknown phonemes fall back to "sil".
    const auto phonemes = static_cast<std::int64_t>(m_primary->phonemes.size());
    // A width of 50 leaves room for 47 phonemes. "sil" must resolve because its index is the
    // fallback, used later without a check.
    return m_width >= 3 && phonemes <= m_width - 3 && m_maximum->size() >= phonemes && m_minimum->size() >= phonemes
        && m_primary->index_of("sil", "sil") >= 0 && m_output->feature_count() != 0
        && m_input->covers(m_width);
}

std::string duration_format::effective_name(const note& n, std::size_t i, const std::string& tag) const
{
    const std::string& name = n.phonemes[i];
    if (m_languages.empty())
        return name;
    // A phoneme's own language wins over the caller's tag. The language list may be shorter than
    // the phoneme list; missing or empty entries use the tag.
    const std::string& own = i < n.languages.size() ? n.languages[i] : std::string();
    return phoneset_for(own.empty() ? tag : own)->mapped_name(name);
}

int duration_format::language_of(const note& n, std::size_t i, const std::string& tag) const
{
    if (m_languages.empty())
        return 0;
    const std::string& own = i < n.languages.size() ? n.languages[i] : std::string();
    return language_index(own.empty() ? tag : own);
}

// Language indices are appended, not replaced, so the caller passes an empty vector to keep them
// in step with the rows.
void duration_format::make_features(hnni::sequence* rows, std::vector<int>& indices, const note& n,
                                    const std::string& tag) const
{
    const std::size_t count = n.phonemes.size();
    hnni::resize_vector_list(rows->frames, m_backend, static_cast<int>(count), m_width);
    // The 0.01 keeps the logarithm finite for a zero duration, giving about -4.6.
    const float log_duration = std::log(0.01f + n.duration);
    // At least 1, so a lone phoneme gets position 0 instead of 0 / 0; three phonemes get 0, 0.5
    // and 1. The test for zero keeps the unsigned subtraction from wrapping.
    const float last = static_cast<float>(std::max<std::size_t>(1, count == 0 ? 0 : count - 1));
    for (std::size_t i = 0; i < count; ++i) {
        hnni::vector& row = *rows->frames[i];
        row.zero();
        row.set(m_primary->index_of(effective_name(n, i, tag), "sil"), 1.0f);
        row.set(m_width - 3, static_cast<float>(i) / last);
        row.set(m_width - 2, static_cast<float>(count));
        row.set(m_width - 1, log_duration);
        indices.push_back(language_of(n, i, tag));
    }
    m_input->normalize_sequence(rows, *rows, true);
}

// Scales twice, since clamping disturbs the sum. For a 1 s note with values 1 and 3 after exp, the
// shares are 0.25 and 0.75; a maximum of 0.15 on the first leaves a sum of 0.9, and rescaling
// gives about 0.167 and 0.833. The bounds thus hold before the last step, not strictly after it.
void duration_format::make_durations(std::vector<float>& values, const note& n, const std::string& tag) const
{
    float sum = 0.0f;
    for (float& v : values) {
        v = std::exp(m_output->denormalize_value(0, v));
        sum += v;
    }
    float kept = 0.0f;
    for (std::size_t i = 0; i < values.size(); ++i) {
        float& v = values[i];
        v = (1.0f / sum) * n.duration * v;
        const std::string name = effective_name(n, i, tag);
        const std::string cls = m_primary->phoneme_class(name, "silence");
        if (cls != "vowel" && cls != "diphthong" && cls != "silence") {
            const int j = m_primary->index_of(name, "sil");
            // The minimum is applied last, so it wins if the two bounds cross.
            v = std::max(std::min(m_maximum->get(j), v), m_minimum->get(j));
        }
        kept += v;
    }
    for (float& v : values)
        v = n.duration * (1.0f / kept) * v;
}

} // namespace qlslab
