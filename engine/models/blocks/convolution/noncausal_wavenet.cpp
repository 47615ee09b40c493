/*
 * Pushes each chunk of frames through a chain of gated layers and sums what every layer
 * contributes. run_layer feeds one layer, queues its residual and skip frames in that layer's
 * layer_state and leaves the next layer's input in layer_output. forward_with_condition then emits
 * as many frames as all the queues can supply; the rest wait for the next chunk.
 * configure_children must succeed before a forward, as it fills the pointers, states and pools
 * that streaming uses.
 */
#include "engine/models/blocks/convolution/noncausal_wavenet.h"

#include "engine/inference/data_components.h"
#include "engine/inference/layer_conv1d.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/convolution/gated_noncausal_conv1d.h"
#include "engine/models/blocks/convolution/stream_queues.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

#include <algorithm>

namespace qlslab {

noncausal_wavenet::layer_state::layer_state(int residual_size, int skip_size)
    : residual_pool(residual_size, spare_frames, spare_frames)
    , skip_pool(skip_size, spare_frames, spare_frames)
{
}

noncausal_wavenet::noncausal_wavenet(hnni::backend* owner, std::int32_t word0, std::int32_t output_size,
                                     std::int32_t conditioning_size)
    : hnni::module(owner)
    , m_word0(word0)
    , m_output_size(output_size)
    , m_conditioning_size(conditioning_size)
{
}

noncausal_wavenet::~noncausal_wavenet() = default;

std::unique_ptr<hnni::component> noncausal_wavenet::create(hnni::backend* owner, const unsigned char* data, int size)
{
    std::int32_t words[3] = {};
    payload_reader in(data, size);
    if (size != 12 || !in.i32(words[0]) || !in.i32(words[1]) || !in.i32(words[2]))
        return nullptr;
    return std::make_unique<noncausal_wavenet>(owner, words[0], words[1], words[2]);
}

std::unique_ptr<hnni::component> noncausal_wavenet::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<noncausal_wavenet>(clone_backend(pool), m_word0, m_output_size, m_conditioning_size);
    return clone_children(*this, std::move(copy), pool);
}

void noncausal_wavenet::reset()
{
    // Queued frames go back to their pools and the sequences are replaced by empty ones, so no
    // frame of the old stream can be added to the new one.
    for (auto& state : m_states) {
        clear_stream(state->residual_queue, state->residual_pool);
        clear_stream(state->skip_queue, state->skip_pool);
        state->residual_output = {};
        state->layer_output = {};
        state->skip_output = {};
    }
    m_conditioning_output = {};
    // The pool exists only once a conditioning projection has been configured; before that nothing
    // is put in this queue.
    if (m_conditioning_pool)
        clear_stream(m_conditioning_queue, *m_conditioning_pool);
    hnni::module::reset();
}

bool noncausal_wavenet::configure_children()
{
    m_layers.clear();
    m_skip_projections.clear();
    m_residual_projections.clear();
    m_conditioning_projection = nullptr;
    m_states.clear();
    const bool conditioned = m_conditioning_size > 0;
    const std::size_t expected = conditioned ? 4 : 3;
    // A positive conditioning size needs exactly 4 children and zero exactly 3. A negative size
    // takes 3 or more, and what follows the third is not used here.
    if (m_children.size() != expected && !(m_conditioning_size < 0 && m_children.size() >= 3))
        return false;
    auto* layers = child_as<hnni::list>(*this, 0);
    auto* skips = child_as<hnni::list>(*this, 1);
    auto* residuals = child_as<hnni::list>(*this, 2);
    if (!layers || !skips || !residuals || !collect_children<gated_noncausal_conv1d>(*layers, m_layers)
        || !collect_children<hnni::layer_conv1d>(*skips, m_skip_projections)
        || !collect_children<hnni::layer_conv1d>(*residuals, m_residual_projections))
        return false;
    if (conditioned) {
        m_conditioning_projection = child_as<hnni::layer_conv1d>(*this, 3);
        if (m_conditioning_projection == nullptr || m_conditioning_projection->delay() > 0)
            return false;
    }
    // This must pass before the states are built: the loop below indexes the skip projections by
    // layer number, and it is sizes_agree that makes sure the lists have equal length.
    if (!sizes_agree())
        return false;
    if (m_conditioning_projection)
        m_conditioning_pool = std::make_unique<hnni::vector_pool>(m_conditioning_projection->output_size(),
                                                                  spare_frames, spare_frames);
    for (std::size_t i = 0; i < m_layers.size(); ++i)
        m_states.push_back(std::make_unique<layer_state>(m_layers[i]->gate_size(),
                                                         m_skip_projections[i]->output_size()));
    return true;
}

// Every frame added to another must have its size: one residual and one skip projection per
// layer, each reading the signal it is given and writing the width it is added to.
bool noncausal_wavenet::sizes_agree() const
{
    const std::size_t n = m_layers.size();
    if (n == 0 || m_skip_projections.size() != n || m_residual_projections.size() != n || m_output_size <= 0)
        return false;
    if (m_conditioning_projection && m_conditioning_projection->output_size() != m_output_size)
        return false;
    // x_size follows the signal along the chain. With an 80-value input and two layers of gate
    // size 64, the first residual must map 80 to 64 and the second 64 to 64, while both skips map
    // 64 to m_output_size.
    int x_size = m_layers.front()->input_size();
    for (std::size_t i = 0; i < n; ++i) {
        const gated_noncausal_conv1d& layer = *m_layers[i];
        const hnni::layer_conv1d& residual = *m_residual_projections[i];
        const hnni::layer_conv1d& skip = *m_skip_projections[i];
        if (m_conditioning_projection && !layer.conditioned())
            return false;
        // No delay and no downsampling means one projected frame per input frame, which lets
        // run_layer pair frames by queue position alone.
        if (layer.input_size() != x_size || residual.input_size() != x_size || residual.delay() != 0
            || residual.downsampling() != 1 || residual.output_size() != layer.gate_size())
            return false;
        if (skip.input_size() != layer.gate_size() || skip.output_size() != m_output_size || skip.delay() != 0
            || skip.downsampling() != 1)
            return false;
        x_size = layer.gate_size();
    }
    return true;
}

int noncausal_wavenet::delay() const
{
    int sum = 0;
    // Each layer waits on the output of the one before, so look-aheads add up: three layers of
    // delay 2 give 6.
    for (const gated_noncausal_conv1d* layer : m_layers)
        sum += layer->delay();
    return sum;
}

void noncausal_wavenet::forward(hnni::sequence* out, const hnni::sequence& in)
{
    forward_with_condition(out, in, nullptr);
}

void noncausal_wavenet::run_layer(std::size_t i, const hnni::sequence& x, const hnni::sequence* cond)
{
    layer_state& state = *m_states[i];
    gated_noncausal_conv1d& layer = *m_layers[i];
    // Residual frames run ahead while the layer holds back its look-ahead. If 5 frames go in and
    // the layer returns 3, 2 residuals stay queued and meet the first 2 frames it returns for the
    // next chunk.
    fill_from_pool(state.residual_output, state.residual_pool, x.frames.size(), m_backend);
    m_residual_projections[i]->forward(&state.residual_output, x);
    move_into(state.residual_output, state.residual_queue);
    if (cond)
        layer.forward_with_condition(&state.layer_output, x, *cond);
    else
        layer.forward(&state.layer_output, x);
    // The skip projection reads the bare gated output, so it has to run before the loop below adds
    // the residuals to those same frames.
    fill_from_pool(state.skip_output, state.skip_pool, state.layer_output.frames.size(), m_backend);
    m_skip_projections[i]->forward(&state.skip_output, state.layer_output);
    move_into(state.skip_output, state.skip_queue);
    for (auto& frame : state.layer_output.frames) {
        state.residual_queue.front().add_to(*frame);
        release_front(state.residual_queue, state.residual_pool);
    }
}

void noncausal_wavenet::forward_with_condition(hnni::sequence* out, const hnni::sequence& in,
                                               const hnni::sequence* cond)
{
    if (cond) {
        if (m_conditioning_projection == nullptr)
            throw hnni::shape_error("non-causal WaveNet: conditioning given to a stack without a conditioning projection");
        // A stream has to give cond with every chunk or with none, because queued conditioning
        // frames are matched to skips by position alone.
        fill_from_pool(m_conditioning_output, *m_conditioning_pool, cond->frames.size(), m_backend);
        m_conditioning_projection->forward(&m_conditioning_output, *cond);
        move_into(m_conditioning_output, m_conditioning_queue);
    }
    const hnni::sequence* x = &in;
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        run_layer(i, *x, cond);
        x = &m_states[i]->layer_output;
    }
    // Early layers run ahead of later ones. Two layers of delay 1 given a first chunk of 5 queue 4
    // and 3 skip frames, so h is 3 and one frame of the first layer stays for the next call. h may
    // be 0, and then no frame is written.
    std::size_t h = m_states.front()->skip_queue.size();
    for (const auto& state : m_states)
        h = std::min(h, state->skip_queue.size());
    if (cond)
        h = std::min(h, m_conditioning_queue.size());
    hnni::resize_vector_list(out->frames, m_backend, static_cast<int>(h), m_output_size);
    for (std::size_t t = 0; t < h; ++t) {
        hnni::vector& frame = *out->frames[t];
        // The skips are added on top, so the frame has to start from the projected conditioning or
        // from zero.
        if (cond) {
            m_conditioning_queue.front().copy_to(frame);
            release_front(m_conditioning_queue, *m_conditioning_pool);
        } else {
            frame.zero();
        }
        for (auto& state : m_states) {
            state->skip_queue.front().add_to(frame);
            release_front(state->skip_queue, state->skip_pool);
        }
    }
    out->final = in.final;
}

} // namespace qlslab
