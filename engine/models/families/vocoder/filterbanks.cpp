/*
 * Converts between a sample stream and band frames with one FIR filter per band, all working on
 * one ring of floats. Analysis writes each sample into the ring and, once per K samples, takes
 * each band's dot product over the window. Synthesis adds each band's scaled taps into the ring
 * and reads samples off its front. Ring, position and counter live on between forward calls, so a
 * stream may be cut into chunks, and reset() is needed before an unrelated one.
 */
#include "engine/models/families/vocoder/filterbanks.h"

#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/registry/component_support.h"

#include <algorithm>

namespace qlslab {

namespace {

// Filters beyond this are not real models; the ring would only exhaust memory.
constexpr int max_taps = 1 << 20;

// Output frame i of out gets `size` values, reusing a frame of that size.
hnni::vector& output_frame(hnni::sequence& out, std::size_t i, int size, hnni::backend* maker)
{
    hnni::fit_frame(out, i, size, maker);
    return *out.frames[i];
}

} // namespace

// Shared

bool filterbank_base::configure_children()
{
    if (m_children.empty())
        return false;
    std::vector<hnni::vector*> filters;
    for (const auto& child : m_children) {
        hnni::vector* filter = hnni::child_vector(child.get());
        if (filter == nullptr)
            return false;
        filters.push_back(filter);
    }
    // Band b's taps sit at b × t in one array: every band must have t of them.
    const int t = filters.front()->size();
    if (t < 1 || t > max_taps || std::any_of(filters.begin(), filters.end(), [&](auto* f) { return f->size() != t; }))
        return false;
    // Stored only after the checks, so a refused set leaves the earlier filters in place, and
    // before reset(), which sizes the ring from taps_per_band().
    m_band_filters = filters;
    m_taps.clear();
    for (const hnni::vector* filter : filters)
        for (int k = 0; k < t; ++k)
            m_taps.push_back(filter->get(k));
    reset();
    return true;
}

void filterbank_base::reset()
{
    // The ring is never shorter than t, so the t slots of a window are all different.
    m_ring.assign(static_cast<std::size_t>(std::max(taps_per_band(), 512)), 0.0f);
    m_position = 0;
}

// Defined here because both banks that use it are cloned in this file; a use in another source
// file would find no definition to instantiate.
template <typename Bank>
std::unique_ptr<hnni::component> filterbank_base::clone_bank(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<Bank>(clone_backend(pool)), pool);
}

float filterbank_base::window_dot(int band) const
{
    const int t = taps_per_band();
    const int n = static_cast<int>(m_ring.size());
    const float* taps = m_taps.data() + static_cast<std::size_t>(band) * static_cast<std::size_t>(t);
    float sum = 0.0f;
    for (int k = 0; k < t; ++k)
        sum += m_ring[static_cast<std::size_t>((m_position + k) % n)] * taps[k];
    return sum;
}

void filterbank_base::window_add(int band, float v)
{
    const int t = taps_per_band();
    const int n = static_cast<int>(m_ring.size());
    const float* taps = m_taps.data() + static_cast<std::size_t>(band) * static_cast<std::size_t>(t);
    for (int k = 0; k < t; ++k)
        m_ring[static_cast<std::size_t>((m_position + k) % n)] += taps[k] * v;
}

float filterbank_base::take_sample()
{
    float& slot = m_ring[static_cast<std::size_t>(m_position)];
    const float sample = slot;
    // Zeroed because the ring comes round to this slot again and window_add adds to whatever it
    // holds.
    slot = 0.0f;
    m_position = (m_position + 1) % static_cast<int>(m_ring.size());
    return sample;
}

// Analysis

std::unique_ptr<hnni::component> downscale_filterbank::clone(const hnni::parameter_pool* pool) const
{
    return clone_bank<downscale_filterbank>(pool);
}

void downscale_filterbank::reset()
{
    filterbank_base::reset();
    m_counter = taps_per_band() / 2;
}

void downscale_filterbank::forward(hnni::sequence* out, const hnni::sequence& in)
{
    const int t = taps_per_band();
    const int k_bands = band_count();
    const int n = static_cast<int>(m_ring.size());
    const std::size_t m = in.frames.size();
    // Half a window of zeros moves the last real sample from the newest tap to the middle one:
    // with t = 9, 4 zeros take it from tap 8 to tap 4.
    const std::size_t extra = in.final ? static_cast<std::size_t>(t / 2) : 0;
    std::size_t produced = 0;
    for (std::size_t j = 0; j < m + extra; ++j) {
        const float x = j < m ? in.frames[j]->get(0) : 0.0f;
        // The sample goes just past the window, and advancing the position then takes it in under
        // tap t − 1. With t = 4 and position 0 it lands in slot 4, and the window becomes slots 1
        // to 4.
        m_ring[static_cast<std::size_t>((t + m_position) % n)] = x;
        ++m_counter;
        m_position = (m_position + 1) % n;
        if (m_counter >= t / 2 && m_counter % k_bands == 0) {
            hnni::vector& frame = output_frame(*out, produced++, k_bands, m_backend);
            for (int b = 0; b < k_bands; ++b)
                frame.set(b, window_dot(b));
            // Dropping the counter by K puts its next multiple of K exactly K samples ahead.
            m_counter -= k_bands;
        }
    }
    hnni::truncate_frames(*out, produced);
    out->final = in.final;
}

// Synthesis

std::unique_ptr<hnni::component> upscale_filterbank::clone(const hnni::parameter_pool* pool) const
{
    return clone_bank<upscale_filterbank>(pool);
}

void upscale_filterbank::reset()
{
    filterbank_base::reset();
    m_counter = 0;
}

void upscale_filterbank::forward(hnni::sequence* out, const hnni::sequence& in)
{
    const int k_bands = band_count();
    const int d = delay();
    std::size_t produced = 0;
    // Output frames are written while in is still being walked, so out must be a different
    // sequence.
    for (const auto& frame : in.frames) {
        if (frame->size() < k_bands)
            hnni::require_size(*frame, k_bands, "synthesis bank frame");
        for (int b = 0; b < k_bands; ++b)
            window_add(b, frame->get(b));
        for (int step = 0; step < k_bands; ++step) {
            if (m_counter < d) {
                ++m_counter;
                continue;
            }
            output_frame(*out, produced++, 1, m_backend).set(0, take_sample());
        }
    }
    if (in.final) {
        for (; m_counter > 0; --m_counter)
            output_frame(*out, produced++, 1, m_backend).set(0, take_sample());
    }
    // out may still hold more frames from an earlier call; those beyond the ones produced now are
    // dropped.
    hnni::truncate_frames(*out, produced);
    out->final = in.final;
}

} // namespace qlslab
