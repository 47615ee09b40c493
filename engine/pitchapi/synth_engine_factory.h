#pragma once
// A complete synthesis engine built from a voice container: the standard engine when the
// container holds a valid standard database, else the AI engine when it holds a usable AI voice.
// The object owns the loaders the engine reads through, and destroys the engine first because
// the engine reads through them. A damaged or unknown voice gives no engine, never an exception.

#include "engine/synth/synth_engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nofs {
class stream;
}

namespace qlx::api {

// Used by the AI engine only; a standard voice ignores them.
struct engine_options {
    std::int32_t neural_vocoder = 1; // non-zero renders through the voice's neural vocoder
    std::uint8_t single_thread = 0;  // non-zero runs the vocoder on the caller's thread
    std::string language;            // with phoneset, replaces the voice's own pair
    std::string phoneset;
};

class synth_engine {
public:
    synth_engine();
    ~synth_engine();
    synth_engine(const synth_engine&) = delete;
    synth_engine& operator=(const synth_engine&) = delete;

    bool has_engine() const;
    // Which engine was built, for callers that must tell them apart; null without one.
    qlx::synth_engine* engine() const;

    // Each forwards to the engine; without one they do nothing and answer 0 (2 for synthesize,
    // which then has nothing left to do).
    void reset();
    void set_sample_rate(double rate);
    void set_output_time(double seconds);
    std::int32_t synthesize();
    std::int32_t available(bool samples);
    std::int32_t read_samples(float* out, std::int32_t n);
    std::int32_t read_sample_pairs(float* first, float* second, std::int32_t n);
    void add_leading_rest();
    void add_trailing_rest();
    std::int32_t note_window_full();
    std::int32_t add_control_point(const control_point& point);
    std::int32_t add_note(const note& n);
    // One list per finished segment: its phonemes, each with its duration in seconds.
    std::vector<std::vector<std::pair<std::string, double>>> take_segments();

    struct record;

private:
    friend bool create_synth_engine(synth_engine&, std::unique_ptr<nofs::stream>, const engine_options&);
    std::unique_ptr<record> m_record;
};

// True when an engine was built; false (with no engine) when the container holds neither a
// valid standard database nor an AI voice the engine can sing, also when either is damaged.
// Takes the stream over in every case.
bool create_synth_engine(synth_engine& target, std::unique_ptr<nofs::stream> container_stream,
                         const engine_options& options);

} // namespace qlx::api
