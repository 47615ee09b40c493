/*
 * Turns notes into a pitch curve as a stream, where output may lag behind input. push_note queues
 * a guide and a pitch for each frame of the note, encodes the note and hands the codes that are
 * ready to unfold_note_codes, which calls back into note_frames. There the network's deviation and
 * the offset are summed per frame, joined with the queued pitch and smoothed. Counts, pitches and
 * frame values wait in separate queues because the stages need not release them at the same
 * moment. The note marked last flushes the smoothers, so a phrase has to end with one.
 */
#include "engine/models/families/pitch/f0_gen4.h"

#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/inference/sequential.h"
#include "engine/models/blocks/distributions/continuous_layers.h"
#include "engine/models/blocks/features/scalar_encoders.h"
#include "engine/models/blocks/recurrent/autoregressive_network.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/models/families/pitch/f0_pdf_output_layers.h"
#include "engine/models/families/pitch/foldedf0_format.h"
#include "engine/models/families/pitch/note_unfolding.h"

#include <algorithm>

namespace qlslab {

namespace {

// Also limits the format's feature count, which keeps the sum of the two in note_input_size far
// from int overflow.
constexpr std::int32_t max_style_size = 1 << 20;

} // namespace

f0_gen4::f0_gen4(hnni::backend* owner, std::int32_t reserved, std::int32_t style_size, bool fixed_vector,
                 bool pitch_track, bool custom_smoothing)
    : hnni::component(owner)
    , m_reserved(reserved)
    , m_style_size(style_size)
    , m_has_fixed_vector(fixed_vector)
    , m_pitch_track(pitch_track)
    , m_custom_smoothing(custom_smoothing)
{
}

f0_gen4::~f0_gen4() = default;

std::unique_ptr<hnni::component> f0_gen4::create(hnni::backend* owner, const unsigned char* data, int size,
                                                 int version)
{
    std::int32_t reserved = 0;
    std::int32_t style_size = 0;
    bool fixed_vector = false;
    bool pitch_track = false;
    payload_reader in(data, size);
    // Version 0 carries no pitch-track flag and leaves it false, so configure_children refuses the
    // model that results. Version 2 has the same 16 bytes as version 1 and differs only in turning
    // on the track smoothing.
    if (size != (version == 0 ? 12 : 16) || !in.i32(reserved) || !in.i32(style_size) || !in.flag(fixed_vector))
        return nullptr;
    if (version > 0 && !in.flag(pitch_track))
        return nullptr;
    return std::make_unique<f0_gen4>(owner, reserved, style_size, fixed_vector, pitch_track, version == 2);
}

std::unique_ptr<hnni::component> f0_gen4::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<f0_gen4>(clone_backend(pool), m_reserved, m_style_size, m_has_fixed_vector,
                                          m_pitch_track, m_custom_smoothing);
    // Not a constructor argument, so it has to be carried over by hand.
    copy->m_width = m_width;
    return clone_children(*this, std::move(copy), pool);
}

int f0_gen4::note_input_size() const
{
    // Must match the layout push_note writes: 10 features, a style of 16 and a fixed vector of 8
    // make 34.
    return m_format->m_feature_count + m_style_size + (m_fixed_vector ? m_fixed_vector->size() : 0);
}

bool f0_gen4::configure_children()
{
    const std::size_t expected = 6 + (m_has_fixed_vector ? 1 : 0) + (m_custom_smoothing ? 1 : 0);
    m_format = child_as<foldedf0_format>(*this, 0);
    m_note_encoder = child_as<hnni::sequential>(*this, 1);
    m_network = child_as<autoregressive_network_base>(*this, 2);
    m_position_encoder = child_as<scalar_encoder>(*this, 3);
    m_frame_conditioner = child_as<hnni::module>(*this, 4);
    m_offset_distribution = child_as<stochastic_continuous>(*this, 5);
    if (m_children.size() != expected || !m_format || !m_note_encoder || !m_network || !m_position_encoder
        || !m_frame_conditioner || !m_offset_distribution)
        return false;
    // Without the pitch track nothing would ever reach the output: such a model generates nothing.
    m_pdf = dynamic_cast<f0_pdf_output_layers*>(m_network->sampler());
    if (!m_pitch_track || m_pdf == nullptr || m_style_size < 0 || m_style_size > max_style_size
        || m_format->m_feature_count < 0 || m_format->m_feature_count > max_style_size)
        return false;
    m_fixed_vector = nullptr;
    if (m_has_fixed_vector) {
        m_fixed_vector = hnni::child_vector(m_children[6].get());
        if (m_fixed_vector == nullptr)
            return false;
    }
    if (m_custom_smoothing) {
        // The taps come last: child 7 when there is a fixed vector, child 6 when there is none.
        const hnni::vector* taps = hnni::child_vector(m_children.back().get());
        if (taps == nullptr || taps->size() < 1)
            return false;
        m_track_smoother = fir_smoother(taps->to_floats());
    }
    // reset sizes the note input through note_input_size, so m_format and m_fixed_vector must be
    // settled by now.
    reset();
    m_style.resize(static_cast<std::size_t>(m_style_size), 0.0f);
    // The offset keeps temperature 0; set_temperature reaches only the network's sampler.
    m_offset_distribution->m_temperatures = {0.0f};
    return true;
}

void f0_gen4::reset()
{
    // Counts, pitches and frame values are dropped together: leftovers in just one queue would
    // shift later frames against their notes.
    m_pending_counts.clear();
    hnni::resize_vector_list(m_note_input.frames, m_backend, 1, note_input_size());
    m_note_codes = {};
    m_frame_inputs = {};
    m_frame_conditions = {};
    m_network_out = {};
    m_frames_out = {};
    m_note_pitches.clear();
    m_frame_values.clear();
    m_scratch = m_backend->new_vector(1, true, false);
    hnni::component::reset();
}

void f0_gen4::set_temperature(float t)
{
    m_pdf->m_temperatures = {t};
}

void f0_gen4::seed(unsigned int s)
{
    m_pdf->seed(s);
}

void f0_gen4::push_note(std::vector<std::unique_ptr<hnni::vector>>& out, const hnni::vector* features, int frames,
                        bool last)
{
    const int feature_count = m_format->m_feature_count;
    if (features->size() < std::max(feature_count, f0_pitch_feature + 1))
        hnni::require_size(*features, std::max(feature_count, f0_pitch_feature + 1), "pitch note features");
    // A negative count becomes 0. Such a note adds no frames but is still encoded and still queues
    // its count, which keeps counts and codes in step.
    const int n = std::max(frames, 0);
    const float pitch = features->get(f0_pitch_feature);
    for (int f = 0; f < n; ++f) {
        // One guide around 0 per frame, queued before the network draws that frame further down,
        // inside unfold_note_codes.
        m_pdf->push_guide(0.0f, m_width);
        if (m_custom_smoothing)
            m_track_smoother.push(pitch);
        else
            m_note_pitches.push_back(pitch);
    }
    if (m_custom_smoothing) {
        if (last)
            m_track_smoother.flush();
        // The smoother may release a different number of pitches than the n just pushed, so take
        // whatever is ready.
        for (int k = m_track_smoother.available(); k > 0; --k)
            m_note_pitches.push_back(m_track_smoother.pop());
    }
    hnni::vector& input = *m_note_input.frames.front();
    copy_elements(*features, input, 0, feature_count);
    int at = feature_count;
    if (m_fixed_vector) {
        copy_elements(*m_fixed_vector, input, at, m_fixed_vector->size());
        at += m_fixed_vector->size();
    }
    // Writes as many values as m_style holds, so its length must equal m_style_size: a longer one
    // would run past the input and a shorter one would leave old values at the end.
    for (float s : m_style)
        input.set(at++, s);
    m_note_input.final = last;
    m_note_encoder->forward(&m_note_codes, m_note_input);
    // Queued even if the encoder gave no code yet, so the count can wait for the code it belongs
    // to.
    m_pending_counts.push_back(n);
    unfold_note_codes(out, m_note_codes, m_pending_counts, m_frames_out, last,
                      [this](hnni::sequence* frames, const hnni::vector* code, int count, bool final) {
                          note_frames(frames, code, count, final);
                      });
}

void f0_gen4::note_frames(hnni::sequence* out, const hnni::vector* note_code, int frames, bool last)
{
    fill_note_frame_inputs(m_frame_inputs, m_backend, *m_position_encoder, *note_code, std::max(frames, 0),
                           m_position_code);
    m_frame_inputs.final = last;
    m_frame_conditioner->forward(&m_frame_conditions, m_frame_inputs);
    m_network->forward(&m_network_out, m_frame_conditions);
    // Reads the network output at the same index as the condition, so the network must return a
    // frame for each condition.
    for (std::size_t i = 0; i < m_frame_conditions.frames.size(); ++i) {
        m_offset_distribution->sample(m_scratch.get(), m_frame_conditions.frames[i].get());
        m_frame_values.push_back(m_scratch->get(0) + m_network_out.frames[i]->get(0));
    }
    // Pairs values and pitches strictly in order. With 3 values and 5 pitches queued, 3 sums go to
    // the smoother and 2 pitches wait for the next call.
    while (!m_frame_values.empty() && !m_note_pitches.empty()) {
        m_output_smoother.push(m_frame_values.front() + m_note_pitches.front());
        m_frame_values.pop_front();
        m_note_pitches.pop_front();
    }
    if (last)
        m_output_smoother.flush();
    // The number of frames returned is what the smoother has ready, which can differ from the
    // frames argument.
    const int k = m_output_smoother.available();
    hnni::resize_vector_list(out->frames, m_backend, k, 1);
    for (int i = 0; i < k; ++i)
        out->frames[static_cast<std::size_t>(i)]->set(0, m_output_smoother.pop());
}

} // namespace qlslab
