#pragma once
// The vocoder network's output head: N categorical distributions (one per sub-band) from one
// hidden vector through a trunk and a head, one draw each, then per-band smoothing that pulls
// a drawn sample toward its low-passed value when the band's recent power lies where the
// smoother attenuates. One thread at a time.

#include "engine/inference/component.h"
#include "engine/models/blocks/distributions/sampling.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hnni {
class sequential;
}

namespace qlslab {

class vocoder_pmf_output_layers : public stochastic_discrete_multi, public hnni::component {
public:
    vocoder_pmf_output_layers(hnni::backend* owner, std::int32_t distributions, std::int32_t part_size);
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Keeps the smoothing state of existing bands; remakes the trunk output and parts.
    void reset() override;
    // A sequential trunk, then a multi-distribution or single-distribution head.
    bool configure_children() override;

    // The base draw, then the band smoothing.
    void sample(hnni::vector* output, const hnni::vector* input) override;
    void compute_logits(const std::vector<hnni::vector*>& outputs, const hnni::vector* input) override;
    int class_count() const override;

    // Bands without a control (a shorter list) are not smoothed.
    void set_smoothing(const std::vector<float>& controls, float cutoff);
    // Per-distribution additive logit biases; copies into existing ones.
    void set_biases(const std::vector<hnni::vector*>& biases);
    int distribution_count() const { return m_distributions; }

    std::int32_t m_distributions;
    std::int32_t m_part_size;
    hnni::sequential* m_trunk = nullptr;
    stochastic_discrete_multi* m_multi_head = nullptr;
    stochastic_discrete_one* m_single_head = nullptr;
    hnni::sequence m_trunk_output;
    std::vector<std::unique_ptr<hnni::vector>> m_parts_storage;
    std::vector<hnni::vector*> m_parts;
    std::vector<float> m_controls;
    float m_cutoff = 0.02f;
    std::vector<float> m_x1, m_x2, m_y1, m_y2, m_px, m_py;

private:
    void smooth(hnni::vector& output);
    hnni::sequence m_holder;
};

} // namespace qlslab
