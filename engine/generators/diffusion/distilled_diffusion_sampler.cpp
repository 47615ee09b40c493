/*
 * Turns noise, frame values and two scalars per frame into output frames with one run of a
 * conditioned WaveNet. A sampler is created from its payload, then configure_children resolves its
 * three children and checks the widths, and sample relies on both having succeeded. sample packs
 * one input vector per frame and passes it on through m_net_in, m_cond_out and m_net_out, which
 * are kept between calls until reset clears them. The two concrete samplers differ in tag, payload
 * and noise width.
 */
#include "engine/generators/diffusion/distilled_diffusion_sampler.h"

#include "engine/generators/diffusion/diffusion_inputs.h"
#include "engine/generators/support/frame_values.h"
#include "engine/generators/registry/tag_registration.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/convolution/noncausal_wavenet.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

namespace qlx {

bool read_embedding_payload(const unsigned char* data, int size, std::int32_t& embed_dim, float& embed_scale,
                            std::int32_t* block)
{
    qlslab::payload_reader in(data, size);
    // The size must match exactly, 12 bytes with a block and 8 without. The reads run in stored
    // order and stop at the first failure, so the outputs may be partly written when this returns
    // false.
    return size == (block ? 12 : 8) && in.i32(embed_dim) && in.f32(embed_scale) && (!block || in.i32(*block));
}

single_pass_diffusion_sampler::single_pass_diffusion_sampler(hnni::backend* owner, std::int32_t noise_dim,
                                                             std::int32_t embed_dim, float embed_scale)
    : hnni::component(owner), m_noise_dim(noise_dim), m_embed_dim(embed_dim), m_embed_scale(embed_scale)
{
}

void single_pass_diffusion_sampler::reset()
{
    // Clearing the final marks along with the frames keeps the end of one generation from carrying
    // over into the next.
    for (hnni::sequence* s : {&m_cond_out, &m_net_in, &m_net_out}) {
        s->frames.clear();
        s->final = false;
    }
    hnni::component::reset();
}

bool single_pass_diffusion_sampler::configure_children()
{
    if (m_children.size() != 3)
        return false;
    // The child positions are fixed by the stored model: encoder, WaveNet, output module. A child
    // of another type is caught by the null checks below.
    m_cond_encoder = qlslab::child_as<hnni::module>(*this, 0);
    m_wavenet = qlslab::child_as<qlslab::noncausal_wavenet>(*this, 1);
    m_output = qlslab::child_as<hnni::module>(*this, 2);
    // The widths come straight from the payload, so they are bounded here, before sample computes
    // sizes from them. At the limit of 4096 each, codes and noise add 12288 elements to the
    // frame's own.
    return m_cond_encoder && m_wavenet && m_output && m_noise_dim >= 0 && m_noise_dim <= max_sampler_width
           && m_embed_dim >= 0 && m_embed_dim <= max_sampler_width;
}

void single_pass_diffusion_sampler::sample(hnni::sequence* out, const hnni::sequence& frames,
                                           const hnni::sequence& context,
                                           const std::vector<std::unique_ptr<hnni::vector>>& noise,
                                           const std::vector<float>& t, const std::vector<float>& u)
{
    const int d = frames.frames.empty() ? 0 : frames.frames.front()->size();
    m_cond_encoder->forward(&m_cond_out, context);
    const int n = static_cast<int>(frames.frames.size());
    const int e = m_embed_dim;
    // One input holds the frame, the code of t, the code of u and the noise. With d = 1, e = 4 and
    // two noise values that is 11 elements: the frame at 0, codes at 1 to 4 and 5 to 8, noise at 9
    // and 10.
    hnni::resize_vector_list(m_net_in.frames, m_backend, n, d + 2 * e + m_noise_dim);
    m_net_in.final = frames.final;
    std::vector<float> scratch(static_cast<std::size_t>(e), 0.0f);
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        hnni::vector& in = *m_net_in.frames[at];
        write_values(in, 0, *frames.frames[at], d);
        write_embeddings(in, d, t[at], u[at], m_embed_scale, scratch);
        const hnni::vector& drawn = *noise[at];
        // The loop runs over the declared noise width and not the drawn vector's size, so the tail
        // of the input is written even when fewer values were drawn.
        for (int k = 0; k < m_noise_dim; ++k)
            in.set(d + 2 * e + k, k < drawn.size() ? drawn.get(k) : 0.0f);
    }
    m_wavenet->forward_with_condition(&m_net_out, m_cond_out, &m_net_in);
    m_output->forward(out, m_net_out);
}

void distilled_diffusion_sampler::attach_handler(hnni::loader& target)
{
    register_tag(target, "_didsv0", create);
}

std::unique_ptr<hnni::component> distilled_diffusion_sampler::create(hnni::backend* owner, const unsigned char* data,
                                                                     int size)
{
    std::int32_t noise_dim = 0;
    std::int32_t embed_dim = 0;
    float scale = 0.0f;
    qlslab::payload_reader in(data, size);
    // This payload starts with the noise width, so it cannot go through read_embedding_payload,
    // which expects embed_dim first. Ranges are left to configure_children.
    if (size != 12 || !in.i32(noise_dim) || !in.i32(embed_dim) || !in.f32(scale))
        return nullptr;
    return std::make_unique<distilled_diffusion_sampler>(owner, noise_dim, embed_dim, scale);
}

std::unique_ptr<hnni::component> distilled_diffusion_sampler::clone(const hnni::parameter_pool* pool) const
{
    // The new sampler gets just the payload values. Its working sequences start empty, and the
    // children are handled by clone_children.
    return qlslab::clone_children(
        *this, std::make_unique<distilled_diffusion_sampler>(clone_backend(pool), m_noise_dim, m_embed_dim, m_embed_scale),
        pool);
}

void distilled_diffusion_sampler_f0v2::attach_handler(hnni::loader& target)
{
    register_tag(target, "_didsf2", create);
}

std::unique_ptr<hnni::component> distilled_diffusion_sampler_f0v2::create(hnni::backend* owner,
                                                                          const unsigned char* data, int size)
{
    std::int32_t embed_dim = 0;
    float scale = 0.0f;
    if (!read_embedding_payload(data, size, embed_dim, scale))
        return nullptr;
    // The noise width is not in the payload; it is fixed at 1, and clone must pass the same value.
    return std::make_unique<distilled_diffusion_sampler_f0v2>(owner, 1, embed_dim, scale);
}

std::unique_ptr<hnni::component> distilled_diffusion_sampler_f0v2::clone(const hnni::parameter_pool* pool) const
{
    return qlslab::clone_children(
        *this, std::make_unique<distilled_diffusion_sampler_f0v2>(clone_backend(pool), 1, m_embed_dim, m_embed_scale),
        pool);
}

} // namespace qlx
