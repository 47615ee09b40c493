#pragma once
// GRU cells run one frame at a time: a stack in which every layer above the first reads the
// stack's input beside the hidden state of the layer below, and a bidirectional decoder that
// unrolls a forward and a backward cell from one latent vector. One thread at a time.

#include "engine/inference/component.h"
#include "engine/inference/vector_pool.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hnni {
class layer_grucell;
}

namespace qlslab {

class gru_stack : public hnni::component {
public:
    gru_stack(hnni::backend* owner, std::int32_t value) : hnni::component(owner), m_payload_value(value) {}
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Resets the cells and zeroes the stack's own hidden states.
    void reset() override;
    // A list of cells, bottom first; layer i + 1 reads A + H(i) values.
    bool configure_children() override;

    // Advances every layer by one frame; hidden holds one vector per layer of its hidden size.
    void step(const std::vector<hnni::vector*>& hidden, const hnni::vector* x);
    // Steps over every input frame on the stack's own states; outputs[k] gets layer k's states.
    void run(const std::vector<hnni::sequence*>& outputs, const hnni::sequence& in);
    std::vector<int> hidden_sizes() const;
    std::vector<std::unique_ptr<hnni::vector>> make_hidden_states() const;
    int input_size() const;

    std::int32_t m_payload_value;
    std::vector<hnni::layer_grucell*> m_layers;
    std::vector<std::unique_ptr<hnni::vector>> m_concatenation;
    std::vector<std::unique_ptr<hnni::vector>> m_hidden;
    std::vector<hnni::vector*> m_hidden_pointers;
};

class gru_decoder_bidirectional : public hnni::component {
public:
    gru_decoder_bidirectional(hnni::backend* owner, std::int32_t hidden) : hnni::component(owner), m_hidden_size(hidden) {}
    ~gru_decoder_bidirectional() override;
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Forward and backward cells of hidden size H and input size 1.
    bool configure_children() override;
    // frames gets n frames of 2H values: frame t is [forward state after t steps ; backward
    // state after n − 1 − t steps], both starting from the latent's halves.
    void decode(std::vector<std::unique_ptr<hnni::vector>>& frames, const hnni::vector* latent, int n);

    std::int32_t m_hidden_size;
    hnni::layer_grucell* m_forward = nullptr;
    hnni::layer_grucell* m_backward = nullptr;
    std::unique_ptr<hnni::vector> m_forward_state;
    std::unique_ptr<hnni::vector> m_backward_state;
    std::unique_ptr<hnni::vector> m_input;
    std::unique_ptr<hnni::vector_pool> m_pool;
};

} // namespace qlslab
