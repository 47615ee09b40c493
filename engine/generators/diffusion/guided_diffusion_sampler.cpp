/*
 * Predicts pitch frames in two network passes, the second with an input corrected by what the
 * first one produced. sample fixes the order: encode the context, build the input, run the first
 * pass, measure it against the segment targets, correct the input, run the second pass. The
 * networks work on blocks of m_block frames, and at_frame_rate repeats block results to return to
 * frames. build_network_input leaves m_net_in and m_block_mean for correct_input, which replaces
 * just the leading frame values. The two concrete samplers differ in whether their payload carries
 * a block size.
 */
#include "engine/generators/diffusion/guided_diffusion_sampler.h"

#include "engine/generators/diffusion/diffusion_inputs.h"
#include "engine/generators/diffusion/distilled_diffusion_sampler.h"
#include "engine/generators/pitch/phoneticf0_format.h"
#include "engine/generators/registry/tag_registration.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/convolution/noncausal_wavenet.h"
#include "engine/models/blocks/registry/component_support.h"

#include <algorithm>
#include <cmath>

namespace qlx {

// Per-frame goals and weights of the drift and offset corrections.
struct distilled_diffusion_sampler_f0v3::guidance {
    // Goals and weights hold one entry per frame, spread from segments. A segment without a target
    // has goal 0 and weight 0.
    std::vector<float> drift_goal;
    std::vector<float> drift_weight;
    std::vector<float> offset_goal;
    std::vector<float> offset_weight;
};

distilled_diffusion_sampler_f0v3::distilled_diffusion_sampler_f0v3(hnni::backend* owner, std::int32_t embed_dim,
                                                                   float embed_scale, std::int32_t block)
    : hnni::component(owner), m_embed_dim(embed_dim), m_embed_scale(embed_scale), m_block(block)
{
}

void distilled_diffusion_sampler_f0v3::reset()
{
    // These sequences are kept between calls to sample, so they are emptied together, along with
    // their final marks.
    for (hnni::sequence* s : {&m_cond_out, &m_block_condition, &m_block_mean, &m_net_in, &m_control, &m_mixer_in,
                              &m_hidden1, &m_hidden1_frames, &m_hidden2, &m_hidden2_frames}) {
        s->frames.clear();
        s->final = false;
    }
    hnni::component::reset();
}

bool distilled_diffusion_sampler_f0v3::configure_children()
{
    if (m_children.size() != 9)
        return false;
    // The nine positions are fixed by the stored model. The numbered networks belong to the first
    // and second pass.
    m_cond_encoder = qlslab::child_as<hnni::module>(*this, 0);
    m_control_in = qlslab::child_as<hnni::layer_linear>(*this, 1);
    m_control_drift = qlslab::child_as<hnni::layer_linear>(*this, 2);
    m_control_offset = qlslab::child_as<hnni::layer_linear>(*this, 3);
    m_control_mixer = qlslab::child_as<hnni::module>(*this, 4);
    m_wavenet1 = qlslab::child_as<qlslab::noncausal_wavenet>(*this, 5);
    m_wavenet2 = qlslab::child_as<qlslab::noncausal_wavenet>(*this, 6);
    m_output1 = qlslab::child_as<hnni::module>(*this, 7);
    m_output2 = qlslab::child_as<hnni::module>(*this, 8);
    if (!m_cond_encoder || !m_control_in || !m_control_drift || !m_control_offset || !m_control_mixer || !m_wavenet1
        || !m_wavenet2 || !m_output1 || !m_output2)
        return false;
    // The three control layers each take one scalar, and their outputs are summed into one vector,
    // so their output sizes must agree. Whether that size fits the frames is checked in
    // correct_input, where the frame size is known.
    const int control_size = m_control_in->output_size();
    for (const hnni::layer_linear* layer : {m_control_in, m_control_drift, m_control_offset})
        if (layer->input_size() != 1 || layer->output_size() != control_size)
            return false;
    // A block of at least 1 is required because block_count and at_frame_rate divide by it.
    return m_embed_dim >= 0 && m_embed_dim <= max_sampler_width && m_block >= 1 && m_block <= max_sampler_width;
}

// Frame j of block k, with the last frame repeated to fill an incomplete block. With 7 frames and
// a block of 3, block 2 reads frames 6, 6, 6. n must not be 0, since n - 1 would wrap; callers
// loop over block_count(n) blocks, which is none for n = 0.
std::size_t distilled_diffusion_sampler_f0v3::frame_of(std::size_t k, int j, std::size_t n) const
{
    return std::min(k * static_cast<std::size_t>(m_block) + static_cast<std::size_t>(j), n - 1);
}

// Rounds up so that leftover frames get a block of their own: 7 frames in blocks of 3 give (7 + 2)
// / 3 = 3.
std::size_t distilled_diffusion_sampler_f0v3::block_count(std::size_t n) const
{
    return (n + static_cast<std::size_t>(m_block) - 1) / static_cast<std::size_t>(m_block);
}

// Averages over a full block even at the end, so a repeated last frame counts more than once: with
// 8 frames and a block of 3, block 2 is (v6 + 2 * v7) / 3. values needs n entries.
float distilled_diffusion_sampler_f0v3::block_mean(const std::vector<float>& values, std::size_t k,
                                                   std::size_t n) const
{
    float sum = 0.0f;
    for (int j = 0; j < m_block; ++j) {
        const float x = values[frame_of(k, j, n)];
        // Starting from the first value instead of 0.0f keeps a negative zero, since 0.0f + -0.0f
        // gives 0.0f.
        sum = j == 0 ? x : sum + x;
    }
    return sum / static_cast<float>(m_block);
}

void distilled_diffusion_sampler_f0v3::build_network_input(const hnni::sequence& frames,
                                                           const std::vector<std::unique_ptr<hnni::vector>>& noise,
                                                           const std::vector<float>& t, const std::vector<float>& u,
                                                           int d)
{
    const std::size_t n = frames.frames.size();
    const std::size_t blocks = block_count(n);
    const int e = m_embed_dim;
    const auto width = static_cast<float>(m_block);
    // Each block gets the mean frame, two codes and one noise value per frame of the block. With d
    // = 1, e = 4 and a block of 3 that is 12 elements: mean at 0, codes at 1 to 8, noise at 9 to
    // 11.
    hnni::resize_vector_list(m_net_in.frames, m_backend, static_cast<int>(blocks), d + 2 * e + m_block);
    hnni::resize_vector_list(m_block_mean.frames, m_backend, static_cast<int>(blocks), d);
    m_net_in.final = m_block_mean.final = frames.final;
    std::vector<float> scratch(static_cast<std::size_t>(e), 0.0f);
    for (std::size_t k = 0; k < blocks; ++k) {
        hnni::vector& in = *m_net_in.frames[k];
        for (int p = 0; p < d; ++p) {
            float sum = 0.0f;
            for (int j = 0; j < m_block; ++j) {
                const hnni::vector& frame = *frames.frames[frame_of(k, j, n)];
                // d comes from the first frame; a shorter frame counts as 0 in the positions it
                // lacks.
                const float x = p < frame.size() ? frame.get(p) : 0.0f;
                sum = j == 0 ? x : sum + x;
            }
            in.set(p, sum / width);
            // The mean is kept apart from the network input because correct_input adds it to the
            // correction and then overwrites its place in m_net_in.
            m_block_mean.frames[k]->set(p, sum / width);
        }
        // Noise is not averaged: each frame's first value keeps its own slot, so a noise vector
        // must hold at least one value.
        for (int j = 0; j < m_block; ++j)
            in.set(d + 2 * e + j, noise[frame_of(k, j, n)]->get(0));
        // The scalars are averaged over the block before being encoded, so a block has one pair of
        // codes.
        write_embeddings(in, d, block_mean(t, k, n), block_mean(u, k, n), m_embed_scale, scratch);
    }
}

// Gives each of n frames the vector of its block. Without a block rate the input itself is
// returned and frames stays untouched, so the result refers to one of the two arguments and is
// valid only as long as that one is.
const hnni::sequence& distilled_diffusion_sampler_f0v3::at_frame_rate(const hnni::sequence& blocks,
                                                                      hnni::sequence& frames, std::size_t n)
{
    if (!block_rate())
        return blocks;
    // Growing adds null entries, which the loop fills with clones; entries left from an earlier
    // call are overwritten in place.
    frames.frames.resize(n);
    frames.final = blocks.final;
    for (std::size_t i = 0; i < n; ++i) {
        // With a block of 3, frames 0 to 2 take block 0 and frame 6 takes block 2. Checking the
        // index catches a network that returned too few blocks.
        const std::size_t k = i / static_cast<std::size_t>(m_block);
        if (k >= blocks.frames.size())
            throw hnni::shape_error("pitch network gave fewer blocks than the frames need");
        if (frames.frames[i])
            blocks.frames[k]->copy_to(*frames.frames[i]);
        else
            frames.frames[i] = blocks.frames[k]->clone();
    }
    return frames;
}

// Compares the first pass with the targets segment by segment, then spreads goals and weights over
// the n frames. The larger the miss, the stronger the weight, so segments already on target are
// hardly corrected.
distilled_diffusion_sampler_f0v3::guidance
distilled_diffusion_sampler_f0v3::measure_guidance(const hnni::sequence& first_pass, f0_segment_targets& targets,
                                                   std::size_t n)
{
    // Comes before the loop, which reads the drift and offset that the targets hold for this pass.
    targets.measure(first_pass);
    const std::size_t segments = targets.frame_counts.size();
    std::vector<float> drift_goal(segments, 0.0f), drift_weight(segments, 0.0f);
    std::vector<float> offset_goal(segments, 0.0f), offset_weight(segments, 0.0f);
    for (std::size_t k = 0; k < segments; ++k) {
        const float x = targets.target_drift[k];
        // NaN marks a segment with no drift target. Its goal and weight keep their initial 0, so
        // it contributes no correction.
        if (!std::isnan(x)) {
            drift_goal[k] = x;
            // The weight grows with the miss and levels off at 1.5: a miss of 0 gives 0, and a
            // miss of 0.1 gives 1.5 * tanh(1), about 1.14.
            drift_weight[k] = 1.5f * std::tanh(10.0f * std::fabs(x - targets.drift[k]));
        }
        const float y = targets.target_offset[k];
        if (!std::isnan(y)) {
            offset_goal[k] = y;
            // The factor 5 makes offset respond more gently than drift: a miss of 0.1 gives 1.5 *
            // tanh(0.5), about 0.69.
            offset_weight[k] = 1.5f * std::tanh(5.0f * std::fabs(y - targets.offset[k]));
        }
    }
    const int frames = static_cast<int>(n);
    // The initializers follow the member order of guidance, and four vectors of one type would
    // compile in any order, so keep the two in step.
    return {spread_segment_values(targets.frame_counts, drift_goal, frames),
            spread_segment_values(targets.frame_counts, drift_weight, frames),
            spread_segment_values(targets.frame_counts, offset_goal, frames),
            spread_segment_values(targets.frame_counts, offset_weight, frames)};
}

// Builds a control vector per block from w and the weighted goals, lets the mixer refine it next
// to the block mean, and adds the mean back. Needs m_net_in and m_block_mean from
// build_network_input for the same frames.
void distilled_diffusion_sampler_f0v3::correct_input(const hnni::sequence& frames, const std::vector<float>& w,
                                                     const guidance& g, int d)
{
    // With no frames d is 0 and there is nothing to correct, so the size check is skipped.
    if (!frames.frames.empty() && m_control_in->output_size() != d)
        throw hnni::shape_error("pitch control layers do not match the frame size");
    const std::size_t n = frames.frames.size();
    const std::size_t blocks = m_block_mean.frames.size();
    auto s1 = m_backend->new_vector(1, true, false);
    auto s2 = m_backend->new_vector(d, true, false);
    hnni::resize_vector_list(m_control.frames, m_backend, static_cast<int>(blocks), d);
    hnni::resize_vector_list(m_mixer_in.frames, m_backend, static_cast<int>(blocks), 2 * d);
    m_control.final = m_mixer_in.final = frames.final;
    for (std::size_t k = 0; k < blocks; ++k) {
        hnni::vector& control = *m_control.frames[k];
        // The block's mean of w is held within -0.999 and 0.999, so a full 1.0 enters the layer as
        // 0.999.
        s1->set(0, std::clamp(block_mean(w, k, n), -0.999f, 0.999f));
        m_control_in->apply(&control, s1.get(), false);
        s1->set(0, block_mean(g.drift_goal, k, n));
        m_control_drift->apply(s2.get(), s1.get(), false);
        // Goal and weight are averaged separately, so a block that crosses a segment boundary gets
        // the mean goal scaled by the mean weight. A weight of 0 leaves control unchanged.
        s2->scale_add_to(control, block_mean(g.drift_weight, k, n));
        s1->set(0, block_mean(g.offset_goal, k, n));
        m_control_offset->apply(s2.get(), s1.get(), false);
        s2->scale_add_to(control, block_mean(g.offset_weight, k, n));
        hnni::vector& mixer_in = *m_mixer_in.frames[k];
        // The mixer sees the uncorrected mean in its first d elements and the control vector in
        // the next d.
        qlslab::copy_elements(*m_block_mean.frames[k], mixer_in, 0, d);
        qlslab::copy_elements(control, mixer_in, d, d);
    }
    // The mixer writes into m_control, whose values were copied to m_mixer_in above, so that
    // copying must be finished for the blocks before this call.
    m_control_mixer->forward(&m_control, m_mixer_in);
    // The mixer may return a different number of blocks. Blocks it does not return keep their
    // uncorrected mean in m_net_in.
    const std::size_t corrected = std::min(blocks, m_control.frames.size());
    for (std::size_t k = 0; k < corrected; ++k) {
        hnni::vector& control = *m_control.frames[k];
        if (control.size() != d)
            throw hnni::shape_error("pitch control mixer does not match the frame size");
        // The mixer's output is an adjustment relative to the block mean, so the mean is added
        // before the sum replaces the front of the input. Codes and noise behind it stay as they
        // were for the first pass.
        m_block_mean.frames[k]->add_to(control);
        qlslab::copy_elements(control, *m_net_in.frames[k], 0, d);
    }
}

void distilled_diffusion_sampler_f0v3::sample(hnni::sequence* out, const hnni::sequence& frames,
                                              const hnni::sequence& context,
                                              const std::vector<std::unique_ptr<hnni::vector>>& noise,
                                              const std::vector<float>& t, const std::vector<float>& u,
                                              const std::vector<float>& w, f0_segment_targets& targets)
{
    const int d = frames.frames.empty() ? 0 : frames.frames.front()->size();
    const std::size_t n = frames.frames.size();
    m_cond_encoder->forward(&m_cond_out, context);
    if (block_rate()) {
        // The block path indexes the condition by pitch frame, so a shorter condition has to be
        // refused before the loop.
        if (m_cond_out.frames.size() < n)
            throw hnni::shape_error("pitch condition has fewer frames than the pitch");
        const std::size_t blocks = block_count(n);
        // One condition vector per block, holding the first element of each of its frames side by
        // side. With 7 frames and a block of 3, block 2 holds the value of frame 6 three times.
        hnni::resize_vector_list(m_block_condition.frames, m_backend, static_cast<int>(blocks), m_block);
        m_block_condition.final = frames.final;
        for (std::size_t k = 0; k < blocks; ++k)
            for (int j = 0; j < m_block; ++j)
                m_block_condition.frames[k]->set(j, m_cond_out.frames[frame_of(k, j, n)]->get(0));
    }
    build_network_input(frames, noise, t, u, d);
    m_wavenet1->forward_with_condition(&m_hidden1, block_rate() ? m_block_condition : m_cond_out, &m_net_in);
    // Local because it serves just the measurement; the pitch that the caller receives comes from
    // the second pass.
    hnni::sequence first_pass;
    m_output1->forward(&first_pass, at_frame_rate(m_hidden1, m_hidden1_frames, n));
    // Converted in place before measuring, so the drift and offset targets are compared in the
    // format's denormalized pitch. targets.format must therefore be set.
    targets.format->denormalize_pitch(first_pass, first_pass);
    const guidance g = measure_guidance(first_pass, targets, n);
    // Rewrites m_net_in, so it has to stay between the two WaveNet calls.
    correct_input(frames, w, g, d);
    // The condition is the first network's hidden output at its own rate, not the frame-rate copy
    // in m_hidden1_frames, so that it lines up with the blocks in m_net_in.
    m_wavenet2->forward_with_condition(&m_hidden2, m_hidden1, &m_net_in);
    m_output2->forward(out, at_frame_rate(m_hidden2, m_hidden2_frames, n));
}

void distilled_diffusion_sampler_f0v3b::attach_handler(hnni::loader& target)
{
    register_tag(target, "_ddsf3b", create);
}

std::unique_ptr<hnni::component> distilled_diffusion_sampler_f0v3b::create(hnni::backend* owner,
                                                                           const unsigned char* data, int size)
{
    std::int32_t embed_dim = 0;
    float scale = 0.0f;
    // Without a block argument the payload must be exactly 8 bytes, and the constructor is given
    // no block size.
    if (!read_embedding_payload(data, size, embed_dim, scale))
        return nullptr;
    return std::make_unique<distilled_diffusion_sampler_f0v3b>(owner, embed_dim, scale);
}

std::unique_ptr<hnni::component> distilled_diffusion_sampler_f0v3b::clone(const hnni::parameter_pool* pool) const
{
    return qlslab::clone_children(
        *this, std::make_unique<distilled_diffusion_sampler_f0v3b>(clone_backend(pool), m_embed_dim, m_embed_scale),
        pool);
}

void distilled_diffusion_sampler_f0v3c::attach_handler(hnni::loader& target)
{
    register_tag(target, "_ddsf3c", create);
}

std::unique_ptr<hnni::component> distilled_diffusion_sampler_f0v3c::create(hnni::backend* owner,
                                                                           const unsigned char* data, int size)
{
    std::int32_t embed_dim = 0;
    float scale = 0.0f;
    std::int32_t block = 0;
    // Passing block makes the reader demand 12 bytes, with the block size last. A block of 0 still
    // gets through here and is turned down by configure_children.
    if (!read_embedding_payload(data, size, embed_dim, scale, &block))
        return nullptr;
    return std::make_unique<distilled_diffusion_sampler_f0v3c>(owner, embed_dim, scale, block);
}

std::unique_ptr<hnni::component> distilled_diffusion_sampler_f0v3c::clone(const hnni::parameter_pool* pool) const
{
    // The block size has to be passed on, because the copied networks expect inputs of the same
    // block width.
    return qlslab::clone_children(*this,
                                  std::make_unique<distilled_diffusion_sampler_f0v3c>(clone_backend(pool), m_embed_dim,
                                                                                      m_embed_scale, m_block),
                                  pool);
}

} // namespace qlx
