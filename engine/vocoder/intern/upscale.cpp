/*
 * Raises the frame rate by a whole factor with linear interpolation that continues across calls.
 * The first frame of a stream gives factor / 2 copies, each later one a full set blended with its
 * predecessor in m_prev, and the final call repeats the last frame, so N frames give N * factor in
 * total. reset() is needed after a final call.
 */
#include "engine/vocoder/intern/upscale.h"

#include "engine/inference/sequence_fitting.h"
#include "engine/vocoder/intern/check.h"

namespace nhv {
namespace {
constexpr const char* upscale_file = "intern/upscale.cpp";
}

upscale_linear::upscale_linear(hnni::backend* backend, int factor) : m_backend(backend), m_factor(factor)
{
    require(factor >= 1, upscale_file, 10, "upscale_linear", "factor >= 1");
    reset();
}

void upscale_linear::reset()
{
    m_processed = 0;
    m_vec_size = -1;
    m_final = false;
}

void upscale_linear::proc(hnni::sequence& out, const hnni::sequence& in)
{
    require(!m_final, upscale_file, 26, "proc", "!m_final");
    m_final = in.final;
    const int n = static_cast<int>(in.frames.size());
    const int f = m_factor;
    const int lead = f / 2;
    const int tail = f - lead;
    int n_out = 0;
    if (m_processed == 0) {
        // No frame has set the vector size yet, so no output can be sized and the stream still
        // counts as unstarted.
        if (n == 0) {
            out.frames.clear();
            out.final = m_final;
            return;
        }
        // With f = 4, 3 first frames give 2 + 4 + 4 = 10, or 12 if they are also final.
        n_out = m_final ? n * f : n * f - tail;
        m_vec_size = in.frames.front()->size();
        m_prev = m_backend->new_vector(m_vec_size, true, false);
    } else {
        n_out = n * f + (m_final ? tail : 0);
    }
    hnni::fit_frames(out, static_cast<std::size_t>(n_out), m_vec_size, m_backend);
    out.final = m_final;

    int i_out = 0;
    const auto write = [&](const auto& value_at) {
        auto& v = *out.frames[static_cast<std::size_t>(i_out++)];
        for (int e = 0; e < m_vec_size; ++e)
            v.set(e, value_at(e));
    };
    // Factor 4 gives the weights 0.125, 0.375, 0.625 and 0.875; factor 3 gives 0, 1/3 and 2/3.
    const float offset = f % 2 == 0 ? 0.5f : 0.0f;
    for (const auto& x : in.frames) {
        require(x->size() == m_vec_size, upscale_file, 55, "proc", "x->size() == m_vec_size");
        if (m_processed == 0) {
            x->copy_to(*m_prev);
            for (int j = 0; j < lead && f > 1; ++j)
                write([&](int e) { return x->get(e); });
        } else {
            for (int j = 0; j < f; ++j) {
                const float w = (static_cast<float>(j) + offset) / static_cast<float>(f);
                write([&](int e) { return (x->get(e) - m_prev->get(e)) * w + m_prev->get(e); });
            }
            x->copy_to(*m_prev);
        }
        ++m_processed;
    }
    if (m_final)
        for (int j = 0; j < tail; ++j)
            write([&](int e) { return m_prev->get(e); });
    require(i_out == n_out, upscale_file, 83, "proc", "i_out == n_out");
}

} // namespace nhv
