/*
 * Convolves each feature dimension with its own taps over time, using a queue of copied frames.
 * configure_children borrows the tap, scale and offset vectors from the children, builds the frame
 * pool and calls reset, which needs the scale's size to make its zero frames. forward appends the
 * chunk, emits a frame as long as the queue is longer than the tap list, and leaves the rest for
 * the next call. History and output frames circulate through the same pool.
 */
#include "engine/models/families/vocoder/modulation_spectrum_postfilter.h"

#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/convolution/stream_queues.h"
#include "engine/models/blocks/registry/component_support.h"

#include <algorithm>

namespace qlslab {

modulation_spectrum_postfilter::~modulation_spectrum_postfilter() = default;

std::unique_ptr<hnni::component> modulation_spectrum_postfilter::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<modulation_spectrum_postfilter>(clone_backend(pool)), pool);
}

bool modulation_spectrum_postfilter::configure_children()
{
    m_taps.clear();
    auto* taps = child_as<hnni::list>(*this, 0);
    if (m_children.size() != 3 || taps == nullptr)
        return false;
    for (const auto& entry : taps->m_children) {
        hnni::vector* tap = hnni::child_vector(entry.get());
        if (tap == nullptr)
            return false;
        m_taps.push_back(tap);
    }
    m_scale = hnni::child_vector(m_children[1].get());
    m_offset = hnni::child_vector(m_children[2].get());
    if (m_scale == nullptr || m_offset == nullptr)
        return false;
    // Every element-wise product and sum runs over D values.
    const int d = dimensions();
    if (m_offset->size() != d || std::any_of(m_taps.begin(), m_taps.end(), [&](auto* t) { return t->size() != d; }))
        return false;
    m_pool = std::make_unique<hnni::vector_pool>(d, spare_frames, spare_frames);
    reset();
    return true;
}

void modulation_spectrum_postfilter::reset()
{
    m_history.clear();
    // With four taps two zero frames go in front, so the first output combines 0, 0, x0 and x1.
    for (std::size_t k = 0; k < m_taps.size() / 2; ++k)
        m_history.push_back(m_backend->new_vector(dimensions(), true, false));
    m_product = m_backend->new_vector(dimensions(), true, false);
    hnni::module::reset();
}

void modulation_spectrum_postfilter::forward(hnni::sequence* out, const hnni::sequence& in)
{
    const int d = dimensions();
    for (const auto& frame : in.frames) {
        hnni::require_size(*frame, d, "post-filter frame");
        // The history outlives the call, so it holds copies and not the caller's frames.
        auto copy = m_pool->acquire(m_backend);
        frame->copy_to(*copy);
        m_history.push_back(std::move(copy));
    }
    // The zeros stand in for input that will not come, so that waiting frames can still be
    // filtered. The history is not cleared afterwards: a new stream needs a reset first.
    if (in.final) {
        for (std::size_t k = 0; k < m_taps.size() / 2; ++k) {
            auto zero = m_pool->acquire(m_backend);
            zero->zero();
            m_history.push_back(std::move(zero));
        }
    }
    std::size_t t = 0;
    // The strict comparison leaves L frames queued after the loop. With four taps and two leading
    // zeros, the third input makes five entries and releases the first output.
    while (m_history.size() > m_taps.size()) {
        if (t >= out->frames.size())
            out->frames.push_back(m_pool->acquire(m_backend));
        else if (out->frames[t]->size() != d)
            out->frames[t] = m_pool->acquire(m_backend);
        hnni::vector& y = *out->frames[t];
        y.zero();
        // Tap 0 meets the oldest frame. The products go through m_product because the following
        // outputs read the same history frames again.
        for (std::size_t k = 0; k < m_taps.size(); ++k) {
            m_taps[k]->mul(*m_product, *m_history[k]);
            m_product->add_to(y);
        }
        // Scale comes before offset, so the offset is not scaled.
        m_scale->mul_to(y);
        m_offset->add_to(y);
        auto used = m_history.pop_front();
        m_pool->release(used);
        ++t;
    }
    // Surplus frames from an earlier, longer output are dropped; those of D values go back to the
    // pool, which deals in that size only.
    while (out->frames.size() > t) {
        if (out->frames.back() && out->frames.back()->size() == d)
            m_pool->release(out->frames.back());
        out->frames.pop_back();
    }
    out->final = in.final;
}

} // namespace qlslab
