#pragma once
// Filters feature frames along time: every dimension through its own FIR filter over the
// frame sequence, then a per-dimension scale and offset. The history carries over between
// calls; a final chunk pads the right edge with zeros. One thread at a time.

#include "engine/inference/component.h"
#include "engine/inference/frame_ring.h"
#include "engine/inference/vector_pool.h"

#include <memory>
#include <vector>

namespace qlslab {

class modulation_spectrum_postfilter : public hnni::module {
public:
    using hnni::module::module;
    ~modulation_spectrum_postfilter() override;

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Restarts the history with L/2 zero frames.
    void reset() override;
    // A list of L tap vectors, then scale and offset, all of D values.
    bool configure_children() override;
    // Throws hnni::shape_error for an input frame that is not D values long.
    void forward(hnni::sequence* out, const hnni::sequence& in) override;

    std::vector<hnni::vector*> m_taps;
    hnni::vector* m_scale = nullptr;
    hnni::vector* m_offset = nullptr;
    hnni::frame_ring m_history;
    std::unique_ptr<hnni::vector_pool> m_pool;
    std::unique_ptr<hnni::vector> m_product;

private:
    int dimensions() const { return m_scale->size(); }
};

} // namespace qlslab
