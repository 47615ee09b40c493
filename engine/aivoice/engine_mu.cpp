#include "engine/aivoice/engine_mu.h"

#include "engine/aivoice/duration_module.h"
#include "engine/aivoice/folded_timbre_module.h"
#include "engine/aivoice/lcod_smoother_module.h"
#include "engine/aivoice/nhv_vocoder_module.h"
#include "engine/aivoice/spectral_postprocessor.h"
#include "engine/aivoice/timbre_module.h"
#include "engine/aivoice/vocoder_module.h"
#include "engine/aivoice/mu_voice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace qlx {
namespace {

constexpr int resampler_block = 4096;
// Frame periods an engine accepts: below a tenth of a millisecond a phrase would need millions of
// control samples, and frames of more than a tenth of a second come only from damaged voices.
constexpr double shortest_frame_period = 1e-4;
constexpr double longest_frame_period = 0.1;

bool positive_finite(double x)
{
    return std::isfinite(x) && x > 0.0;
}

void require(bool condition, const char* message)
{
    if (!condition)
        throw std::invalid_argument(message);
}

} // namespace

engine_mu::engine_mu(const std::shared_ptr<mu_voice>& voice, std::uint32_t render_mode, bool threaded)
    : engine_mu(voice, [&] {
          options o;
          o.render_mode = render_mode;
          o.threaded = threaded;
          return o;
      }())
{
}

engine_mu::engine_mu(const std::shared_ptr<mu_voice>& voice, const options& o) : m_threaded(o.threaded), m_voice(voice)
{
    require(m_voice && m_voice->has_duration_module() && m_voice->has_timbre_module(),
            "The voice has no duration or timbre model.");
    require(m_voice->ok(), "A model of the voice is missing or damaged.");
    const config::mu_voice& c = m_voice->get_config();
    const bool own_language = o.language.empty() || o.phoneset.empty();
    const std::string& language = own_language ? c.m_language : o.language;
    const std::string& phoneset = own_language ? c.m_phone_set : o.phoneset;
    m_environment = get_language_environment(language, phoneset);
    require(m_environment != nullptr, "The voice's language is not available.");
    m_settings = c.m_settings;
    m_closure_threshold = c.m_closure_threshold;
    m_expression_base = c.m_timbre.scale_low;
    m_expression_peak = c.m_timbre.scale_high;
    m_pitch_ceiling = c.m_post.pitch_max;
    m_pitch_floor = c.m_post.pitch_min;
    require(positive_finite(m_settings.frame_period) && positive_finite(m_settings.sample_rate),
            "The voice gives no usable frame period or sample rate.");

    m_duration = m_voice->query_duration_module(static_cast<std::int32_t>(o.render_mode));
    m_timbre = m_voice->query_timbre_module(static_cast<std::int32_t>(o.render_mode));
    m_vocoder_module = m_voice->query_vocoder_module(static_cast<std::int32_t>(o.render_mode));
    m_nhv = dynamic_cast<nhv_vocoder_module*>(m_vocoder_module.get());
    const double timbre_period = m_timbre->frame_period();
    require(std::isfinite(timbre_period) && timbre_period >= shortest_frame_period
                && timbre_period <= longest_frame_period,
            "The voice's timbre model has no usable frame period.");
    // Frames are timed by the timbre model and vocoded by the settings' period: the two must
    // agree (to the model's float precision), or the streams would not last as long as the score.
    require(std::fabs(timbre_period - m_settings.frame_period) <= 1e-4 * m_settings.frame_period,
            "The voice's timbre model and its settings give different frame periods.");
    if (m_vocoder_module) {
        require(positive_finite(m_settings.vocoder_sample_rate) && samples_per_frame() >= 1,
                "The voice gives no usable vocoder sample rate.");
        m_vocoder_pitch_scale = static_cast<float>(m_settings.vocoder_sample_rate / vocoder_stream_rate());
    }

    const std::string tag = language + "-" + phoneset;
    m_duration->set_language(tag);
    m_timbre->set_language(tag);
    m_timbre->set_style(o.style_values);
    m_timbre->set_timbre_control(o.timbre_control);
    m_timbre->set_settings(c.m_timbre);
    m_phoneme_dict = std::make_unique<phoneme_dict>(m_environment, c);

    auto* folded = dynamic_cast<qlslab_folded_timbre_module*>(m_timbre.get());
    if (!m_vocoder_module || m_nhv != nullptr) {
        if (folded != nullptr)
            folded->set_generator_flag(1);
    }
    if (m_vocoder_module) {
        if (c.m_smoother.enabled)
            m_preprocessor = std::make_unique<lcod_smoother_module>(c.m_smoother);
        m_vocoder_module->set_settings(c.m_vocoder);
        if (m_nhv != nullptr)
            m_nhv->set_postprocessing(c.m_post);
    }
    reset();
}

engine_mu::~engine_mu()
{
    stop_worker();
}

std::int32_t engine_mu::samples_per_frame() const
{
    const double spf = std::trunc(m_settings.frame_period * m_settings.vocoder_sample_rate);
    return spf >= 1.0 && spf <= 1e6 ? static_cast<std::int32_t>(spf) : 0;
}

double engine_mu::vocoder_stream_rate() const
{
    return samples_per_frame() / m_settings.frame_period;
}

bool engine_mu::is_nhv_vocoder() const
{
    return m_nhv != nullptr;
}

bool engine_mu::sings_phoneme(const std::string& phoneme)
{
    return synth_engine::sings_phoneme(phoneme) && m_duration->knows_phoneme(phoneme);
}

const phoneme_dict* engine_mu::get_phoneme_dict(const note_segment&, std::int32_t)
{
    return m_phoneme_dict.get();
}

void engine_mu::stop_worker()
{
    if (!m_worker.joinable())
        return;
    m_stop.exchange(true);
    wake_worker();
    m_worker.join();
    m_stop.exchange(false);
}

void engine_mu::start_worker()
{
    m_worker = std::thread([this] { worker_loop(); });
}

void engine_mu::wake_worker()
{
    {
        const std::lock_guard<std::mutex> lock(m_wake_mutex);
        ++m_wake_count;
    }
    m_wake.notify_one();
}

void engine_mu::reset()
{
    stop_worker();
    synth_engine::reset();
    m_control_clock.set(0.0);
    m_segment_clock.set(0.0);
    m_frame_clock.set(0.0);
    m_output_time = 0.0;
    m_duration->reset();
    m_timbre->reset();
    if (m_vocoder_module)
        m_vocoder_module->reset();
    if (m_preprocessor)
        m_preprocessor->reset();
    m_timed_segments.clear();
    m_timbre_frames.clear();
    m_vocoder_voice.clear();
    m_vocoder_aspiration.clear();
    m_pending_controls.clear();
    m_frame_controls.clear();
    m_vocoded_frames.clear();
    m_out_voice.clear();
    m_out_aspiration.clear();
    m_chunk_frames.clear();
    m_vocoded_frame_count = 0;
    m_vocoder_samples_out = 0;
    m_resampler_input = 0;
    m_output_samples = 0;
    for (auto* flag : {&m_input_ended, &m_durations_done, &m_timbre_done, &m_handoff_done, &m_vocoder_done,
                       &m_output_done, &m_worker_failed})
        flag->store(false, std::memory_order_relaxed);
    m_worker_error = nullptr;
    if (!m_vocoder_module)
        return;
    // The filter-based vocoder gives both streams itself; only the autoregressive one is split.
    if (m_nhv == nullptr) {
        m_postprocessor.reset();
        m_postprocessor = std::make_unique<spectral_postprocessor>(m_voice->get_config().m_post, samples_per_frame(),
                                                                   m_settings.vocoder_sample_rate);
    }
    m_voice_resampler = std::make_unique<resampler>(resampler_block, vocoder_stream_rate(), m_settings.sample_rate);
    m_aspiration_resampler =
        std::make_unique<resampler>(resampler_block, vocoder_stream_rate(), m_settings.sample_rate);
    if (m_threaded)
        start_worker();
}

void engine_mu::set_sample_rate(double rate)
{
    if (m_vocoder_module) {
        m_voice_resampler = std::make_unique<resampler>(resampler_block, vocoder_stream_rate(), rate);
        m_aspiration_resampler = std::make_unique<resampler>(resampler_block, vocoder_stream_rate(), rate);
        // Samples already converted keep the old rate; the new resamplers are owed their own.
        m_resampler_input = 0;
        m_output_samples = 0;
    }
    synth_engine::set_sample_rate(rate);
}

std::int32_t engine_mu::back_off(std::uint64_t progress_seen)
{
    // Waiting on the worker's frames rather than yielding or sleeping blind: the thread that
    // drives this engine may drive others, and yields kept it off them while it woke late for
    // this one. The time-out bounds a wait for what only the caller brings (more input).
    std::unique_lock<std::mutex> lock(m_wake_mutex);
    m_progress.wait_for(lock, std::chrono::milliseconds(1),
                        [&] { return m_progress_count.load(std::memory_order_acquire) != progress_seen; });
    return 3;
}

void engine_mu::report_progress()
{
    m_progress_count.fetch_add(1, std::memory_order_release);
    // A caller between testing the count and waiting holds the lock: taking it here makes the
    // notification reach its wait.
    { const std::lock_guard<std::mutex> lock(m_wake_mutex); }
    m_progress.notify_all();
}

std::int32_t engine_mu::synthesize()
{
    if (m_worker_failed.load(std::memory_order_acquire)) {
        // The worker has ended; join it so that a later reset starts clean, then report.
        stop_worker();
        std::rethrow_exception(m_worker_error);
    }
    // Read before any stage looks at the worker's queues: a frame vocoded after this ends the back-off.
    const std::uint64_t progress_seen = m_progress_count.load(std::memory_order_acquire);
    bool worked = false;
    // True when the result is to be passed through at once.
    const auto record = [&](std::int32_t r) {
        worked = worked || r == 0;
        return r != 0 && r != 3;
    };
    const bool worker = m_worker.joinable();
    if (m_vocoder_module) {
        if (m_output_done.load(std::memory_order_acquire))
            return 2;
        if (const std::int32_t r = render_output(); record(r))
            return r;
        if (!worker)
            if (const std::int32_t r = worker_step(); record(r))
                return r;
    } else {
        if (m_vocoder_done.load(std::memory_order_acquire))
            return 2;
        const bool handed_off = m_handoff_done.load(std::memory_order_acquire);
        if (synth_engine::available(true) <= 2047 && !m_frames.empty())
            return render_frames();
        if (m_frames.empty() && handed_off) {
            flush_vocoder();
            m_vocoder_done.store(true, std::memory_order_release);
        }
    }
    if (const std::int32_t r = hand_off_frames(); record(r))
        return r;
    if (const std::int32_t r = run_timbre_stage(); record(r))
        return r;
    if (const std::int32_t r = run_duration_stage(); record(r))
        return r;
    // A full input queue converts nothing, though the base reports 0. Counting that as work kept
    // a caller that feeds ahead spinning here, starving the worker it waits on.
    const bool input_full = m_input_segments.size() >= m_max_input_segments;
    const std::int32_t input = process_input();
    if (input == 2)
        m_input_ended.store(true, std::memory_order_release);
    else
        worked = worked || (input == 0 && !input_full);
    if (!worker)
        return 0;
    if (worked)
        return 0;
    return back_off(progress_seen);
}

// A worker with nothing to do sleeps until the caller's thread wakes it, rather than polling:
// engines whose output nobody reads would otherwise each wake a thousand times a second.
void engine_mu::worker_loop()
{
    while (!m_stop.load(std::memory_order_acquire)) {
        std::uint64_t seen = 0;
        {
            const std::lock_guard<std::mutex> lock(m_wake_mutex);
            seen = m_wake_count;
        }
        std::int32_t r = 0;
        try {
            r = worker_step();
        } catch (...) {
            // Handed to the caller's thread, which rethrows it at its next step.
            m_worker_error = std::current_exception();
            m_worker_failed.store(true, std::memory_order_release);
            report_progress();
            return;
        }
        const bool done = m_vocoder_done.load(std::memory_order_acquire);
        if (r != 3 || done)
            report_progress();
        if (done)
            return;
        if (r == 3) {
            // Anything the caller's thread gave since `seen` was read has raised the count.
            std::unique_lock<std::mutex> lock(m_wake_mutex);
            ++m_sleeps;
            m_asleep_since = seen;
            m_wake.wait(lock, [&] { return m_wake_count != seen || m_stop.load(std::memory_order_acquire); });
            m_asleep_since.reset();
        }
    }
}

std::uint64_t engine_mu::worker_sleeps() const
{
    const std::lock_guard<std::mutex> lock(m_wake_mutex);
    return m_sleeps;
}

bool engine_mu::worker_asleep() const
{
    const std::lock_guard<std::mutex> lock(m_wake_mutex);
    return m_asleep_since == m_wake_count;
}

std::int32_t engine_mu::available(bool samples)
{
    if (samples && m_vocoder_module)
        return static_cast<std::int32_t>(m_out_voice.size());
    return synth_engine::available(samples);
}

std::int32_t engine_mu::read_samples(float* out, std::int32_t n)
{
    if (!m_vocoder_module)
        return synth_engine::read_samples(out, n);
    const std::int32_t c = std::min(n, static_cast<std::int32_t>(m_out_voice.size()));
    if (c <= 0)
        return c;
    const float* voice = m_out_voice.data();
    const float* aspiration = m_out_aspiration.data();
    for (std::int32_t i = 0; i < c; ++i)
        out[i] = voice[i] + aspiration[i];
    m_out_voice.pop(static_cast<std::size_t>(c));
    m_out_aspiration.pop(static_cast<std::size_t>(c));
    return c;
}

std::int32_t engine_mu::read_sample_pairs(float* first, float* second, std::int32_t n)
{
    if (!m_vocoder_module)
        return synth_engine::read_sample_pairs(first, second, n);
    const std::int32_t c = std::min(n, static_cast<std::int32_t>(m_out_voice.size()));
    if (c <= 0)
        return c;
    std::copy(m_out_voice.data(), m_out_voice.data() + c, first);
    std::copy(m_out_aspiration.data(), m_out_aspiration.data() + c, second);
    m_out_voice.pop(static_cast<std::size_t>(c));
    m_out_aspiration.pop(static_cast<std::size_t>(c));
    return c;
}

} // namespace qlx
