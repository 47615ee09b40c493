/*
 * Runs the chain from phoneme context to timbre frames: context encoder, diffusion sampler, two
 * decoder stages, then assembly. run pushes a chunk through all of it, and a stage may return
 * fewer frames than it was given. The queues keep what later stages still need, so that the fronts
 * of matching queues belong to the same frame. These queues and the noise generator carry over
 * from one run to the next until reset.
 */
#include "engine/generators/timbre/timbre_rldm_sampler.h"

#include "engine/generators/diffusion/distilled_diffusion_sampler.h"
#include "engine/generators/registry/tag_registration.h"
#include "engine/generators/seeds/iterative_seed.h"
#include "engine/generators/timbre/timbre_context_encoder_v2.h"
#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/convolution/noncausal_wavenet.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/families/timbre/folded_timbre_format.h"

#include <algorithm>

namespace qlx {

void timbre_rldm_sampler::attach_handler(hnni::loader& target)
{
    register_tag(target, "_rldms0", qlslab::make_plain<timbre_rldm_sampler>);
    timbre_context_encoder_v2::attach_handler(target);
    distilled_diffusion_sampler::attach_handler(target);
}

std::unique_ptr<hnni::component> timbre_rldm_sampler::clone(const hnni::parameter_pool* pool) const
{
    return qlslab::clone_children(*this, std::make_unique<timbre_rldm_sampler>(clone_backend(pool)), pool);
}

bool timbre_rldm_sampler::configure_children()
{
    if (m_children.size() != 8)
        return false;
    m_format = qlslab::child_as<qlslab::folded_timbre_format>(*this, 0);
    m_constant = hnni::child_vector(m_children[1].get());
    m_encoder = qlslab::child_as<timbre_context_encoder_v2>(*this, 2);
    m_diffusion = qlslab::child_as<distilled_diffusion_sampler>(*this, 3);
    m_decoder1 = qlslab::child_as<qlslab::noncausal_wavenet>(*this, 4);
    m_output1 = qlslab::child_as<hnni::module>(*this, 5);
    m_decoder2 = qlslab::child_as<qlslab::noncausal_wavenet>(*this, 6);
    m_output2 = qlslab::child_as<hnni::module>(*this, 7);
    return m_format && m_constant && m_encoder && m_diffusion && m_decoder1 && m_output1 && m_decoder2 && m_output2;
}

// Reseeding alone is not enough: a normal value saved from the old stream would otherwise come out
// first in the new one, so it is dropped too.
void timbre_rldm_sampler::reset()
{
    m_constants = {};
    for (frame_fifo* fifo : {&m_stream1, &m_stream2, &m_noise, &m_delay_a, &m_delay_b, &m_delay_c})
        fifo->clear();
    m_diffusion_temps.clear();
    m_guidances.clear();
    // A stream after a reset draws what a fresh one draws.
    m_generator.seed(5489u);
    m_normal.drop_saved();
    hnni::component::reset();
}

// Returns fewer than count frames when the queue runs out, without an error.
hnni::sequence timbre_rldm_sampler::take(frame_fifo& fifo, std::size_t count, bool final)
{
    hnni::sequence s;
    s.final = final;
    for (std::size_t i = 0; i < count && !fifo.empty(); ++i) {
        s.frames.push_back(std::move(fifo.front()));
        fifo.pop_front();
    }
    return s;
}

// The first two values of the second part lead, the queued first part follows, and the rest of the
// second part closes the frame. With 3 values in q and 5 in y the order is y0, y1, q0, q1, q2, y2,
// y3, y4.
void timbre_rldm_sampler::assemble(hnni::sequence* out, const hnni::sequence& second, bool final)
{
    const int d = m_format->m_layout.output_size;
    const std::size_t count = std::min(second.frames.size(), m_delay_c.size());
    hnni::resize_vector_list(out->frames, m_backend, static_cast<int>(count), d);
    out->final = final;
    for (std::size_t i = 0; i < count; ++i) {
        const hnni::vector& y = *second.frames[i];
        const hnni::vector& q = *m_delay_c.front();
        if (q.size() + y.size() != d || y.size() < 2)
            throw hnni::shape_error("timbre decoder frames do not add up to the format's frame size");
        hnni::vector& o = *out->frames[i];
        o.set(0, y.get(0));
        o.set(1, y.get(1));
        for (int k = 0; k < q.size(); ++k)
            o.set(2 + k, q.get(k));
        for (int k = 2; k < y.size(); ++k)
            o.set(q.size() + k, y.get(k));
        // Popped last, because q refers to the vector at the front.
        m_delay_c.pop_front();
    }
}

void timbre_rldm_sampler::run(hnni::sequence* out, const hnni::sequence& context, const hnni::sequence& styles,
                              const float* w, const std::int32_t* frame_counts, iterative_seed& seed,
                              const float* diffusion_temps, const float* source_temps, const float* guidances,
                              const std::int32_t* language_indices, const float* phoneme_scales)
{
    const bool final = context.final;
    std::size_t frames = 0;
    // Negative counts add nothing, as in the encoder's queues. The total is the length that w,
    // styles and the temperature and guidance lists must have.
    for (std::size_t i = 0; i < context.frames.size(); ++i)
        frames += static_cast<std::size_t>(std::max(frame_counts[i], 0));

    // The encoder clones these frames into its queue, so one buffer can be resized and refilled
    // for the next chunk.
    hnni::resize_vector_list(m_constants.frames, m_backend, static_cast<int>(frames), m_constant->size());
    m_constants.final = final;
    for (auto& v : m_constants.frames)
        m_constant->copy_to(*v);

    hnni::sequence e1, e2;
    m_encoder->encode(&e1, &e2, w, context, m_constants, &styles, frame_counts, language_indices, phoneme_scales);
    for (auto& v : e1.frames)
        m_stream1.push_back(std::move(v));
    for (auto& v : e2.frames)
        m_stream2.push_back(std::move(v));

    const int noise_size = m_diffusion->m_noise_dim;
    // Noise is drawn for the frames that come in, not for those the encoder releases, so the seed
    // steps stay tied to frame order however long the encoder holds frames back. When next returns
    // false, the generator runs on from where it was.
    for (std::size_t k = 0; k < frames; ++k) {
        std::int32_t s = 0;
        if (seed.next(s))
            m_generator.seed(static_cast<std::uint32_t>(s));
        auto noise = m_backend->new_vector(noise_size, false, false);
        for (int i = 0; i < noise_size; ++i)
            noise->set(i, m_normal(m_generator) * source_temps[k]);
        m_noise.push_back(std::move(noise));
        m_diffusion_temps.push_back(diffusion_temps[k]);
        m_guidances.push_back(guidances[k]);
    }

    // m_guidances needs no place in the minimum: it is filled, erased and cleared together with
    // m_diffusion_temps, so their lengths agree.
    const std::size_t ready = std::min({m_stream1.size(), m_stream2.size(), m_noise.size(), m_diffusion_temps.size()});
    hnni::sequence x = take(m_stream1, ready, final);
    const hnni::sequence y = take(m_stream2, ready, final);
    hnni::sequence z = take(m_noise, ready, final);
    std::vector<float> t(m_diffusion_temps.begin(), m_diffusion_temps.begin() + static_cast<std::ptrdiff_t>(ready));
    std::vector<float> u(m_guidances.begin(), m_guidances.begin() + static_cast<std::ptrdiff_t>(ready));
    m_diffusion_temps.erase(m_diffusion_temps.begin(), m_diffusion_temps.begin() + static_cast<std::ptrdiff_t>(ready));
    m_guidances.erase(m_guidances.begin(), m_guidances.begin() + static_cast<std::ptrdiff_t>(ready));

    hnni::sequence latents;
    m_diffusion->sample(&latents, x, y, z.frames, t, u);

    // x conditions the decoders as well, so it is moved into the queue after the sampler has read
    // it. If 10 frames went in and 6 latents came out, 6 frames go on to the first decoder and 4
    // wait for their latents.
    for (auto& v : x.frames)
        m_delay_a.push_back(std::move(v));
    hnni::sequence x1 = take(m_delay_a, latents.frames.size(), final);
    hnni::sequence h1, y1;
    m_decoder1->forward_with_condition(&h1, x1, &latents);
    m_output1->forward(&y1, h1);

    // The same pairing for the second decoder: x frames wait until the first stage's output for
    // them exists.
    for (auto& v : x1.frames)
        m_delay_b.push_back(std::move(v));
    const hnni::sequence x2 = take(m_delay_b, y1.frames.size(), final);
    hnni::sequence h2, y2;
    m_decoder2->forward_with_condition(&h2, x2, &y1);
    m_output2->forward(&y2, h2);

    // y1 has served as the condition above and can now be moved. It waits here as the first part
    // of the frame until y2 catches up.
    for (auto& v : y1.frames)
        m_delay_c.push_back(std::move(v));
    assemble(out, y2, final);
}

} // namespace qlx
