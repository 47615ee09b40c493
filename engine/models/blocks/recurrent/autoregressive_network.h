#pragma once
// The common shape of the frame-recursive generators: one conditioning frame in, one output
// frame out, the previous output fed back as the next step's input. One thread and one
// sequence at a time.

#include "engine/inference/component.h"

#include <cstdint>
#include <memory>

namespace qlslab {

class stochastic_multi_base;

class autoregressive_network_base : public hnni::module {
public:
    autoregressive_network_base(hnni::backend* owner, std::int32_t output_size, std::int32_t auxiliary_size,
                                std::int32_t classes);

    // Feedback back to the middle class (0 for continuous outputs), states and histories cleared.
    void reset() override;
    // One output frame of N values per input (conditioning) frame.
    void forward(hnni::sequence* out, const hnni::sequence& in) override;

    virtual void step(hnni::vector* out, const hnni::vector* cond) = 0;
    // The base zeroes the state vector (of state_size() values), then steps.
    virtual void step_with_state(hnni::vector* state, hnni::vector* out, const hnni::vector* cond);
    virtual void reset_state() = 0;
    virtual int state_size() const { return 0; }
    // The output distribution, or null for a network that feeds back its raw output.
    virtual stochastic_multi_base* sampler() const = 0;

    // outputs and states get one frame per input frame, and the inputs' final flag.
    void run_sequence(hnni::sequence* states, hnni::sequence* outputs, const hnni::sequence& inputs);

    std::int32_t m_output_size;
    std::int32_t m_auxiliary_size;
    std::int32_t m_classes;
    std::unique_ptr<hnni::vector> m_feedback;

protected:
    // The payload's sizes are usable: an output size and class count that are not negative
    // or absurdly large.
    bool sizes_valid() const;
    // Checks the payload sizes, then resets; the end of every network's configure_children.
    bool finish_configure();
};

// Reads the three i32 words of a 12-byte network payload.
bool read_network_words(const unsigned char* data, int size, std::int32_t words[3]);

} // namespace qlslab
