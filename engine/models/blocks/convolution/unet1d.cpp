/*
 * Runs a chunk down through the levels, through the bottleneck and back up, adding to each decoder
 * frame the encoder frame of the same level. Each level keeps its skip frames in a queue, since
 * the decoder lags behind the encoder when a module in between looks ahead; all levels draw them
 * from one pool of m_skip_size frames. configure_children has to build the levels and the pool
 * before forward runs, and reset empties the queues between streams.
 */
#include "engine/models/blocks/convolution/unet1d.h"

#include "engine/inference/layer_conv1d.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/inference/sequential.h"
#include "engine/models/blocks/convolution/stream_queues.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

namespace qlslab {

unet1d::~unet1d() = default;

std::unique_ptr<hnni::component> unet1d::create(hnni::backend* owner, const unsigned char* data, int size)
{
    std::int32_t skip_size = 0;
    payload_reader in(data, size);
    if (size != 4 || !in.i32(skip_size) || skip_size < 0)
        return nullptr;
    return std::make_unique<unet1d>(owner, skip_size);
}

std::unique_ptr<hnni::component> unet1d::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<unet1d>(clone_backend(pool), m_skip_size), pool);
}

void unet1d::reset()
{
    for (auto& l : m_levels) {
        clear_stream(l->skips, *m_skip_pool);
        l->down_output = {};
        l->up_output = {};
    }
    m_pre_output = {};
    m_bottleneck_output = {};
    hnni::module::reset();
}

bool unet1d::configure_children()
{
    m_levels.clear();
    m_pre = child_as<hnni::sequential>(*this, 0);
    m_bottleneck = child_as<hnni::sequential>(*this, 1);
    m_post = child_as<hnni::sequential>(*this, 2);
    m_activation = child_as<hnni::activation_base>(*this, 5);
    if (m_children.size() != 6 || !m_pre || !m_bottleneck || !m_post || !m_activation || !m_children[3]
        || !m_children[4])
        return false;
    const auto& downs = m_children[3]->m_children;
    const auto& ups = m_children[4]->m_children;
    if (downs.size() != ups.size())
        return false;
    for (std::size_t i = 0; i < downs.size(); ++i) {
        auto l = std::make_unique<level>();
        l->down = dynamic_cast<hnni::layer_conv1d*>(downs[i].get());
        l->up = dynamic_cast<hnni::layer_convtr1d*>(ups[i].get());
        if (l->down == nullptr || l->up == nullptr) {
            // Drops the levels built so far, so that a reset after this failure finds none and
            // does not touch a pool that may not exist.
            m_levels.clear();
            return false;
        }
        m_levels.push_back(std::move(l));
    }
    m_skip_pool = std::make_unique<hnni::vector_pool>(m_skip_size, spare_frames, spare_frames);
    reset();
    return true;
}

void unet1d::forward(hnni::sequence* out, const hnni::sequence& in)
{
    m_pre->forward(&m_pre_output, in);
    const hnni::sequence* x = &m_pre_output;
    for (auto& l : m_levels) {
        l->down->forward(&l->down_output, *x);
        // The skip is copied before the activation overwrites down_output in place, so the decoder
        // gets the raw convolution output.
        for (const auto& frame : l->down_output.frames) {
            auto skip = m_skip_pool->acquire(m_backend);
            frame->copy_to(*skip);
            l->skips.push_back(std::move(skip));
        }
        m_activation->forward(&l->down_output, l->down_output);
        x = &l->down_output;
    }
    m_bottleneck->forward(&m_bottleneck_output, *x);
    hnni::sequence* u = &m_bottleneck_output;
    // The deepest level comes first. If its down convolution queued 4 frames and the bottleneck
    // returned 3, one skip waits for the next chunk.
    for (auto l = m_levels.rbegin(); l != m_levels.rend(); ++l) {
        for (auto& frame : u->frames) {
            hnni::require_size((*l)->skips.front(), frame->size(), "U-Net skip");
            (*l)->skips.front().add_to(*frame);
            release_front((*l)->skips, *m_skip_pool);
        }
        (*l)->up->forward(&(*l)->up_output, *u);
        m_activation->forward(&(*l)->up_output, (*l)->up_output);
        u = &(*l)->up_output;
    }
    m_post->forward(out, *u);
}

int unet1d::delay() const
{
    int m = 1;
    int sum = 0;
    for (const auto& l : m_levels) {
        // m is the number of pre-chain output frames per frame at the current depth. Two levels
        // with delay 3 and downsampling 2 add 1 × 3 and 2 × 3, so 9, and the bottleneck's delay
        // then counts 4 times.
        sum += m * l->down->delay();
        m *= l->down->downsampling();
    }
    sum += m * m_bottleneck->delay();
    for (const auto& l : m_levels) {
        sum += m * l->up->delay();
        m /= l->up->upsampling();
    }
    return sum;
}

} // namespace qlslab
