#pragma once
// The timbre module around a neural spectral-coefficient generator: a folded generator (one
// language and one style for the whole stream) or a code-switching one (a language per phoneme,
// a style per frame, sampling parameters per phoneme). Segments wait until enough control points
// are queued for all of their frames; each phoneme ends on the frame grid of the running time, so
// rounding never accumulates. One engine, one thread.

#include "engine/aivoice/timbre_module.h"

#include <deque>

namespace qlslab {
class folded_lcod_generator;
class style_book;
} // namespace qlslab

namespace qlx {

class codeswitching_lcod_generator_dds;
struct dds_sampling_parameters;

class qlslab_folded_timbre_module final : public timbre_module {
public:
    // Either generator kind; a code-switching generator is recognised by its class.
    explicit qlslab_folded_timbre_module(std::unique_ptr<qlslab::folded_lcod_generator> generator);
    ~qlslab_folded_timbre_module() override;

    void reset() override;
    std::unique_ptr<timbre_module> instantiate(std::uint32_t mode) const override;
    void set_settings(const settings& s) override { m_settings = s; }
    bool supports_language(const std::string& text) const override;
    bool has_phonesets() const override;
    void set_language(const std::string& text) override;
    void set_style(const style_weights& weights) override;
    void set_timbre_control(float value) override;
    void push_segment(const note_segment& segment, bool final) override;
    void push_controls(const std::vector<control_point>& controls) override;
    void pop_frames(std::vector<std::unique_ptr<vocoder_frame>>& frames, std::vector<control_point>& controls) override;
    bool has_output() const override { return !m_out_frames.empty(); }
    double frame_period() const override;

    // Handed to a folded generator at every reset (which this runs); the engine sets it when no
    // neural vocoder needs the generator's own post-filtering off.
    void set_generator_flag(std::uint8_t value);

    double time() const { return m_time; }
    std::int32_t frame_count() const { return m_frame_count; }

private:
    void generate();
    void generate_phoneme(const note_segment& segment, std::size_t k, bool final);

    settings m_settings;
    std::unique_ptr<qlslab::folded_lcod_generator> m_generator;
    codeswitching_lcod_generator_dds* m_codeswitching = nullptr;
    bool m_final = false;
    std::uint8_t m_generator_flag = 0;
    std::deque<note_segment> m_segments;
    std::deque<control_point> m_controls;
    std::deque<std::unique_ptr<vocoder_frame>> m_out_frames;
    std::deque<control_point> m_out_controls;
    std::deque<double> m_frame_scales;
    double m_style_scale = 1.0;
    double m_time = 0.0;
    std::int32_t m_frame_count = 0;
    std::string m_language;
    style_weights m_style_weights;
};

// The seed of phoneme k: the segment's, changed by the phoneme's alternative rank when it has one.
std::int32_t phoneme_seed(const note_segment& segment, const note_item& item, std::size_t k);
// The distilled sampler's temperatures and guidance for a phoneme of the note (its expression
// already mapped), unless the note's named values set them.
dds_sampling_parameters dds_sampling_for(const note& source, std::int32_t seed);

// The style vector and scale that a book gives a set of named weights: weights above 1.45 are
// softly limited, weights whose capped sum passes 1 are scaled down together, the scale is e to
// the book's log gain. Without a book nothing changes; an empty map gives the default style.
void mix_style(const qlslab::style_book* book, const timbre_module::style_weights& weights, std::vector<float>& style,
               double& scale);

} // namespace qlx
