#pragma once
// Streaming FIR filter banks between one full-rate sample stream and K critically sampled
// sub-band streams: the analysis bank turns K samples into one frame of K band values, the
// synthesis bank one frame into K samples. History carries over between calls; a final chunk
// flushes the tail. One thread at a time.

#include "engine/inference/component.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qlslab {

class filterbank_base : public hnni::module {
public:
    using hnni::module::module;

    // Restarts the stream: a zero ring of max(t, 512) samples.
    void reset() override;
    // One or more band filters, all of one length t ≥ 1.
    bool configure_children() override;
    int delay() const override { return (taps_per_band() - 1) / 2; }

    int band_count() const { return static_cast<int>(m_band_filters.size()); }
    int taps_per_band() const { return m_band_filters.empty() ? 0 : m_band_filters.front()->size(); }

    std::vector<hnni::vector*> m_band_filters;
    std::vector<float> m_taps;
    std::vector<float> m_ring;
    std::int32_t m_position = 0;
    std::int32_t m_counter = 0;

protected:
    template <typename Bank>
    std::unique_ptr<hnni::component> clone_bank(const hnni::parameter_pool* pool) const;
    // Σ ring[position + k] × taps[band × t + k] over the window that starts at the position.
    float window_dot(int band) const;
    // ring[position + k] += taps[band × t + k] × v.
    void window_add(int band, float v);
    float take_sample();
};

class downscale_filterbank : public filterbank_base {
public:
    using filterbank_base::filterbank_base;
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void reset() override;
    // One frame of K band values per K samples (element 0 of each input frame).
    void forward(hnni::sequence* out, const hnni::sequence& in) override;
    int downsampling() const override { return band_count(); }
};

class upscale_filterbank : public filterbank_base {
public:
    using filterbank_base::filterbank_base;
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void reset() override;
    // K one-sample frames per input frame of K band values; throws hnni::shape_error for a
    // shorter frame.
    void forward(hnni::sequence* out, const hnni::sequence& in) override;
    int upsampling() const override { return band_count(); }
};

} // namespace qlslab
