#pragma once
// The continuous output distributions of model files: an independent Gaussian per dimension
// ("_gaolv0", "_gaolv1") and a diagonal Gaussian mixture ("_dgmmv1"), with per-dimension clip
// limits and temperatures set by the owner. One caller at a time.

#include "engine/inference/component.h"
#include "engine/models/blocks/distributions/sampling.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hnni {
class layer_linear;
}

namespace qlslab {

// Standard normal variates by the polar method; the second variate of a pair is kept for the
// next draw.
struct normal_draw {
    float saved = 0.0f;
    bool has_saved = false;

    float next(lehmer_generator& generator);
};

class stochastic_continuous : public stochastic_multi_base {
public:
    virtual int dimension() const = 0;
    virtual void seed(unsigned int s) = 0;

    std::vector<float> m_clip_limits;
    std::vector<float> m_temperatures;
};

class gaussian_output_layer : public hnni::component, public stochastic_continuous {
public:
    gaussian_output_layer(hnni::backend* owner, float floor) : hnni::component(owner), m_floor(floor) {}
    // Version 1 reads the standard-deviation floor from a 4-byte payload.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size,
                                                   int version);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // One linear layer with an even number of outputs: d means, then d log deviations.
    bool configure_children() override;
    // Draws over min(output size, d) dimensions.
    void sample(hnni::vector* output, const hnni::vector* input) override;
    int dimension() const override;
    void seed(unsigned int s) override;
    int input_size() const;

    float m_floor;
    normal_draw m_normal;
    hnni::layer_linear* m_linear = nullptr;
    std::unique_ptr<hnni::vector> m_parameters;
    std::unique_ptr<hnni::vector> m_means;
    std::unique_ptr<hnni::vector> m_log_std;
    lehmer_generator m_generator;

private:
    std::vector<hnni::vector*> m_split;
};

class diagonal_gmm_output_layer : public hnni::component, public stochastic_continuous {
public:
    diagonal_gmm_output_layer(hnni::backend* owner, std::int32_t reserved, std::int32_t dimensions,
                              std::int32_t components, bool per_dimension);
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Three linear layers of one input size: weight scores, means, log deviations.
    bool configure_children() override;
    // Writes D values; the output must hold at least D.
    void sample(hnni::vector* output, const hnni::vector* input) override;
    int dimension() const override { return m_dimensions; }
    void seed(unsigned int s) override;

    normal_draw m_normal;
    float m_uniform_low = 0.0f;
    float m_uniform_high = 1.0f;
    std::int32_t m_reserved;
    std::int32_t m_dimensions;
    std::int32_t m_components;
    bool m_per_dimension;
    hnni::layer_linear* m_weight_linear = nullptr;
    hnni::layer_linear* m_mean_linear = nullptr;
    hnni::layer_linear* m_log_std_linear = nullptr;
    std::unique_ptr<hnni::vector> m_weights;
    std::unique_ptr<hnni::vector> m_means;
    std::unique_ptr<hnni::vector> m_log_std;
    std::vector<std::unique_ptr<hnni::vector>> m_dimension_weights;
    lehmer_generator m_generator;

private:
    float draw_value(int d, int k);
    float uniform() { return m_generator.canonical() * (m_uniform_high - m_uniform_low) + m_uniform_low; }
};

} // namespace qlslab
