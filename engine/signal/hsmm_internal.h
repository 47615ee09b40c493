#pragma once
// The per-utterance tables shared by the E-steps and the Viterbi alignments of the HSMM
// training: the checked utterance, its band of states per frame and the emission matrix.
#include "engine/signal/hsmm.h"

#include <vector>

struct lrh_utterance {
    lrh_model* model;
    const lrh_observations* obs;
    const lrh_state_sequence* states;
    int T;
    int N;
    std::vector<int> band_lo, band_hi; // per frame, the states [lo, hi) whose cells are computed
    std::vector<float> E;              // T x N log emissions, log zero outside the band
    std::vector<float> log_stay, log_move; // geometric durations: scaled log of staying, leaving

    float& at(std::vector<float>& m, int t, int k) const { return m[static_cast<size_t>(t) * N + k]; }
    float at(const std::vector<float>& m, int t, int k) const { return m[static_cast<size_t>(t) * N + k]; }
    const float* frame(int stream, int t) const;
    const lrh_gmm* gmm(int stream, int k) const;
    lrh_duration* duration(int k) const;
};

enum class lrh_band { explicit_durations, geometric };

// Checks the utterance against the model (throws sgm_error), refreshes the model's caches and
// fills the band, the emissions and, for the geometric band, the transition scores.
void lrh_prepare_utterance(lrh_utterance& u, lrh_model* model, const lrh_observations* obs,
                           const lrh_state_sequence* states, lrh_band band);
// Longest duration considered for state k, plus one (durations 1 .. D - 1).
int lrh_max_duration(const lrh_utterance& u, int k);
// The posterior weight of an exponent: 0 below -13.9, the table up to 0, the fast exponential above.
float lrh_posterior(float y);
// Adds one frame's occupancy gamma of state k to the mixture statistics of every stream.
void lrh_accumulate_frame(lrh_model_acc* acc, const lrh_utterance& u, int t, int k, float gamma);
