// The AI engine singing a 3 s score on the synthetic voice with models of a real voice's widths
// (64 coefficients, timbre network of 256, autoregressive vocoder GRU of 256 with 256 classes per
// band), JIT backend, unthreaded (one core): "x_realtime" is seconds of score per second. Beside
// it, the share of that time spent inside the modules (duration, timbre and vocoder): the rest
// is the engine's own cost (queues, post-processing, resampling). Beside it, the limit the
// autoregressive vocoder sets: its matrix-vector work per second of audio at the rate the JIT
// reaches on a 512 x 512 product of weights stored as the voice's are, per second of the
// thread's CPU time as the engine's own rate is. Last, the CPU time an idle worker takes while the caller does not step.
#include "bench/support/calling_thread_cpu.h"
#include "engine/aivoice/engine_mu.h"
#include "engine/aivoice/wavernn_vocoder_module.h"
#include "engine/inference/jit/backend_asmjit.h"
#include "engine/inference/layer_gru.h"
#include "engine/inference/layer_linear.h"
#include "engine/models/blocks/recurrent/autoregressive_network.h"
#include "engine/models/families/vocoder/generic_autoregressive_vocoder.h"
#include "engine/models/families/vocoder/vocoder_format.h"
#include "engine/container/memstream.h"
#include "engine/aivoice/mu_voice.h"
#include "engine/voicedb/voice_loader.h"
#include "tools/synthvoice/ai_voice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

using synthvoice::ai_vocoder_kind;

constexpr double score_seconds = 3.0;

struct bench_voice {
    explicit bench_voice(ai_vocoder_kind kind)
        : bytes(synthvoice::write_ai_voice(synthvoice::make_singing_ai_voice(kind, synthvoice::ai_model_sizes::of_a_real_voice()))),
          loader(std::make_unique<nofs::memstream>(bytes.data(), bytes.size(), 65536)),
          voice(std::make_shared<qlx::mu_voice>(loader, qlx::mu_voice::backend_options{}))
    {
        synthvoice::register_singing_language();
    }
    std::string bytes;
    qlx::voice_loader_nofs loader;
    std::shared_ptr<qlx::mu_voice> voice;
};

void add_score(qlx::engine_mu& engine)
{
    engine.add_leading_rest();
    const char* syllables[] = {"k aa", "s iy", "t aa", "iy", "s aa", "k iy", "t iy", "aa"};
    for (int i = 0; i < 8; ++i) {
        qlx::note n;
        n.text = syllables[i];
        n.kind = qlx::phoneme_text;
        n.duration = 0.3;
        n.pitch = 60 + i;
        engine.add_note(n);
    }
    engine.add_trailing_rest();
    for (int i = 0; i <= 30; ++i) {
        qlx::control_point p;
        p.time = 0.1 * i;
        p.params[0] = 220.0 + 20.0 * (i % 5);
        engine.add_control_point(p);
    }
}

std::vector<qlx::note_segment> sing(qlx::engine_mu& engine)
{
    std::vector<qlx::note_segment> segments;
    std::vector<float> a(4096);
    std::vector<float> b(4096);
    for (;;) {
        const int r = engine.synthesize();
        while (engine.read_sample_pairs(a.data(), b.data(), 4096) > 0) {}
        for (auto& s : engine.take_segments())
            segments.push_back(std::move(s));
        if (r == 2)
            return segments;
    }
}

void engine_whole(benchmark::State& state)
{
    const bench_voice v(static_cast<ai_vocoder_kind>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        qlx::engine_mu engine(v.voice, 1u, false);
        add_score(engine);
        state.ResumeTiming();
        sing(engine);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(score_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Weights a matrix-vector product reads in the subtree: every linear layer and GRU cell.
double weights_in(const hnni::component& c)
{
    double count = 0.0;
    if (const auto* linear = dynamic_cast<const hnni::layer_linear*>(&c))
        count += static_cast<double>(linear->input_size()) * linear->output_size();
    if (const auto* gru = dynamic_cast<const hnni::layer_grucell*>(&c))
        count += 3.0 * gru->hidden_size() * (gru->input_size() + gru->hidden_size());
    for (const auto& child : c.m_children)
        if (child)
            count += weights_in(*child);
    return count;
}

// The JIT's rate on a dense 512 x 512 product, in FLOP per second of this thread's CPU time: the
// engine's real-time factor counts CPU seconds too, and on a busy machine a wall-clock rate would
// fall below it. The matrix is a parameter, stored as the voice's weights are (halves where the
// processor converts them).
double jit_flops_at_512()
{
    constexpr int n = 512;
    hnni::backend_asmjit b(hnni::backend_asmjit::options(true));
    auto m = b.new_matrix_dense(n, n, true, true);
    m->fill_uniform(-1.0f, 1.0f);
    auto x = b.new_vector(n, false, false);
    x->fill_uniform(-1.0f, 1.0f);
    auto y = b.new_vector(n, true, false);
    for (int i = 0; i < 100; ++i)
        m->mul(*y, *x);
    constexpr int products = 20000;
    const double start = callingThreadCpuSeconds();
    for (int i = 0; i < products; ++i)
        m->mul(*y, *x);
    return 2.0 * n * n * products / (callingThreadCpuSeconds() - start);
}

// Real-time factor the vocoder's matrix work allows at the JIT's rate: each step of the network
// draws one sample per band.
double vocoder_limit(const qlx::mu_voice& voice)
{
    const auto module = voice.query_vocoder_module(1);
    const auto* wavernn = dynamic_cast<const qlx::qlslab_wavernn_vocoder_module*>(module.get());
    if (wavernn == nullptr)
        return 0.0;
    const auto& model = wavernn->model();
    const double flops_per_step = 2.0 * weights_in(*model.m_network);
    const double steps_per_second =
        static_cast<double>(model.m_format->sample_rate()) / std::max(model.m_format->band_count(), 1);
    return jit_flops_at_512() / (flops_per_step * steps_per_second);
}

// Module wrappers that add the time spent inside the wrapped modules to one total.
using seconds_total = std::shared_ptr<double>;

class timer {
public:
    explicit timer(const seconds_total& total) : m_total(total), m_start(std::chrono::steady_clock::now()) {}
    ~timer() { *m_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }
    timer(const timer&) = delete;
    timer& operator=(const timer&) = delete;

private:
    seconds_total m_total;
    std::chrono::steady_clock::time_point m_start;
};

class timed_duration final : public qlx::duration_module {
public:
    timed_duration(std::unique_ptr<qlx::duration_module> inner, seconds_total total)
        : m_inner(std::move(inner)),
          m_total(std::move(total))
    {
    }
    void reset() override { m_inner->reset(); }
    std::unique_ptr<qlx::duration_module> instantiate(std::uint32_t mode) const override
    {
        return std::make_unique<timed_duration>(m_inner->instantiate(mode), m_total);
    }
    bool supports_language(const std::string& t) const override { return m_inner->supports_language(t); }
    bool has_phonesets() const override { return m_inner->has_phonesets(); }
    void set_language(const std::string& t) override { m_inner->set_language(t); }
    void push_segment(const qlx::note_segment& s, bool final) override
    {
        const timer t(m_total);
        m_inner->push_segment(s, final);
    }
    void pop_segment(qlx::note_segment& out) override { m_inner->pop_segment(out); }
    bool has_output() const override { return m_inner->has_output(); }

private:
    std::unique_ptr<qlx::duration_module> m_inner;
    seconds_total m_total;
};

class timed_timbre final : public qlx::timbre_module {
public:
    timed_timbre(std::unique_ptr<qlx::timbre_module> inner, seconds_total total)
        : m_inner(std::move(inner)),
          m_total(std::move(total))
    {
    }
    void reset() override { m_inner->reset(); }
    std::unique_ptr<qlx::timbre_module> instantiate(std::uint32_t mode) const override
    {
        return std::make_unique<timed_timbre>(m_inner->instantiate(mode), m_total);
    }
    void set_settings(const settings& s) override { m_inner->set_settings(s); }
    bool supports_language(const std::string& t) const override { return m_inner->supports_language(t); }
    bool has_phonesets() const override { return m_inner->has_phonesets(); }
    void set_language(const std::string& t) override { m_inner->set_language(t); }
    void set_style(const style_weights& w) override { m_inner->set_style(w); }
    void set_timbre_control(float v) override { m_inner->set_timbre_control(v); }
    void push_segment(const qlx::note_segment& s, bool final) override
    {
        const timer t(m_total);
        m_inner->push_segment(s, final);
    }
    void push_controls(const std::vector<qlx::control_point>& c) override
    {
        const timer t(m_total);
        m_inner->push_controls(c);
    }
    void pop_frames(std::vector<std::unique_ptr<qlx::vocoder_frame>>& f, std::vector<qlx::control_point>& c) override
    {
        m_inner->pop_frames(f, c);
    }
    bool has_output() const override { return m_inner->has_output(); }
    double frame_period() const override { return m_inner->frame_period(); }

private:
    std::unique_ptr<qlx::timbre_module> m_inner;
    seconds_total m_total;
};

class timed_vocoder final : public qlx::vocoder_module {
public:
    timed_vocoder(std::unique_ptr<qlx::vocoder_module> inner, seconds_total total)
        : m_inner(std::move(inner)),
          m_total(std::move(total))
    {
    }
    void reset() override { m_inner->reset(); }
    std::unique_ptr<qlx::vocoder_module> instantiate(std::uint32_t mode) const override
    {
        return std::make_unique<timed_vocoder>(m_inner->instantiate(mode), m_total);
    }
    void set_settings(const settings& s) override { m_inner->set_settings(s); }
    void push_frame(const qlx::encoding_frame& f, bool final) override
    {
        const timer t(m_total);
        m_inner->push_frame(f, final);
    }
    void finish() override
    {
        const timer t(m_total);
        m_inner->finish();
    }
    void take_samples(std::vector<float>& out) override { m_inner->take_samples(out); }
    bool has_output() const override { return m_inner->has_output(); }

private:
    std::unique_ptr<qlx::vocoder_module> m_inner;
    seconds_total m_total;
};

// The engine on the autoregressive voice whose modules time themselves: "modules_share" is the
// part of the engine's time spent inside the modules (the network forwards and the vocoder).
void engine_beside_its_modules(benchmark::State& state)
{
    const bench_voice v(ai_vocoder_kind::autoregressive);
    auto total = std::make_shared<double>(0.0);
    auto voice = std::make_shared<qlx::mu_voice>(
        v.voice->get_config(), std::make_unique<timed_duration>(v.voice->query_duration_module(1), total),
        std::make_unique<timed_timbre>(v.voice->query_timbre_module(1), total),
        std::make_unique<timed_vocoder>(v.voice->query_vocoder_module(1), total));
    double engine_seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        qlx::engine_mu engine(voice, 1u, false);
        add_score(engine);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        sing(engine);
        engine_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["modules_share"] = *total / engine_seconds;
    state.counters["vocoder_limit_x_realtime"] = vocoder_limit(*v.voice);
    state.counters["x_realtime"] =
        benchmark::Counter(score_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

double process_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The worker of an engine whose caller does not step: it finds no frames and backs off.
void idle_worker_cpu(benchmark::State& state)
{
    const bench_voice v(ai_vocoder_kind::autoregressive);
    qlx::engine_mu engine(v.voice, 1u, true);
    add_score(engine);
    // Let the back-off reach its steady state first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto _ : state) {
        const double cpu = process_cpu_seconds();
        const auto wall = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        state.counters["cpu_fraction_of_a_core"] = (process_cpu_seconds() - cpu) / seconds;
    }
}

} // namespace

BENCHMARK(engine_whole)
    ->Arg(static_cast<int>(ai_vocoder_kind::autoregressive))
    ->Arg(static_cast<int>(ai_vocoder_kind::filter_based))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(engine_beside_its_modules)->Unit(benchmark::kMillisecond);
BENCHMARK(idle_worker_cpu)->Iterations(3)->Unit(benchmark::kMillisecond);
