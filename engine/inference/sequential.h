#pragma once
// Runs its child modules one after another and reports the delay and frame-rate factors of the
// whole chain. Keeps the intermediate sequences between calls. One thread at a time.

#include "engine/inference/component.h"

#include <deque>

namespace hnni {

class sequential : public module {
public:
    using module::module;

    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    void reset() override;
    // Every child must be a module.
    bool configure_children() override;
    void forward(sequence* out, const sequence& in) override;
    int delay() const override;
    int downsampling() const override;
    int upsampling() const override;

    // A deque, so that growing it keeps the sequences a running chain points at.
    std::deque<sequence> m_intermediates;
};

} // namespace hnni
