// Records, caches, accumulators, log-domain tables and the M-step of the HSMM training.
#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"
#include "engine/signal/hsmm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Entries per duration table, one for each duration from 0. Set it before the first
// lrh_model_refresh: a table whose norm is still valid is kept at the size it was built with,
// while lrh_dur_lookup checks its index against the current value.
int lrh_dur_table_size = 300;
// With the frame allowance below, this stretches the segment length of the initial segmentation
// into a search limit: 10 frames give (1 + 1) * 10 + 30 = 50 in lrh_max_duration.
float lrh_dur_slack = 1.0f;
int lrh_dur_slack_frames = 30;
// Half width of the geometric band as a fraction of the state count, so 10 states give 3 on either
// side of the diagonal.
float lrh_diag_band = 0.3f;
// Half width of the explicit-duration band in whole states; the fraction is cut off. A value of 5
// allows at most 11 states per frame.
float lrh_state_band = 5.0f;
// Factor on the duration log density. It is baked into the tables, so a change shows there only
// after they are rebuilt.
float lrh_dur_scale = 1.0f;
float lrh_dur_var_floor = 0.05f;

namespace {
// The sizes go with the limits the readers test: a difference up to 6.91 ends at index 6910, and
// an exponent down to -13.9 at index 6950.
struct log_tables {
    std::vector<float> log_add; // ln(1 + e^(-k/1000)), k = 0 .. 6910
    std::vector<float> exp_neg; // e^(-k/500), k = 0 .. 6999
    log_tables() : log_add(6911), exp_neg(7000)
    {
        for (int k = 0; k < 6911; ++k)
            log_add[k] = static_cast<float>(std::log1p(std::exp(-k / 1000.0)));
        for (int k = 0; k < 7000; ++k)
            exp_neg[k] = static_cast<float>(std::exp(-k / 500.0));
    }
};

const log_tables& tables()
{
    // Built on the first call; C++ makes the initialisation of a local static thread-safe, and the
    // tables are only read afterwards.
    static const log_tables t;
    return t;
}
} // namespace

// Computes ln(e^a + e^b) as the larger value plus ln(1 + e^-|a - b|) from the table. For -1 and -2
// the difference 1 picks entry 1000, about 0.313, giving about -0.687.
float lrh_logadd(float a, float b)
{
    const float top = a > b ? a : b;
    const float diff = std::fabs(a - b);
    // Written as a negation so that a NaN difference, as from two equal infinities, also returns
    // here instead of becoming a table index.
    if (!(diff <= 6.91f))
        return top;
    return top + tables().log_add[static_cast<size_t>(1000.0f * diff)];
}

// Returns e^-y from the nearest grid point at or below y. The index is not checked: y must lie
// from 0 to below 14, which lrh_posterior ensures.
float lrh_exp_neg(float y)
{
    return tables().exp_neg[static_cast<size_t>(500.0f * y)];
}

// Log of the sum of e^(a + b) over n cells. A stride of 1 walks along a row and a stride of the
// row length down a column; n of 0 gives lrh_log_zero.
float lrh_logadd_sum(const float* a, const float* b, int n, int stride, int start)
{
    float s = lrh_log_zero;
    for (int i = 0; i < n; ++i)
        s = lrh_logadd(s, a[start + i * stride] + b[start + i * stride]);
    return s;
}

float lrh_logadd_last_row(const float* x, int rows, int cols)
{
    float s = lrh_log_zero;
    for (int c = 0; rows > 0 && c < cols; ++c)
        s = lrh_logadd(s, x[static_cast<size_t>(rows - 1) * cols + c]);
    return s;
}

lrh_duration* lrh_create_duration()
{
    auto* d = static_cast<lrh_duration*>(sgm_malloc(sizeof(lrh_duration)));
    *d = {0.0f, 0.0f, -1, -1, -1, 0.0f, lrh_stale_norm, nullptr};
    return d;
}

void lrh_delete_duration(lrh_duration* dur)
{
    if (dur == nullptr)
        return;
    std::free(dur->table);
    std::free(dur);
}

lrh_stream* lrh_create_stream(int n, int components, int dimension)
{
    auto* s = static_cast<lrh_stream*>(sgm_malloc(sizeof(lrh_stream)));
    s->count = std::max(n, 0);
    s->weight = 1.0f;
    // Room for at least one pointer keeps the request above zero bytes even for an empty stream.
    s->gmms = static_cast<lrh_gmm**>(sgm_calloc(static_cast<size_t>(s->count > 0 ? s->count : 1), sizeof(lrh_gmm*)));
    for (int i = 0; i < s->count; ++i)
        s->gmms[i] = lrh_create_gmm(components, dimension);
    return s;
}

void lrh_delete_stream(lrh_stream* stream)
{
    if (stream == nullptr)
        return;
    for (int i = 0; i < stream->count; ++i)
        lrh_delete_gmm(stream->gmms[i]);
    std::free(stream->gmms);
    std::free(stream);
}

// The three arrays need stream_count entries each. The model owns all streams and durations it
// creates here, and lrh_delete_model releases them.
lrh_model* lrh_create_model(int stream_count, const int* mixtures, const int* components, const int* dimensions,
                            int duration_count)
{
    auto* m = static_cast<lrh_model*>(sgm_malloc(sizeof(lrh_model)));
    m->stream_count = std::max(stream_count, 0);
    m->duration_count = std::max(duration_count, 0);
    m->streams = static_cast<lrh_stream**>(sgm_calloc(static_cast<size_t>(m->stream_count + 1), sizeof(lrh_stream*)));
    m->durations =
        static_cast<lrh_duration**>(sgm_calloc(static_cast<size_t>(m->duration_count + 1), sizeof(lrh_duration*)));
    for (int s = 0; s < m->stream_count; ++s)
        m->streams[s] = lrh_create_stream(mixtures[s], components[s], dimensions[s]);
    for (int d = 0; d < m->duration_count; ++d)
        m->durations[d] = lrh_create_duration();
    return m;
}

void lrh_delete_model(lrh_model* model)
{
    if (model == nullptr)
        return;
    for (int s = 0; s < model->stream_count; ++s)
        lrh_delete_stream(model->streams[s]);
    for (int d = 0; d < model->duration_count; ++d)
        lrh_delete_duration(model->durations[d]);
    std::free(model->streams);
    std::free(model->durations);
    std::free(model);
}

lrh_dur_acc* lrh_create_dur_acc()
{
    // Zeroed memory is already the cleared state, so a new accumulator needs no separate clear.
    return static_cast<lrh_dur_acc*>(sgm_calloc(1, sizeof(lrh_dur_acc)));
}

void lrh_dur_acc_clear(lrh_dur_acc* acc)
{
    *acc = {0.0f, 0.0f, 0.0f};
}

void lrh_delete_dur_acc(lrh_dur_acc* acc)
{
    std::free(acc);
}

lrh_stream_acc* lrh_create_stream_acc(const lrh_stream* stream)
{
    auto* a = static_cast<lrh_stream_acc*>(sgm_malloc(sizeof(lrh_stream_acc)));
    a->count = stream->count;
    a->accs = static_cast<lrh_gmm_acc**>(sgm_calloc(static_cast<size_t>(a->count + 1), sizeof(lrh_gmm_acc*)));
    for (int i = 0; i < a->count; ++i)
        a->accs[i] = lrh_create_gmm_acc(stream->gmms[i]);
    return a;
}

void lrh_stream_acc_clear(lrh_stream_acc* acc)
{
    for (int i = 0; i < acc->count; ++i)
        lrh_gmm_acc_clear(acc->accs[i]);
}

void lrh_delete_stream_acc(lrh_stream_acc* acc)
{
    if (acc == nullptr)
        return;
    for (int i = 0; i < acc->count; ++i)
        lrh_delete_gmm_acc(acc->accs[i]);
    std::free(acc->accs);
    std::free(acc);
}

// Mirrors the model's layout, so the same stream, mixture and duration indices address a record
// and its statistics. lrh_model_update relies on this and takes its loop bounds from the model
// alone.
lrh_model_acc* lrh_create_model_acc(const lrh_model* model)
{
    auto* a = static_cast<lrh_model_acc*>(sgm_malloc(sizeof(lrh_model_acc)));
    a->stream_count = model->stream_count;
    a->duration_count = model->duration_count;
    a->streams = static_cast<lrh_stream_acc**>(sgm_calloc(static_cast<size_t>(a->stream_count + 1), sizeof(lrh_stream_acc*)));
    a->durations = static_cast<lrh_dur_acc**>(sgm_calloc(static_cast<size_t>(a->duration_count + 1), sizeof(lrh_dur_acc*)));
    for (int s = 0; s < a->stream_count; ++s)
        a->streams[s] = lrh_create_stream_acc(model->streams[s]);
    for (int d = 0; d < a->duration_count; ++d)
        a->durations[d] = lrh_create_dur_acc();
    return a;
}

// Zeroes the statistics but keeps the allocations, so one accumulator can serve several passes
// over the data.
void lrh_model_acc_clear(lrh_model_acc* acc)
{
    for (int s = 0; s < acc->stream_count; ++s)
        lrh_stream_acc_clear(acc->streams[s]);
    for (int d = 0; d < acc->duration_count; ++d)
        lrh_dur_acc_clear(acc->durations[d]);
}

void lrh_delete_model_acc(lrh_model_acc* acc)
{
    if (acc == nullptr)
        return;
    for (int s = 0; s < acc->stream_count; ++s)
        lrh_delete_stream_acc(acc->streams[s]);
    for (int d = 0; d < acc->duration_count; ++d)
        lrh_delete_dur_acc(acc->durations[d]);
    std::free(acc->streams);
    std::free(acc->durations);
    std::free(acc);
}

// Gaussian log density of duration d, times lrh_dur_scale. With mean 10, variance 4 and scale 1, d
// = 12 gives -4 / 8 - 1.612 = -2.112.
float lrh_dur_logp(lrh_duration* dur, int d)
{
    if (dur->min_dur > 0 && d < dur->min_dur)
        return lrh_log_zero;
    // The norm is filled in lazily, which writes to the record. Threads sharing a model should
    // call lrh_model_refresh first, so that scoring finds it ready.
    if (dur->log_norm == lrh_stale_norm)
        dur->log_norm = static_cast<float>(-0.5 * std::log(2.0 * M_PI * dur->var));
    const float e = static_cast<float>(d) - dur->mean;
    return (-(e * e) / (2.0f * dur->var) + dur->log_norm) * lrh_dur_scale;
}

float lrh_dur_lookup(lrh_duration* dur, int d)
{
    // Table entries already carry both scales; the fallback applies the same two, so scores agree
    // on either side of the table's end.
    if (d >= 0 && d < lrh_dur_table_size && dur->table != nullptr)
        return dur->table[d];
    return lrh_dur_logp(dur, d) * lrh_loglik_scale;
}

float lrh_dur_prob(lrh_duration* dur, int d)
{
    return dsp_fast_exp(lrh_dur_lookup(dur, d));
}

// Unnamed critical sections share one lock across the program, so threads preparing utterances on
// the same model refresh it one after another.
void lrh_model_refresh(lrh_model* model)
{
#pragma omp critical
    {
        for (int s = 0; s < model->stream_count; ++s)
            for (int i = 0; i < model->streams[s]->count; ++i)
                lrh_gmm_update_norm(model->streams[s]->gmms[i]);
    }
#pragma omp critical
    {
        for (int i = 0; i < model->duration_count; ++i) {
            lrh_duration* dur = model->durations[i];
            // A second thread, or a second utterance between two M-steps, finds the record ready
            // and leaves its table in place.
            if (dur->log_norm != lrh_stale_norm && dur->table != nullptr)
                continue;
            dur->log_norm = static_cast<float>(-0.5 * std::log(2.0 * M_PI * dur->var));
            std::free(dur->table);
            dur->table = static_cast<float*>(
                sgm_malloc(sizeof(float) * static_cast<size_t>(lrh_dur_table_size > 0 ? lrh_dur_table_size : 1)));
            for (int d = 0; d < lrh_dur_table_size; ++d)
                dur->table[d] = lrh_dur_logp(dur, d) * lrh_loglik_scale;
        }
    }
}

// M-step: turns the accumulated statistics into new parameters. The accumulator must have been
// created from a model of the same shape, and it is not cleared here.
void lrh_model_update(lrh_model* model, const lrh_model_acc* acc, int geometric)
{
    for (int s = 0; s < model->stream_count; ++s)
        for (int i = 0; i < model->streams[s]->count; ++i)
            lrh_gmm_update(model->streams[s]->gmms[i], acc->streams[s]->accs[i], 0);
    for (int i = 0; i < model->duration_count; ++i) {
        lrh_duration* dur = model->durations[i];
        const lrh_dur_acc* a = acc->durations[i];
        const float n = a->occ;
        // A duration that was hardly visited keeps its old parameters, which also avoids dividing
        // by an occupancy near zero.
        if (n < 1e-7f)
            continue;
        const float mean_rate = a->sum_d / n;
        if (geometric) {
            // Here the quotient acts as the rate of leaving the state, so a rate of 0.2 gives a
            // mean of 5 frames; a mean below one frame is raised to 1.
            dur->mean = std::max(1.0f / mean_rate, 1.0f);
            dur->var = std::max({lrh_dur_var_floor, dur->mean, dur->var_floor});
        } else {
            dur->mean = dur->fixed_mean >= 0 ? static_cast<float>(dur->fixed_mean) : mean_rate;
            // Second moment minus squared mean: two segments of 4 and 6 frames have sums 10 and
            // 52, hence mean 5 and variance 26 - 25 = 1. Both floors then apply.
            const float var = std::max(lrh_dur_var_floor, a->sum_dd / n - dur->mean * dur->mean);
            dur->var = std::max(var, dur->var_floor);
        }
        // Marks norm and table as outdated; the next lrh_model_refresh rebuilds them, and must run
        // before lrh_dur_lookup is used again.
        dur->log_norm = lrh_stale_norm;
    }
}

// Counts a fixed alignment given as pairs of exclusive end frame and state, closed by a negative
// value. The pairs 3, 0, 5, 1 assign frames 0 to 2 to state 0 and frames 3 and 4 to state 1.
// Statistics are added to what the accumulator holds.
void lrh_model_init(lrh_model_acc* acc, const lrh_observations* obs, const lrh_state_sequence* states,
                    const int* alignment)
{
    int begin = 0;
    for (const int* pair = alignment; pair[0] >= 0 && pair[1] >= 0; pair += 2) {
        const int end = std::min(pair[0], obs->frames);
        const int state = pair[1];
        if (state >= states->count)
            break;
        const int length = end - begin;
        // Several states may name the same duration record, in which case their segments are
        // pooled.
        lrh_dur_acc* d = acc->durations[states->duration[state]];
        d->sum_d += static_cast<float>(length);
        d->sum_dd += static_cast<float>(length) * static_cast<float>(length);
        d->occ += 1.0f;
        for (int t = begin; t < end; ++t) {
            for (int s = 0; s < acc->stream_count; ++s) {
                lrh_gmm_acc* g = acc->streams[s]->accs[states->gmm[s][state]];
                if (g->count != 1) {
                    std::fprintf(stderr, "Error: lrh_model_init doesn't support multi-mixture GMM at the current stage.\n");
                    return;
                }
                const float* x = obs->streams[s] + static_cast<size_t>(t) * g->dim;
                g->total += 1.0f;
                g->sum_w[0] += 1.0f;
                for (int k = 0; k < g->dim; ++k) {
                    g->sum_x[k] += x[k];
                    g->sum_xx[k] += x[k] * x[k];
                }
            }
        }
        // Segments are contiguous: each one starts where the last ended, so the pairs must come in
        // time order.
        begin = end;
    }
}

// Bump allocator: records are cut from the last block and released together, never singly.
struct lrh_arena {
    std::size_t block_size;
    std::vector<char*> blocks;
    std::size_t used;     // bytes taken from the last block
    std::size_t capacity; // size of the last block
};

lrh_arena* lrh_create_arena(std::size_t block_size)
{
    return new lrh_arena{block_size > 0 ? block_size : std::size_t{1} << 20, {}, 0, 0};
}

void* lrh_arena_alloc(lrh_arena* arena, std::size_t n)
{
    const std::size_t size = (n + 15) & ~std::size_t{15}; // keep every record aligned for floats and pointers
    if (arena->blocks.empty() || arena->used + size > arena->capacity) {
        // A request larger than the block size gets a block of its own size. What was left of the
        // previous block is no longer used.
        arena->capacity = std::max(arena->block_size, size);
        arena->blocks.push_back(static_cast<char*>(sgm_malloc(arena->capacity)));
        arena->used = 0;
    }
    void* p = arena->blocks.back() + arena->used;
    arena->used += size;
    return p;
}

// Takes a * b bytes, typically a count and an element size; the product is not checked for
// overflow.
void* lrh_arena_zalloc(lrh_arena* arena, std::size_t a, std::size_t b)
{
    void* p = lrh_arena_alloc(arena, a * b);
    std::fill_n(static_cast<char*>(p), a * b, 0);
    return p;
}

// Every pointer handed out dies here. The blocks are raw bytes, so no destructor runs for objects
// placed in them.
void lrh_delete_arena(lrh_arena* arena)
{
    if (arena == nullptr)
        return;
    for (char* block : arena->blocks)
        std::free(block);
    delete arena;
}
