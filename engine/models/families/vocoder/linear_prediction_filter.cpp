/*
 * Runs the recursive filter sample by sample, with the gain taken from a four-byte payload and the
 * coefficients from a single child vector. configure_children has to succeed before reset, because
 * the order P, and with it the length of the history, comes from that vector's size. forward then
 * keeps the last P outputs in a ring that the next call continues from.
 */
#include "engine/models/families/vocoder/linear_prediction_filter.h"

#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

namespace qlslab {

std::unique_ptr<hnni::component> linear_prediction_filter::create(hnni::backend* owner, const unsigned char* data,
                                                                  int size)
{
    float gain = 0.0f;
    payload_reader in(data, size);
    if (size != 4 || !in.f32(gain))
        return nullptr;
    return std::make_unique<linear_prediction_filter>(owner, gain);
}

std::unique_ptr<hnni::component> linear_prediction_filter::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<linear_prediction_filter>(clone_backend(pool), m_gain), pool);
}

bool linear_prediction_filter::configure_children()
{
    m_coefficients = m_children.size() == 1 ? hnni::child_vector(m_children[0].get()) : nullptr;
    if (m_coefficients == nullptr || m_coefficients->size() < 1)
        return false;
    reset();
    return true;
}

void linear_prediction_filter::reset()
{
    m_history.assign(static_cast<std::size_t>(m_coefficients->size() - 1), 0.0f);
    m_newest = 0;
}

void linear_prediction_filter::forward(hnni::sequence* out, const hnni::sequence& in)
{
    const std::size_t p = m_history.size();
    const std::size_t count = in.frames.size();
    // In place the frames already fit; each input sample is read before its own frame is
    // overwritten.
    if (out != &in)
        hnni::fit_frames(*out, count, 1, m_backend);
    for (std::size_t f = 0; f < count; ++f) {
        float y = m_gain * in.frames[f]->get(0);
        // The slot i - 1 places after m_newest holds y[n-i]. a_0 counts toward the vector's size
        // but is never read.
        for (std::size_t i = 1; i <= p; ++i)
            y = y - m_coefficients->get(static_cast<int>(i)) * m_history[(m_newest + i - 1) % p];
        // Stepping back one slot lands on the oldest output, which the new one replaces: with P =
        // 2 and m_newest = 0, y goes to slot 1 and slot 0 serves as y[n-2] for the next sample. A
        // single coefficient gives P = 0, a plain gain, and the guard avoids a modulo by zero.
        if (p > 0) {
            m_newest = (m_newest + p - 1) % p;
            m_history[m_newest] = y;
        }
        out->frames[f]->set(0, y);
    }
    out->final = in.final;
}

} // namespace qlslab
