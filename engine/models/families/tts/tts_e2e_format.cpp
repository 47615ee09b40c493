/*
 * Passes table rows on to the network's input encoding and converts the network's outputs back
 * into frame counts and spectral frames. configure_children binds the four children that the other
 * methods use, so it has to succeed before any of them is called. durations and postprocess are
 * independent of each other, each with its own normalizer. postprocess keeps its scratch space in
 * m_work, which the frames of a sequence share.
 */
#include "engine/models/families/tts/tts_e2e_format.h"

#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/features/dct_operator.h"
#include "engine/models/blocks/features/tabular_feature_format.h"
#include "engine/models/blocks/normalizers/normalizers.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/models/families/base/spectral_frame_finish.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qlslab {

namespace {

constexpr int coefficient_begin = 3;
// The coefficients fill all the space between the three leading values and the band values at the
// end of the frame.
constexpr int coefficient_count = tts_e2e_format::frame_size - coefficient_begin - spectral_band_count;

// Half away from zero, through the largest double below one half so that x.5 - ulp stays down.
std::int32_t frame_count_of(double frames)
{
    // Clamping would let NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(frames))
        return 1;
    // Copying the sign makes negative values round away from zero too: 2.4 gives 2, 2.5 gives 3
    // and -0.6 gives -1.
    const double rounded = std::trunc(frames + std::copysign(0.49999999999999994, frames));
    // Clamped while still a double, since converting an out-of-range value is undefined. Zero and
    // negative results become 1, and infinity becomes 2147483647.
    return static_cast<std::int32_t>(std::clamp(rounded, 1.0, static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

} // namespace

std::unique_ptr<hnni::component> tts_e2e_format::create(hnni::backend* owner, const unsigned char* data, int size)
{
    bool uses_dct = false;
    float auxiliary = 0.0f;
    payload_reader in(data, size);
    if (size != 8 || !in.flag(uses_dct) || !in.f32(auxiliary))
        return nullptr;
    return std::make_unique<tts_e2e_format>(owner, uses_dct, auxiliary);
}

std::unique_ptr<hnni::component> tts_e2e_format::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<tts_e2e_format>(clone_backend(pool), m_uses_dct, m_auxiliary), pool);
}

void tts_e2e_format::reset()
{
    m_work = m_backend->new_vector(coefficient_count, false, false);
    hnni::component::reset();
}

bool tts_e2e_format::configure_children()
{
    if (m_children.size() != 4)
        return false;
    m_table = child_as<tabular_feature_format>(*this, 0);
    m_dct = child_as<dct_operator>(*this, 1);
    m_output_normalizer = dynamic_cast<normalizer_base*>(m_children[2].get());
    m_duration_normalizer = dynamic_cast<normalizer_base*>(m_children[3].get());
    // Unlike in folded_timbre_format, a real DCT operator is required even when m_uses_dct is
    // false; only its dimensions then go unchecked.
    if (!m_table || !m_dct || !m_output_normalizer || !m_duration_normalizer)
        return false;
    if (m_uses_dct && (m_dct->m_second->rows() != coefficient_count || m_dct->m_second->cols() != coefficient_count))
        return false;
    // durations denormalizes index 0 alone, so covering one value is enough for the second
    // normalizer.
    return m_output_normalizer->covers(frame_size) && m_duration_normalizer->covers(1);
}

void tts_e2e_format::encode_row(hnni::vector* out, const std::vector<std::string>& row) const
{
    m_table->encode_row(out, row);
}

std::vector<std::int32_t> tts_e2e_format::durations(const hnni::sequence& values) const
{
    std::vector<std::int32_t> counts;
    counts.reserve(values.frames.size());
    for (const auto& frame : values.frames) {
        if (frame->size() < 1)
            throw hnni::shape_error("duration frame without a value");
        const float y = m_duration_normalizer->denormalize_value(0, frame->get(0));
        const auto seconds = static_cast<double>(std::exp(y));
        // A denormalized value of 2 gives 7.389, less 0.1 is 7.289, and the count is 7. Very small
        // values still count as 1.
        counts.push_back(frame_count_of(seconds - 0.1));
    }
    return counts;
}

void tts_e2e_format::postprocess(hnni::sequence* out, const hnni::sequence& in)
{
    // Saved before out is written, so the flag survives if both arguments are the same sequence.
    const bool final = in.final;
    hnni::resize_vector_list(out->frames, m_backend, static_cast<int>(in.frames.size()), frame_size);
    for (std::size_t i = 0; i < in.frames.size(); ++i) {
        hnni::vector& f = *out->frames[i];
        m_output_normalizer->denormalize(&f, in.frames[i].get());
        // configure_children does not call reset here, so the work vector may not exist yet when
        // the first frame needs it.
        if (m_uses_dct && !m_work)
            m_work = m_backend->new_vector(coefficient_count, false, false);
        // The coefficient range is half-open; its end equals frame_size minus the band count.
        // Without the DCT the operator is passed as null, and m_work may be null as well.
        finish_spectral_frame(f, {2, coefficient_begin, coefficient_begin + coefficient_count},
                              m_uses_dct ? m_dct : nullptr, m_work.get());
    }
    out->final = final;
}

} // namespace qlslab
