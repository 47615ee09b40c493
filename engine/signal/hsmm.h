#pragma once
// Training of left-to-right hidden semi-Markov models whose states emit several observation
// streams through Gaussian mixtures and whose durations are Gaussian: embedded EM with
// explicit or geometric durations, restricted to a band around a known initial segmentation,
// Viterbi alignment and the M-step. E-steps of different utterances may run on several OpenMP
// threads: the shared caches and accumulators are touched only inside critical sections.
#include "engine/signal/gmm.h"

#include <cstddef>

// Process-wide settings, initialised once.
extern int lrh_dur_table_size;     // durations below it are looked up in a table
extern float lrh_dur_slack;        // longest duration: (slack + 1) * initial length + slack frames
extern int lrh_dur_slack_frames;
extern float lrh_diag_band;        // geometric variant: band half-width, fraction of the states
extern float lrh_state_band;       // explicit variant: band half-width in states
extern float lrh_dur_scale;        // factor on duration log densities
extern float lrh_dur_var_floor;    // global variance floor of durations

constexpr float lrh_log_zero = -1e15f;

struct lrh_duration {
    float mean;
    float var;
    int min_dur;    // -1: none
    int max_dur;    // -1: none
    int fixed_mean; // -1: none
    float var_floor;
    float log_norm; // -1e16: stale
    float* table;   // lrh_dur_table_size log densities, null until built
};

struct lrh_stream {
    lrh_gmm** gmms; // one per state class
    int count;
    float weight;
};

struct lrh_model {
    lrh_stream** streams;
    lrh_duration** durations;
    int stream_count;
    int duration_count;
};

struct lrh_dur_acc {
    float sum_d;
    float sum_dd;
    float occ;
};

struct lrh_stream_acc {
    lrh_gmm_acc** accs; // one per mixture of the stream
    int count;
};

struct lrh_model_acc {
    lrh_stream_acc** streams;
    lrh_dur_acc** durations;
    int stream_count;
    int duration_count;
};

// One utterance: per stream a frames x dimension matrix (row-major).
struct lrh_observations {
    int frames;
    const float* const* streams;
};

// The states of one utterance in order. State k initially covers [end[k-1], end[k]) (state 0
// from 0). Predecessor offsets of a state are listed up to and including -1, successor offsets
// up to and including +1, each with its transition probability.
struct lrh_state_sequence {
    int count;
    const int* end;
    const int* const* gmm; // per stream, the mixture of each state
    const int* duration;   // the duration distribution of each state
    const int* const* pred_offset;
    const float* const* pred_prob;
    const int* const* succ_offset;
    const float* const* succ_prob;
};

lrh_duration* lrh_create_duration();
void lrh_delete_duration(lrh_duration* dur);
lrh_stream* lrh_create_stream(int n, int components, int dimension);
void lrh_delete_stream(lrh_stream* stream);
// stream_count streams; stream s has mixtures[s] mixtures of components[s] components of
// dimensions[s] dimensions.
lrh_model* lrh_create_model(int stream_count, const int* mixtures, const int* components, const int* dimensions,
                            int duration_count);
void lrh_delete_model(lrh_model* model);

lrh_dur_acc* lrh_create_dur_acc();
void lrh_dur_acc_clear(lrh_dur_acc* acc);
void lrh_delete_dur_acc(lrh_dur_acc* acc);
lrh_stream_acc* lrh_create_stream_acc(const lrh_stream* stream);
void lrh_stream_acc_clear(lrh_stream_acc* acc);
void lrh_delete_stream_acc(lrh_stream_acc* acc);
lrh_model_acc* lrh_create_model_acc(const lrh_model* model);
void lrh_model_acc_clear(lrh_model_acc* acc);
void lrh_delete_model_acc(lrh_model_acc* acc);

void lrh_model_refresh(lrh_model* model);
float lrh_dur_logp(lrh_duration* dur, int d);
float lrh_dur_lookup(lrh_duration* dur, int d);
float lrh_dur_prob(lrh_duration* dur, int d);

// Utterance log-likelihood; statistics go into acc. Throw sgm_error for an utterance that does
// not fit the model (indices out of range, a segmentation that does not ascend within the
// frames, non-finite observations).
float lrh_estep_hsmm(lrh_model_acc* acc, lrh_model* model, const lrh_observations* obs,
                     const lrh_state_sequence* states);
float lrh_estep_hmm(lrh_model_acc* acc, lrh_model* model, const lrh_observations* obs,
                    const lrh_state_sequence* states);
// Pairs (end frame, state) per visited state, the last end being the frame count, then
// (-1, -1); malloc'd. forward (optional) receives the frames x states matrix of the maxima.
int* lrh_viterbi_hsmm(lrh_model* model, const lrh_observations* obs, const lrh_state_sequence* states,
                      float** forward);
// The end frame of every state (malloc'd); forward as above.
int* lrh_viterbi_hmm(lrh_model* model, const lrh_observations* obs, const lrh_state_sequence* states,
                     float** forward);
void lrh_model_update(lrh_model* model, const lrh_model_acc* acc, int geometric);
// Statistics of a hard alignment given as (end frame, state) pairs closed by (-1, -1).
void lrh_model_init(lrh_model_acc* acc, const lrh_observations* obs, const lrh_state_sequence* states,
                    const int* alignment);

float lrh_logadd(float a, float b);
float lrh_logadd_sum(const float* a, const float* b, int n, int stride, int start);
float lrh_logadd_last_row(const float* x, int rows, int cols);
// e^-y by the table for 0 < y <= 13.9.
float lrh_exp_neg(float y);

// A chain of blocks for short-lived records (1 MiB by default).
struct lrh_arena;
lrh_arena* lrh_create_arena(std::size_t block_size);
void* lrh_arena_alloc(lrh_arena* arena, std::size_t n);
void* lrh_arena_zalloc(lrh_arena* arena, std::size_t a, std::size_t b);
void lrh_delete_arena(lrh_arena* arena);
