#pragma once
// The pitch models' output distribution: a small network turns the hidden vector into the
// parameters of an inner continuous distribution, which draws the sample; the sample is then
// pulled toward the guide band (centre, width) the pitch model pushed for that frame. One
// thread at a time.

#include "engine/inference/component.h"
#include "engine/models/blocks/distributions/continuous_layers.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace hnni {
class sequential;
}

namespace qlslab {

class f0_pdf_output_layers : public stochastic_continuous, public hnni::component {
public:
    f0_pdf_output_layers(hnni::backend* owner, std::int32_t reserved) : hnni::component(owner), m_reserved(reserved) {}
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // A sequential network, then the inner continuous distribution; temperatures start at 0.
    bool configure_children() override;

    void sample(hnni::vector* output, const hnni::vector* input) override;
    int dimension() const override;
    void seed(unsigned int s) override;
    void push_guide(float center, float width);
    void clear_guides();

    std::int32_t m_reserved;
    hnni::sequential* m_network = nullptr;
    stochastic_continuous* m_inner = nullptr;
    hnni::sequence m_parameters;
    std::deque<float> m_guide_centers;
    std::deque<float> m_guide_widths;

private:
    hnni::sequence m_holder;
};

// The guide pull: 10 %, 20 % and 40 % of the way into the bands of half-width w/4, w/2 and 2w.
float shape_toward_guide(float x, float center, float width);

} // namespace qlslab
