#pragma once
// Streaming 1-D convolution and transposed convolution over frames of channels. History (or
// pending output) is kept between forward calls, so a stream may be fed in chunks of any
// length; a final chunk flushes it and the next chunk starts a new stream. Frame vectors
// circulate through vector pools. One thread at a time.

#include "engine/inference/component.h"
#include "engine/inference/frame_ring.h"
#include "engine/inference/vector_pool.h"

#include <memory>

namespace hnni {

struct conv_settings {
    int kernel = 1;
    int stride = 1;
    int padding = 0;
    int dilation = 1;
    int fifth = 1; // must be 1

    // Kernel, stride and dilation of at least 1, the fifth value 1, a span small enough that a
    // stream's buffers stay bounded, and padding short of the span.
    bool valid() const;
    // Frames the kernel covers: (kernel - 1) × dilation + 1.
    int span() const;
};

class layer_conv1d_base : public module {
public:
    layer_conv1d_base(hnni::backend* owner, conv_settings settings) : module(owner), m_settings(settings) {}

    // One matrix child per tap (all of one shape) and at most one bias vector, anywhere.
    bool configure_children() override;
    int input_size() const { return m_taps.front()->cols(); }
    int output_size() const { return m_taps.front()->rows(); }

    conv_settings m_settings;
    std::vector<matrix*> m_taps;
    vector* m_bias = nullptr;

protected:
    // y = tap k × x (or y += when accumulate), plus the tap's auxiliary matrix.
    void apply_tap(int k, vector& y, const vector& x, bool accumulate) const;
    // Output frames beyond keep go back to the output pool.
    void recycle_surplus(sequence& out, std::size_t keep);
    template <typename Layer>
    std::unique_ptr<component> clone_as_layer(const parameter_pool* pool) const;

    std::unique_ptr<vector_pool> m_output_pool;
    bool m_stream_ended = false;
};

class layer_conv1d : public layer_conv1d_base {
public:
    using layer_conv1d_base::layer_conv1d_base;

    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    void reset() override;
    void forward(sequence* out, const sequence& in) override;
    int delay() const override { return (m_settings.kernel - 1) * m_settings.dilation; }
    int downsampling() const override { return m_settings.stride; }
    bool in_place() const override;

    // Input history, newest frame at the front.
    frame_ring m_frames;

private:
    void push_zero_frames(int count);

    std::unique_ptr<vector_pool> m_input_pool;
};

class layer_convtr1d : public layer_conv1d_base {
public:
    using layer_conv1d_base::layer_conv1d_base;

    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    void reset() override;
    void forward(sequence* out, const sequence& in) override;
    int upsampling() const override { return m_settings.stride; }

    // Partly accumulated output frames, oldest at the front.
    frame_ring m_frames;

private:
    void emit_front(sequence& out, std::size_t i);
};

} // namespace hnni
