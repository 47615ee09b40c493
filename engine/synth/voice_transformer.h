#pragma once
// Voice transformers: per-frame offsets to the dense envelope, the noise levels and the shape
// value that turn recorded frames toward another timbre. A constant transformer gives the same
// offsets for every frame, a mixture-driven one blends per-component offsets by the posteriors
// of a Gaussian mixture over the frame's acoustic features, and a chain blends between the
// transformers whose target pitches bracket the frame's pitch. Read from and written to flat
// float arrays. Not synchronised: every engine works on its own copy.

#include "engine/standard/types/gmm.h"

#include <memory>
#include <string>
#include <vector>

namespace qlx {

class sgm_frame;

struct transformer_state {
    std::vector<float> envelope;
    std::vector<float> noise;
    float shape = 0.0f;

    // Element-wise over this state's lengths; other must be at least as long.
    void add(const transformer_state& other);
    void scale(float factor);
};

// The neutral transformer: zero offsets.
class transformer_base {
public:
    transformer_base() = default;
    transformer_base(float source, float target, int envelope, int noise);
    virtual ~transformer_base() = default;

    virtual std::unique_ptr<transformer_base> clone() const;
    // Prepares a mixture model on first use, so not const.
    virtual transformer_state make_state(const std::vector<float>& input);
    // False when the last read stopped before the transformer's end: such a transformer is
    // damaged and must not be used.
    bool read_whole() const { return m_read_whole; }

    float source_pitch = 0.0f;
    float target_pitch = 0.0f;
    int envelope_length = 0;
    int noise_length = 0;

protected:
    bool m_read_whole = true;
};

class simple_transformer final : public transformer_base {
public:
    simple_transformer(int envelope, int noise);

    std::unique_ptr<transformer_base> clone() const override;
    transformer_state make_state(const std::vector<float>& input) override;
    // Throws std::length_error for a negative or unreadable length.
    const float* read(const float* position, const float* end);
    std::vector<float> write() const;

    void accumulate(const sgm_frame& source, const sgm_frame& target);
    // Averages what was accumulated, smooths over width × the vector's length and scales the
    // offsets by 1 − decay.
    void finalize(double smoothing_width, double decay);

    std::vector<float> envelope_offsets;
    std::vector<float> noise_offsets;
    float shape_shift = 0.0f;
    float envelope_weight = 0.0f;
    float noise_weight = 0.0f;
};

class voice_transformer final : public transformer_base {
public:
    // A one-component placeholder model until read.
    voice_transformer();
    voice_transformer(const gmm& model, int envelope, int noise);

    std::unique_ptr<transformer_base> clone() const override;
    transformer_state make_state(const std::vector<float>& input) override;
    // Throws std::length_error for a negative or unreadable length.
    const float* read(const float* position, const float* end);
    std::vector<float> write() const;

    // input: the pair's conditioning features, at least the model's dimension of values.
    void accumulate(const std::vector<float>& input, const sgm_frame& source, const sgm_frame& target);
    void finalize();

    std::vector<std::vector<float>> envelope_offsets;
    std::vector<std::vector<float>> noise_offsets;
    std::vector<float> shape_shifts;
    std::vector<float> envelope_weights;
    std::vector<float> noise_weights;
    int frame_count = 0;
    float posterior_scale = 1.0f;
    gmm model;

private:
    void size_components(int envelope, int noise);
};

class transformer_chain {
public:
    transformer_chain() = default;
    transformer_chain(const transformer_chain& other);
    transformer_chain& operator=(const transformer_chain& other);
    transformer_chain(transformer_chain&&) = default;
    transformer_chain& operator=(transformer_chain&&) = default;
    ~transformer_chain() = default;

    const float* read(const float* position, const float* end);
    // True only when every transformer the data announces was read whole and the data was used
    // exactly; an empty array (a missing file) is a failure.
    bool read_data(const std::vector<float>& data);
    bool read_file(const std::string& path);
    // A chain with neither transformers nor a main transformer gives an empty state.
    transformer_state apply(const std::vector<float>& input, float pitch);

    // Inserted before the first entry whose target pitch is at least its own.
    void add(std::unique_ptr<transformer_base> transformer);
    // The neutral entry is not written; reading places it again.
    std::vector<float> write() const;

    std::unique_ptr<simple_transformer> main;
    std::vector<std::unique_ptr<transformer_base>> list; // ascending target pitch
    float neutral_pitch = 0.0f;

private:
    void insert_neutral();
    bool m_read_whole = false;
};

} // namespace qlx
