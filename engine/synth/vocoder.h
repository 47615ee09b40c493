#pragma once
// The signal-model vocoder every engine owns: the library configuration, a streaming synthesizer,
// frames and blocks in the compact and dense signal-model forms and the flat encoding form,
// conversions between them, and the rendered samples. One engine thread uses it; a new one is
// built whenever the engine is reset or its sample rate changes.

#include "engine/synth/frame_transforms.h"
#include "engine/synth/types/score_records.h"
#include "engine/synth/types/synth_settings.h"
#include "engine/voicedb/types/ranged_block.h"
#include "engine/voicedb/types/vocoder_block.h"
#include "engine/voicedb/types/vocoder_frame.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

struct sgm_frame_sequence;
struct sgm_harmonic_layer_scratch;
struct sgm_member_table;
struct sgm_stream_synth;
struct sgm_vector_coder;

namespace qlx {

// Frame encodings as frames and blocks report them.
enum vocoder_encoding : int { encoding_flat = 0, encoding_compact = 1, encoding_dense = 2 };

class vocoder {
public:
    // The voice's engine settings block.
    using settings = synth_settings;

    // Thrown by value, so a handler of std::exception sees them.
    class conversion_not_implemented : public std::exception {};
    class transform_not_implemented : public std::exception {};

    // Throws std::runtime_error when the library refuses the configuration.
    explicit vocoder(const settings& configuration);
    ~vocoder();
    vocoder(const vocoder&) = delete;
    vocoder& operator=(const vocoder&) = delete;

    const settings& get_settings() const { return m_settings; }

    std::unique_ptr<vocoder_frame> make_frame(int encoding) const;
    std::unique_ptr<encoding_frame> make_encoding_frame(const std::vector<float>& values) const;
    // Null for a frame without values.
    std::unique_ptr<encoding_frame> frame_from_acoustic(const acoustic_frame& frame) const;
    // In place: changes and returns frame itself; otherwise a new frame owned by the caller.
    // Dense to flat always makes a new frame; flat to dense only as a copy. Null in, null out.
    vocoder_frame* convert_frame(vocoder_frame* frame, int target, bool in_place) const;

    std::unique_ptr<vocoder_block> make_block(int encoding, int count) const;
    std::unique_ptr<vocoder_block> block_from_acoustic(const acoustic_block& source) const;
    std::unique_ptr<ranged_vocoder_block> ranged_block_from_acoustic(const ranged_acoustic_block& source) const;
    // In place: changes and returns block itself; otherwise a new block owned by the caller.
    vocoder_block* convert_block(vocoder_block& block, int target, bool in_place) const;
    ranged_vocoder_block* convert_ranged_block(ranged_vocoder_block& block, int target, bool in_place) const;
    // The signal library's sequence of copies of a signal-model block's frames, with the
    // vocoder's configuration; the caller deletes it with sgm_delete_frame_sequence.
    // conversion_not_implemented for a block of flat frames.
    sgm_frame_sequence* to_frame_sequence(const vocoder_block& block) const;

    // Makes the frame follow the control values (pitch, shape bend, spectrum and noise gains,
    // formant factor); transform_not_implemented for a compact frame, which is left unchanged.
    void to_sgm_frame(vocoder_frame& frame, const control_point& controls) const;
    // to_sgm_frame, and a voiced dense frame's harmonics keep the power they had at the pitch they
    // were recorded at, times the spectrum gain: the envelope, read at the new harmonics relative
    // to the fundamental, would otherwise make the level climb with the pitch.
    void to_sgm_frame_at_level(vocoder_frame& frame, const control_point& controls) const;
    // The summed squared amplitudes of the harmonics a voiced dense frame renders; 0 for others.
    double harmonic_power(const vocoder_frame& frame) const;
    // Offsets on the mel grid; compact frames are left unchanged.
    void add_to_frame(vocoder_frame& frame, const std::vector<float>& offsets) const;
    // A voice transformer's offsets: envelope (at least as long as it), noise spectrum (likewise)
    // and a shift of the shape value on its axis.
    void shift_frame(sgm_frame& frame, const std::vector<float>& envelope_offsets,
                     const std::vector<float>& noise_offsets, float shape_shift) const;
    // Breakpoint lists (frequency, dB, ...) for the envelope and for the noise spectrum.
    void add_frequency_curves(sgm_frame& frame, const std::vector<double>& envelope_curve,
                              const std::vector<double>& noise_curve) const;

    // A new block read at the given times (seconds) between neighbouring frames; the block needs
    // at least two frames. Pulses move to the new frame nearest their time.
    std::unique_ptr<vocoder_block> retime_block(const vocoder_block& block, const std::vector<float>& times) const;
    // Moves frame toward other: a for the excitation and envelope, b for the noise, c for the
    // pulse (b when negative).
    void blend_frame(vocoder_frame& frame, const vocoder_frame& other, float a, float b, float c) const;
    // blend_frame frame by frame with the weights a[i] and b[i]; an empty b takes a's weights.
    // other and the weight lists hold at least as many entries as block has frames.
    void blend_blocks(vocoder_block& block, const vocoder_block& other, const std::vector<float>& a,
                      const std::vector<float>& b) const;
    // Harmonic phases that jump against both neighbouring frames by more than tolerance * pi.
    void repair_phases(vocoder_block& block, double tolerance) const;

    void render_frame(const vocoder_frame& frame);
    // Ends the stream after the frames rendered so far: renders silence until all of their samples
    // have passed the synthesizer's delay, and hands out none beyond them, so the stream lasts as
    // long as its frames. Frames rendered afterwards are not heard; a second call does nothing.
    void finish();
    int available() const;
    // 1 when a sample was written, 0 when none is ready yet.
    int read_sample(float& out);
    int read_sample_pair(float& harmonic, float& noise);
    // Up to n samples, as many as are ready; the count written.
    int read_samples(float* out, int n);
    int read_sample_pairs(float* harmonic, float* noise, int n);
    int output_latency() const;
    // Empties the synthesizer; the first samples after it are discarded again.
    void restart_output();

private:
    std::unique_ptr<vocoder_frame> converted_copy(const vocoder_frame& frame, int target) const;
    std::unique_ptr<encoding_frame> encode(const sgm_frame& frame) const;
    std::unique_ptr<sgm_frame> decode(const encoding_frame& frame) const;
    static void check_convertible(int source, int target);
    void convert_sgm(sgm_frame& frame, int target) const;
    // False while leading samples are still being discarded and none is ready.
    bool discard_leading();
    // n cut to what is left before the end of a finished stream.
    int readable(int n) const;
    void reserve_scratch();

    settings m_settings;
    sgm_member_table* m_configuration = nullptr;
    sgm_stream_synth* m_synth = nullptr;
    // Flat encoding vectors to and from dense frames; null when the codec sizes are unusable,
    // and then conversions from or to the flat encoding are refused.
    sgm_vector_coder* m_codec = nullptr;
    std::int32_t m_discard = 0;
    // Samples the synthesizer delays its output by, which are discarded at the start.
    std::int32_t m_latency = 0;
    // Samples the synthesizer has produced and, of those, taken out (discarded or read); the
    // finished stream ends where m_taken reaches m_end.
    std::int64_t m_produced = 0;
    std::int64_t m_taken = 0;
    std::int64_t m_end = std::numeric_limits<std::int64_t>::max();
    double m_phase = 0.0;
    // Working buffers of the frame transforms: one engine thread uses a vocoder, and its steady
    // frames then transform without allocating.
    mutable frame_transform_scratch m_scratch;
    mutable glottal_snapshot m_snapshot;
    mutable std::unique_ptr<sgm_harmonic_layer_scratch> m_harmonic_scratch;
};

// Dense envelope of n bins over 0 .. top Hz from compact samples at (k + 1) * spacing.
std::vector<float> expand_harmonic_envelope(const float* samples, int count, int bins, double spacing, double top);
// Replaces the dense envelope (member 11) of a voiced frame by its compact samples (16, 17).
void compact_envelope(sgm_member_table& frame, int bins, double top);
// Values equal to gap (or NaN) become the linear interpolation of their neighbours; the ends
// hold the first and last real values.
void fill_contour_gaps(std::vector<float>& values, float gap);
// Natural-log ratio of the gap-filled contour (gaps are 0) to its moving average of half-width h.
std::vector<float> log_contour_deviation(const float* values, int count, float half_width);

} // namespace qlx
