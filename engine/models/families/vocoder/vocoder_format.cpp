/*
 * Converts between the values a vocoder network works with and the raw frames and samples outside
 * it. create reads the sizes and flags from the payload, and configure_children resolves the
 * normalizers, banks and filter by position and checks them against those fields. encode_input
 * prepares each frame separately through a shared working vector. decode_output passes a whole
 * chunk through expansion, denormalization, the installed stage, synthesis and linear prediction
 * in that order, and the last two may carry state from chunk to chunk.
 */
#include "engine/models/families/vocoder/vocoder_format.h"

#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/features/scalar_encoders.h"
#include "engine/models/blocks/normalizers/normalizers.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/models/families/vocoder/filterbanks.h"
#include "engine/models/families/vocoder/linear_prediction_filter.h"

#include <cmath>
#include <string>

namespace qlslab {

namespace {

// The f0 (Hz) an unvoiced or damaged frame is encoded with: log 1 = 0, below every sung pitch.
constexpr float lowest_f0 = 1.0f;
// Caps the pitch encoding buffer, whose length comes from the payload, at 65536 values.
constexpr std::int32_t max_encoding_size = 1 << 16;

} // namespace

vocoder_format::~vocoder_format() = default;

std::unique_ptr<hnni::component> vocoder_format::create(hnni::backend* owner, const unsigned char* data, int size,
                                                        int version)
{
    vocoder_format_fields f;
    payload_reader in(data, size);
    // Nine numbers and two flags of four bytes each make 44; each version step adds one more flag,
    // so version 2 needs 52.
    if (size != 44 + 4 * version)
        return nullptr;
    in.i32(f.encoded_size);
    in.i32(f.subband_size);
    in.i32(f.sample_rate);
    in.f32(f.frame_period);
    in.i32(f.raw_size);
    in.i32(f.reserved);
    in.i32(f.band_count);
    in.i32(f.mulaw_classes);
    in.i32(f.pitch_encoding_size);
    in.flag(f.sinusoid_input);
    in.flag(f.reserved_flag);
    if (version >= 1)
        in.flag(f.lpc_required);
    if (version >= 2)
        in.flag(f.all_voiced);
    return std::make_unique<vocoder_format>(owner, f);
}

std::unique_ptr<hnni::component> vocoder_format::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<vocoder_format>(clone_backend(pool), m_fields), pool);
}

bool vocoder_format::configure_children()
{
    const std::size_t count = m_children.size();
    if (count != 4 && count != 5)
        return false;
    m_input = dynamic_cast<normalizer_base*>(m_children[0].get());
    m_output = dynamic_cast<normalizer_base*>(m_children[1].get());
    m_synthesis = child_as<upscale_filterbank>(*this, 2);
    m_analysis = child_as<downscale_filterbank>(*this, 3);
    m_lpc = count == 5 ? child_as<linear_prediction_filter>(*this, 4) : nullptr;
    const vocoder_format_fields& f = m_fields;
    // Without a synthesis bank the only band count accepted is 1, since decode_output then writes
    // straight to the output.
    if (!m_input || !m_output || (f.band_count > 1 && !m_synthesis) || (f.lpc_required && !m_lpc))
        return false;
    // The sizes index frames and size buffers: they must be usable and agree with the bank.
    if (f.band_count < 1 || f.encoded_size < 0 || f.raw_size < 0 || f.subband_size < 0
        || f.pitch_encoding_size > max_encoding_size || (m_synthesis && m_synthesis->band_count() != f.band_count))
        return false;
    return true;
}

// Builds one conditioning frame: voicing first, then the pitch as one value or as c encoded
// values, then the remaining features. The logarithm is taken before normalizing, so the input
// normalizer works on log f0.
void vocoder_format::encode_frame(hnni::vector& out, const hnni::vector& in)
{
    if (in.size() < 2)
        hnni::require_size(in, 2, "vocoder input frame");
    in.copy_to(*m_working);
    hnni::vector& w = *m_working;
    if (m_fields.all_voiced)
        w.set(0, 1.0f);
    const float f0 = w.get(1);
    // A NaN f0 fails the comparison too and becomes 1 Hz, as does any value below 1.
    w.set(1, std::log(f0 > lowest_f0 ? f0 : lowest_f0));
    m_input->normalize(&w, &w, true);
    const int c = m_fields.pitch_encoding_size;
    if (c <= 1) {
        w.copy_to(out);
        return;
    }
    // The c pitch values replace one, so the frame grows by c - 1: 10 raw values with c = 4 need
    // 13.
    if (w.size() + c - 1 > out.size())
        throw hnni::shape_error("vocoder input frame of " + std::to_string(w.size()) + " values for "
                                + std::to_string(out.size()) + " encoded values");
    // Maps a normalized pitch from -1..1 to 0..1 for the encoder, so 0 enters as 0.5; the loop
    // below maps the encoded values back the same way, 0.75 becoming 0.5.
    cyclical_encoding(m_encoding, (w.get(1) + 1.0f) * 0.5f);
    out.set(0, w.get(0));
    for (int j = 0; j < c; ++j)
        out.set(1 + j, 2.0f * m_encoding[static_cast<std::size_t>(j)] - 1.0f);
    // Features shift up by c - 1: with c = 4, index 2 moves to 5, just after the pitch values in 1
    // to 4.
    for (int k = 2; k < w.size(); ++k)
        out.set(k + c - 1, w.get(k));
}

void vocoder_format::encode_input(hnni::sequence* out, const hnni::sequence& in)
{
    hnni::fit_frames(*out, in.frames.size(), m_fields.encoded_size, m_backend);
    out->final = in.final;
    if (in.frames.empty())
        return;
    // Made on the first chunk that has frames and reused after that, sized from the fixed fields.
    if (!m_working) {
        m_working = m_backend->new_vector(m_fields.raw_size, true, false);
        m_encoding.assign(static_cast<std::size_t>(std::max(m_fields.pitch_encoding_size, 0)), 0.0f);
    }
    for (std::size_t i = 0; i < in.frames.size(); ++i)
        encode_frame(*out->frames[i], *in.frames[i]);
}

void vocoder_format::decode_output(hnni::sequence* out, const hnni::sequence& generated)
{
    // Only an empty chunk that is not final stops here; an empty final one must go on to reach the
    // synthesis bank.
    if (generated.frames.empty() && !generated.final) {
        out->frames.clear();
        out->final = false;
        return;
    }
    // With a bank, the sub-band values stay in m_intermediate and only the bank writes to out;
    // without one, the denormalized values are already the output.
    hnni::sequence& target = m_synthesis ? m_intermediate : *out;
    const int q = m_fields.mulaw_classes;
    if (q >= 1) {
        // Expanded in place in the intermediate frames, then denormalized into the target.
        const int s = m_fields.subband_size;
        hnni::fit_frames(m_intermediate, generated.frames.size(), s, m_backend);
        for (std::size_t k = 0; k < generated.frames.size(); ++k) {
            // Longer frames are accepted, and only their first s values are used.
            if (generated.frames[k]->size() < s)
                hnni::require_size(*generated.frames[k], s, "generated vocoder frame");
            for (int i = 0; i < s; ++i)
                m_intermediate.frames[k]->set(i, mulaw_expand(q, generated.frames[k]->get(i)));
        }
        m_intermediate.final = generated.final;
        m_output->denormalize_sequence(&target, m_intermediate);
    } else {
        m_output->denormalize_sequence(&target, generated);
    }
    // Runs before synthesis, so with a bank it sees sub-band values and not samples.
    if (m_external_stage)
        m_external_stage->forward(&target, target);
    if (m_synthesis)
        m_synthesis->forward(out, target);
    // Filters in place and comes last, because its recursion runs over consecutive output samples.
    if (m_lpc)
        m_lpc->forward(out, *out);
}

} // namespace qlslab
