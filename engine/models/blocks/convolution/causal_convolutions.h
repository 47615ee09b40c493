#pragma once
// The frame-by-frame layers of the autoregressive networks: two-tap causal convolutions over
// class values (through embedding tables) or real values (through linear layers) with a
// history of L frames, the gated residual layer over a causal convolution, and the embedding
// input layer for class values. Histories persist between calls until reset. One thread at a
// time.

#include "engine/inference/component.h"
#include "engine/inference/vector_pool.h"
#include "engine/models/blocks/registry/frame_queue.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hnni {
class layer_conv1d;
class layer_embedding;
class layer_linear;
}

namespace qlslab {

class simple_causal_dilated_conv1d : public hnni::module {
public:
    simple_causal_dilated_conv1d(hnni::backend* owner, std::int32_t history) : hnni::module(owner), m_history_length(history) {}
    ~simple_causal_dilated_conv1d() override;

    // One output frame of output_size() values per input frame; the final flag only passes on.
    void forward(hnni::sequence* out, const hnni::sequence& in) override;
    // One output frame from one input frame of input_size() values; advances the history.
    virtual void step(hnni::vector* out, const hnni::vector* in) = 0;
    virtual int input_size() const = 0;
    virtual int output_size() const = 0;

    std::int32_t m_history_length;
    frame_queue m_history;
    std::unique_ptr<hnni::vector_pool> m_pool;

protected:
    // Refills the history with L frames of value (after a reset).
    void restart_history(float value);
    // Appends a copy of in; the front frame is then the input of L steps ago.
    const hnni::vector& push_input(const hnni::vector& in);
    void drop_oldest();
    bool history_length_valid() const;
};

class causal_dilated_conv1d_quantized : public simple_causal_dilated_conv1d {
public:
    causal_dilated_conv1d_quantized(hnni::backend* owner, std::int32_t history, std::int32_t values,
                                    std::int32_t embedding_size, std::int32_t classes, bool sum_mode);
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // The history restarts at the middle class.
    void reset() override;
    // Lists of current-tap and delayed-tap tables of height E, each reading one value of a frame.
    bool configure_children() override;
    void step(hnni::vector* out, const hnni::vector* in) override;
    int input_size() const override { return m_values; }
    int output_size() const override;

    std::int32_t m_values;
    std::int32_t m_embedding_size;
    std::int32_t m_classes;
    bool m_sum_mode;
    std::vector<hnni::layer_embedding*> m_current_tables;
    std::vector<hnni::layer_embedding*> m_delayed_tables;
    std::unique_ptr<hnni::vector> m_lookup;
    std::unique_ptr<hnni::vector> m_delayed_sum;
};

class causal_dilated_conv1d_continuous : public simple_causal_dilated_conv1d {
public:
    causal_dilated_conv1d_continuous(hnni::backend* owner, std::int32_t history, std::int32_t inputs,
                                     std::int32_t outputs);
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // The history restarts at zero.
    void reset() override;
    // Two linear layers from the input size to the output size: current tap, delayed tap.
    bool configure_children() override;
    void step(hnni::vector* out, const hnni::vector* in) override;
    int input_size() const override { return m_inputs; }
    int output_size() const override { return m_outputs; }

    std::int32_t m_inputs;
    std::int32_t m_outputs;
    hnni::layer_linear* m_current = nullptr;
    hnni::layer_linear* m_delayed = nullptr;
};

// The gated residual layer of the WaveNet-style network.
class causal_dilated_conv1d : public hnni::component {
public:
    causal_dilated_conv1d(hnni::backend* owner, const std::int32_t words[4]);
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // A causal convolution of 2G outputs (one frame out per frame in), then the conditioning
    // projection to 2G.
    bool configure_children() override;
    // out = tanh(first half) × sigmoid(second half) of conv(in) + W cond + b; out gets G values.
    void step(hnni::vector* out, const hnni::vector* in, const hnni::vector* cond);
    int gate_size() const { return m_words[2]; }
    int input_size() const;

    std::int32_t m_words[4];
    hnni::layer_conv1d* m_convolution = nullptr;
    hnni::layer_linear* m_conditioning = nullptr;
    std::unique_ptr<hnni::vector> m_first_half;
    std::unique_ptr<hnni::vector> m_second_half;
    std::vector<hnni::vector*> m_halves;
    hnni::sequence m_convolution_output;

private:
    hnni::sequence m_holder;
};

class quantized_input_layer : public hnni::component {
public:
    using hnni::component::component;

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // One group of at least one embedding table, all of one height D.
    bool configure_children() override;
    // out (tables × D values) gets one column per class value.
    void embed(hnni::vector* out, const hnni::vector* classes);
    int output_size() const;

    std::vector<hnni::layer_embedding*> m_tables;
    std::unique_ptr<hnni::vector> m_lookup;
};

// The table column a class value selects: truncated toward zero and kept inside the table
// (NaN selects 0), so that no value from a stream reads outside it.
int class_column(float value, int columns);

} // namespace qlslab
