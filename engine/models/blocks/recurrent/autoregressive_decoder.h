#pragma once
// An autoregressive network that feeds back its own raw output: the previous frame through a
// feedback network, joined after the conditioning frame, advances a GRU stack whose top state
// the output network maps to the next frame. One thread and one sequence at a time.

#include "engine/models/blocks/recurrent/autoregressive_network.h"

#include <vector>

namespace qlslab {

class gru_stack;

class autoregressive_decoder : public autoregressive_network_base {
public:
    autoregressive_decoder(hnni::backend* owner, const std::int32_t words[4]);
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // A GRU stack of at least one layer reading C + E values, the feedback network, the
    // output network.
    bool configure_children() override;
    void step(hnni::vector* out, const hnni::vector* cond) override;
    // state (or null) receives the top layer's hidden state.
    void step_with_state(hnni::vector* state, hnni::vector* out, const hnni::vector* cond) override;
    void reset_state() override;
    int state_size() const override;
    stochastic_multi_base* sampler() const override { return nullptr; }

    std::int32_t m_spare;
    std::int32_t m_conditioning_size;
    gru_stack* m_stack = nullptr;
    hnni::module* m_feedback_network = nullptr;
    hnni::module* m_output_network = nullptr;
    hnni::sequence m_feedback_output;
    hnni::sequence m_output;
    std::unique_ptr<hnni::vector> m_stack_input;
    std::vector<std::unique_ptr<hnni::vector>> m_hidden;
    std::vector<hnni::vector*> m_hidden_pointers;

private:
    hnni::sequence m_holder;
};

} // namespace qlslab
