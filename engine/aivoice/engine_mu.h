#pragma once
// The engine that makes an AI voice sing a score. Notes and control points come in through the
// engine base; a duration module times the phonemes (the timed segments go back to the caller),
// a timbre module turns them into spectral frames, an optional smoother reworks the frames, a
// neural vocoder module turns them into samples (on a worker thread of its own with the threaded
// option), a harmonic-plus-noise post-processor (or the filter-based vocoder itself) splits the
// result into a voice and an aspiration stream, and two resamplers bring both to the output rate.
//
// Threads: the caller's thread runs every operation; the worker runs only the vocoder stage.
// m_frame_mutex guards the base frame queue and m_frame_controls; m_output_mutex guards the
// vocoder's output queues and the vocoded frames; the two are never held together. The end flags
// pass between the threads as atomics (release on set, acquire on test). m_wake_mutex guards
// m_wake_count, which the caller's thread raises whenever it gives the idle worker something to
// do, the worker's record of its sleeps (m_sleeps, m_asleep_since), and m_progress_count's
// waits: the worker raises that count after every frame it vocodes, and a caller's thread with
// nothing to do waits for it to change; it is taken alone.

#include "engine/aivoice/sample_queue.h"
#include "engine/signal/growing_ring.h"
#include "engine/synth/synth_engine.h"
#include "engine/synth/resampler.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qlx {

class mu_voice;
class duration_module;
class timbre_module;
class vocoder_module;
class nhv_vocoder_module;
class feature_preprocessor_module;
class spectral_postprocessor;

class engine_mu final : public synth_engine {
public:
    struct options {
        // Handed to every module; 0 renders through the base's signal vocoder instead of a
        // neural vocoder module.
        std::uint32_t render_mode = 1;
        bool threaded = true;
        // Replace the voice's own language and phone set when both are given.
        std::string language;
        std::string phoneset;
        std::unordered_map<std::string, double> style_values;
        float timbre_control = 0.8f;
    };

    // Throws std::invalid_argument for a voice the engine cannot sing (a missing duration or
    // timbre module, unusable frame periods or rates), and passes on the modules' and the
    // language front end's exceptions.
    engine_mu(const std::shared_ptr<mu_voice>& voice, const options& o);
    engine_mu(const std::shared_ptr<mu_voice>& voice, std::uint32_t render_mode, bool threaded);
    ~engine_mu() override;

    void reset() override;
    void set_sample_rate(double rate) override;
    void set_output_time(double seconds) override { m_output_time = seconds; }
    // 0 some stage worked, 3 nothing to do (with a worker only), 2 finished. An exception raised
    // on the worker is rethrown here, at the caller's next step.
    std::int32_t synthesize() override;
    std::int32_t available(bool samples) override;
    std::int32_t read_samples(float* out, std::int32_t n) override;
    std::int32_t read_sample_pairs(float* first, float* second, std::int32_t n) override;

    // Only what the duration model knows in the voice's language.
    bool sings_phoneme(const std::string& phoneme) override;
    bool is_nhv_vocoder() const;
    bool has_worker() const { return m_worker.joinable(); }
    // How often the worker has gone to sleep with nothing to do, and whether it sleeps now with
    // nothing given to it since: what shows that an idle worker wakes only when woken.
    std::uint64_t worker_sleeps() const;
    bool worker_asleep() const;
    // Vocoder samples per frame: the frame period times the vocoder rate, truncated.
    std::int32_t samples_per_frame() const;
    // The rate the vocoder's samples are resampled from: a frame's whole samples last exactly one
    // frame period, so the output stays on score time for any period and vocoder rate (truncating
    // 110.25 samples to 110 would otherwise run 0.227 % ahead of the notes). The vocoder is given
    // pitches raised by the same small ratio, so what it sings keeps its pitch.
    double vocoder_stream_rate() const;

protected:
    std::int32_t process_frames() override { return 0; }
    const phoneme_dict* get_phoneme_dict(const note_segment& segment, std::int32_t phoneme) override;

private:
    void stop_worker();
    void start_worker();
    void worker_loop();
    // Tells a waiting worker that frames, controls, the end of the frames, room for its output
    // or a stop request may have come.
    void wake_worker();
    // The caller's thread has nothing to do until the worker has vocoded a frame since it read
    // progress_seen (or its input changes): it waits for that, at most a millisecond.
    std::int32_t back_off(std::uint64_t progress_seen);
    // Worker: a frame vocoded, the vocoder finished or failed; wakes a caller waiting for it.
    void report_progress();

    std::int32_t run_duration_stage();
    std::int32_t run_timbre_stage();
    void pass_frames(std::vector<std::unique_ptr<vocoder_frame>>& frames);
    std::int32_t hand_off_frames();
    std::int32_t worker_step();
    void finish_vocoder();
    std::int32_t render_output();
    void finish_output(std::vector<float>& voice, std::vector<float>& aspiration);
    void append_output(const std::vector<float>& voice, std::vector<float>& aspiration);

    bool m_threaded;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::mutex m_frame_mutex;
    std::mutex m_output_mutex;
    mutable std::mutex m_wake_mutex;
    std::condition_variable m_wake;
    std::uint64_t m_wake_count = 0;
    std::uint64_t m_sleeps = 0;
    // The wake count the sleeping worker waits to change; empty while it is awake.
    std::optional<std::uint64_t> m_asleep_since;
    std::condition_variable m_progress;
    std::atomic<std::uint64_t> m_progress_count{0};
    std::shared_ptr<mu_voice> m_voice;
    std::unique_ptr<phoneme_dict> m_phoneme_dict;
    std::unique_ptr<resampler> m_voice_resampler;
    std::unique_ptr<resampler> m_aspiration_resampler;
    std::unique_ptr<spectral_postprocessor> m_postprocessor;
    std::unique_ptr<duration_module> m_duration;
    std::unique_ptr<timbre_module> m_timbre;
    std::unique_ptr<vocoder_module> m_vocoder_module;
    nhv_vocoder_module* m_nhv = nullptr; // m_vocoder_module, when it is the filter-based kind
    std::unique_ptr<feature_preprocessor_module> m_preprocessor;
    std::deque<note_segment> m_timed_segments;
    // The frame queues are rings: a steady stream of frames allocates nothing.
    growing_ring<std::unique_ptr<vocoder_frame>> m_timbre_frames;
    sample_queue m_vocoder_voice;
    sample_queue m_vocoder_aspiration;
    growing_ring<control_point> m_pending_controls;
    growing_ring<control_point> m_frame_controls;
    growing_ring<std::unique_ptr<vocoder_frame>> m_vocoded_frames;
    sample_queue m_out_voice;
    sample_queue m_out_aspiration;
    // Working buffers of the stages, kept so that a steady render step allocates nothing: the
    // vocoder stage's (worker thread, or the caller's without one) and the output stage's.
    std::vector<float> m_vocoded_voice;
    std::vector<float> m_vocoded_aspiration;
    std::vector<float> m_chunk_voice;
    std::vector<float> m_chunk_aspiration;
    std::vector<std::unique_ptr<vocoder_frame>> m_chunk_frames;
    std::vector<control_point> m_chunk_controls;
    std::vector<float> m_hop;
    std::vector<float> m_split_voice;
    std::vector<float> m_split_aspiration;
    std::vector<float> m_resampled_voice;
    std::vector<float> m_resampled_aspiration;
    kahan_accumulator m_control_clock;
    kahan_accumulator m_segment_clock;
    kahan_accumulator m_frame_clock;
    double m_output_time = 0.0;
    float m_pitch_ceiling = 0.0f;
    float m_pitch_floor = 0.0f;
    // The vocoder rate over vocoder_stream_rate(): 1 when a frame holds a whole number of samples.
    float m_vocoder_pitch_scale = 1.0f;
    double m_closure_threshold = 0.0;
    float m_expression_base = 0.8f;
    float m_expression_peak = 1.1f;

    // Counts that make the streams end exactly: frames given to the vocoder (worker), and
    // vocoder-rate samples taken by the output stage and output-rate samples appended.
    std::int64_t m_vocoded_frame_count = 0;
    std::int64_t m_vocoder_samples_out = 0;
    // Vocoder-rate samples given to the current resamplers, and what they gave back.
    std::int64_t m_resampler_input = 0;
    std::int64_t m_output_samples = 0;

    std::atomic<bool> m_input_ended{false};
    std::atomic<bool> m_durations_done{false};
    std::atomic<bool> m_timbre_done{false};
    std::atomic<bool> m_handoff_done{false};
    std::atomic<bool> m_vocoder_done{false};
    std::atomic<bool> m_output_done{false};
    // Set by the worker when the vocoder stage threw; the caller rethrows it.
    std::exception_ptr m_worker_error;
    std::atomic<bool> m_worker_failed{false};
};

} // namespace qlx
