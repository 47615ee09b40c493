#pragma once
// The engine every voice engine derives from: it queues the score between its rests, converts
// the notes a window at a time into phoneme segments, spreads each note's duration over its
// phonemes, samples the control points, renders the voice engine's frames through its vocoder
// and hands finished segments back. One thread drives an engine; it has no locks of its own.

#include "engine/standard/types/note_window.h"
#include "engine/signal/growing_ring.h"
#include "engine/synth/phoneme_dict.h"
#include "engine/synth/types/score_records.h"
#include "engine/synth/vocoder.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace clf {
class environment;
}

namespace qlx {

// The segments of one window's notes and where the step's own segments lie among them.
struct conversion_result {
    std::int32_t first = 0;
    std::int32_t count = 0;
    std::int32_t rest = 0;
    std::vector<note_segment> segments;
};

class synth_engine {
public:
    // The frame post-processor only the standard engine installs: its model maps a frame's noise
    // levels to the values stored as the frame's member 3.
    class output_state {
    public:
        virtual ~output_state() = default;
        // The values for the frame's levels into out, which the engine keeps from frame to frame.
        virtual void evaluate(const std::vector<float>& levels, std::vector<float>& out) = 0;
        // Restarts what the model carries from frame to frame; the engine's reset calls it, so
        // that a reset engine renders as a fresh one.
        virtual void restart() {}
    };

    synth_engine() = default;
    virtual ~synth_engine();
    synth_engine(const synth_engine&) = delete;
    synth_engine& operator=(const synth_engine&) = delete;

    virtual void reset();
    virtual void set_sample_rate(double rate);
    virtual void set_output_time(double seconds) = 0;
    // 2 when everything is done; call again otherwise.
    virtual std::int32_t synthesize();
    // With samples: samples ready to read; without: finished segments waiting.
    virtual std::int32_t available(bool samples);
    virtual std::int32_t read_samples(float* out, std::int32_t n);
    virtual std::int32_t read_sample_pairs(float* first, float* second, std::int32_t n);

    void add_leading_rest();
    void add_trailing_rest();
    // 0 when taken, 1 when refused (a duration that is not positive).
    std::int32_t add_note(const note& n);
    // 1 when taken, 0 when refused (a negative time or one before the last point's).
    std::int32_t add_control_point(const control_point& point);
    std::int32_t note_window_full() const;
    std::vector<note_segment> take_segments();
    // The dictionary the score's phonemes are read with; null when the voice has none.
    const phoneme_dict* score_dictionary();
    // Whether the voice has sound for the phoneme. Its language may know phonemes the voice never
    // recorded or learned; those it sings as silence.
    virtual bool sings_phoneme(const std::string& phoneme);

protected:
    virtual std::int32_t process_input();
    // Turns waiting input segments into frames; 2 when nothing is left to do.
    virtual std::int32_t process_frames() = 0;
    virtual std::int32_t render_frames();
    virtual void prepare_segment(note_segment& segment);
    virtual const phoneme_dict* get_phoneme_dict(const note_segment& segment, std::int32_t phoneme) = 0;

    void clear_frames();
    // Once the score's trailing rest has been queued and no more frames will come: the rest of
    // what the vocoder holds is rendered out, and the samples end where the last frame ends.
    // Before that, running dry only means waiting for more input, and nothing is flushed.
    void flush_vocoder();
    // The control values at time t, blended from the queued points around it; cursor is an index
    // into the queue that the caller keeps between calls.
    control_point sample_controls(std::size_t& cursor, double t) const;
    // Takes the next window of notes unless full: converts it, hands it to take, adds the step's
    // segments to the input time and drops the notes no later window needs. 2 when the note
    // queue is empty, else 0.
    std::int32_t take_note_window(bool full, const std::function<void(const conversion_result&)>& take);
    conversion_result convert_lyrics(const note_window& window);
    void move_onsets(conversion_result& result);
    void apply_cluster_carry(note_segment& segment);
    const phoneme_dict* dictionary_for(const note_segment& segment, std::int32_t phoneme);

    vocoder::settings m_settings;
    std::int32_t m_lookahead_notes = 4;
    std::int32_t m_context_notes = 4;
    std::int32_t m_step_notes = 7;
    std::int32_t m_carried_notes = 0;
    std::size_t m_max_input_segments = 128;
    kahan_accumulator m_input_time;
    std::deque<control_point> m_control_points;
    std::deque<note> m_notes;
    std::deque<note_segment> m_input_segments;
    growing_ring<std::unique_ptr<vocoder_frame>> m_frames;
    std::shared_ptr<clf::environment> m_environment;
    std::unique_ptr<output_state> m_output_state;
    std::unique_ptr<vocoder> m_vocoder;
    std::deque<note_segment> m_output_segments;
    double m_carry = 0.0;
    // The trailing rest has been queued: the score ends with it.
    bool m_score_closed = false;

private:
    void rebuild_vocoder();
    void render_front_frame();

    // The output state's input and output, kept so that rendering a frame allocates nothing.
    struct float_array_deleter {
        void operator()(float* array) const;
    };
    std::vector<float> m_levels;
    std::vector<float> m_evaluated;
    std::unique_ptr<float, float_array_deleter> m_noise_offsets;
};

} // namespace qlx
