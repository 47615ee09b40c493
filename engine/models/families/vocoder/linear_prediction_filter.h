#pragma once
// A streaming all-pole synthesis filter over one sample per frame: y[n] = g·x[n] − Σ a_i·y[n−i].
// The history carries over between calls. One thread at a time.

#include "engine/inference/component.h"

#include <memory>
#include <vector>

namespace qlslab {

class linear_prediction_filter : public hnni::module {
public:
    linear_prediction_filter(hnni::backend* owner, float gain) : hnni::module(owner), m_gain(gain) {}
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Zeroes the last P outputs.
    void reset() override;
    // One vector of at least one coefficient, a_0 … a_P.
    bool configure_children() override;
    void forward(hnni::sequence* out, const hnni::sequence& in) override;
    bool in_place() const override { return true; }

    float m_gain;
    hnni::vector* m_coefficients = nullptr;

private:
    // The last P outputs in a ring; m_newest is the slot of the most recent.
    std::vector<float> m_history;
    std::size_t m_newest = 0;
};

} // namespace qlslab
