/*
 * Builds the normalized feature vector of a phoneme and turns normalized network frames into
 * spectral ones. create only parses the payload; configure_children binds the children by
 * position, checks the layout against them and makes the work vector through reset, so the other
 * methods rely on it having succeeded. finish_frames works on a sequence and calls finish_frame
 * for each frame. The frames share m_work as scratch space.
 */
#include "engine/models/families/timbre/folded_timbre_format.h"

#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/features/dct_operator.h"
#include "engine/models/blocks/features/phoneset.h"
#include "engine/models/blocks/normalizers/normalizers.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/models/families/base/spectral_frame_finish.h"

#include <algorithm>
#include <cmath>

namespace qlslab {

folded_timbre_format::folded_timbre_format(hnni::backend* owner, const layout& fields, int version)
    : multilingual_format(owner), m_layout(fields), m_version(version)
{
}

std::unique_ptr<hnni::component> folded_timbre_format::create(hnni::backend* owner, const unsigned char* data,
                                                              int size, int version)
{
    layout f;
    payload_reader in(data, size);
    // Seven four-byte fields make 28 bytes and the post-filter word makes 32. With the size
    // settled, the reads below cannot run short, so their results are not tested. In version 0
    // has_postfilter keeps its default of 0.
    if (size != (version == 0 ? 28 : 32))
        return nullptr;
    in.i32(f.phoneme_feature_size);
    in.i32(f.frame_feature_size);
    in.i32(f.output_size);
    in.i32(f.coef_begin);
    in.i32(f.coef_end);
    in.i32(f.uses_dct);
    in.f32(f.frame_period);
    if (version != 0)
        in.i32(f.has_postfilter);
    return std::make_unique<folded_timbre_format>(owner, f, version);
}

std::unique_ptr<hnni::component> folded_timbre_format::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<folded_timbre_format>(clone_backend(pool), m_layout, m_version),
                          pool);
}

void folded_timbre_format::reset()
{
    // The width cannot be negative when configure_children gets here, since layout_fits has
    // already refused coef_begin > coef_end.
    m_work = m_backend->new_vector(m_layout.coef_end - m_layout.coef_begin, false, false);
    hnni::component::reset();
}

bool folded_timbre_format::configure_children()
{
    const bool multilingual = m_version == 2;
    // Shifts all later positions by one when the language list comes first. A version 2 format
    // with a post-filter has 7 children: list 0, primary set 1, DCT 2, normalizers 3 to 5,
    // post-filter 6.
    const std::size_t first = multilingual ? 1 : 0;
    const std::size_t expected = 5 + first + (m_layout.has_postfilter != 0 ? 1 : 0);
    if (m_children.size() != expected)
        return false;
    // phoneme_features takes an empty list to mean that names need no mapping, so it is emptied
    // for single-language formats, and a multilingual format without any phone set is refused.
    m_languages.clear();
    if (multilingual) {
        auto* group = child_as<hnni::list>(*this, 0);
        if (group == nullptr || group->m_children.empty() || !collect_children<phoneset>(*group, m_languages))
            return false;
    }
    m_primary = child_as<phoneset>(*this, first);
    // May come out null: a placeholder child is accepted here as long as uses_dct is 0.
    m_dct = child_as<dct_operator>(*this, first + 1);
    m_phoneme_normalizer = dynamic_cast<normalizer_base*>(m_children[first + 2].get());
    m_input_normalizer = dynamic_cast<normalizer_base*>(m_children[first + 3].get());
    m_output_normalizer = dynamic_cast<normalizer_base*>(m_children[first + 4].get());
    m_postfilter = m_layout.has_postfilter != 0 ? child_as<hnni::module>(*this, first + 5) : nullptr;
    if (!m_primary || !m_phoneme_normalizer || !m_input_normalizer || !m_output_normalizer)
        return false;
    if ((m_layout.uses_dct != 0 && m_dct == nullptr) || (m_layout.has_postfilter != 0 && m_postfilter == nullptr))
        return false;
    // Must follow the null checks, because layout_fits dereferences the phone set, the normalizers
    // and, with uses_dct set, the DCT operator.
    if (!layout_fits())
        return false;
    reset();
    return true;
}

bool folded_timbre_format::layout_fits() const
{
    const layout& f = m_layout;
    // A frame holds the voicing flag and the scalar, the coefficient block and the band values;
    // every input frame carries at least its log pitch.
    if (f.output_size < 2 || f.frame_feature_size < 1 || f.coef_begin < 0 || f.coef_begin > f.coef_end
        || static_cast<std::int64_t>(f.coef_end) + spectral_band_count > f.output_size)
        return false;
    // The one-hot block, including the fallback "sil", stays clear of the log duration.
    const auto phonemes = static_cast<std::int64_t>(m_primary->phonemes.size());
    // The last feature is reserved for the log duration, so 40 phonemes need at least 41 features:
    // indices 0 to 39 for the one-hot block and 40 for the duration.
    if (phonemes >= f.phoneme_feature_size || m_primary->index_of("sil", "sil") < 0)
        return false;
    if (m_layout.uses_dct != 0) {
        // The matrix must be square and as wide as the coefficient block; a block from 1 to 61
        // needs 60 by 60.
        const int width = f.coef_end - f.coef_begin;
        if (m_dct->m_second->rows() != width || m_dct->m_second->cols() != width)
            return false;
    }
    return m_phoneme_normalizer->covers(f.phoneme_feature_size) && m_input_normalizer->covers(f.frame_feature_size)
        && m_output_normalizer->covers(f.output_size);
}

void folded_timbre_format::phoneme_features(hnni::vector* out, std::string& name, const std::string& language,
                                            float duration) const
{
    hnni::require_size(*out, m_layout.phoneme_feature_size, "timbre phoneme features");
    if (!m_languages.empty())
        name = phoneset_for(language)->mapped_name(name);
    out->zero();
    // A name the primary set lacks falls back to "sil", whose presence layout_fits has checked, so
    // the index is not negative.
    out->set(m_primary->index_of(name, "sil"), 1.0f);
    // The added 0.05 keeps the logarithm finite for a zero duration, which gives about -3.0; a
    // duration of 0.2 gives log 0.25, about -1.39.
    out->set(m_layout.phoneme_feature_size - 1, std::log(duration + 0.05f));
    m_phoneme_normalizer->normalize(out, out, true);
}

void folded_timbre_format::finish_frames(hnni::sequence* out, const hnni::sequence& in, bool use_postfilter)
{
    // Read first because out may be the same sequence as in, and the steps below write to out.
    const bool final = in.final;
    // A request for the post-filter is quietly ignored when the format has none.
    if (use_postfilter && m_postfilter != nullptr) {
        // A filter that cannot work in place writes to m_filtered instead. The swap then puts its
        // frames into the shared sequence and leaves the old vectors in m_filtered.
        if (out == &in && !m_postfilter->in_place()) {
            m_postfilter->forward(&m_filtered, in);
            std::swap(out->frames, m_filtered.frames);
        } else {
            m_postfilter->forward(out, in);
        }
        // The loop below indexes out by the frame count of in, so fewer frames would send it past
        // the end.
        if (out->frames.size() < in.frames.size())
            throw hnni::shape_error("timbre post-filter gave fewer frames than it was given");
    } else {
        hnni::resize_vector_list(out->frames, m_backend, static_cast<int>(in.frames.size()), m_layout.output_size);
    }
    for (std::size_t i = 0; i < in.frames.size(); ++i)
        finish_frame(out->frames[i].get(), in.frames[i].get());
    out->final = final;
}

void folded_timbre_format::finish_frame(hnni::vector* out, const hnni::vector* in)
{
    hnni::require_size(*out, m_layout.output_size, "finished timbre frame");
    // Denormalizing comes first because the finishing step works on out in place and takes its
    // values from there. in and out may be the same vector.
    m_output_normalizer->denormalize(out, in);
    finish_spectral_frame(*out, {1, m_layout.coef_begin, m_layout.coef_end}, m_layout.uses_dct != 0 ? m_dct : nullptr,
                          m_work.get());
}

} // namespace qlslab
