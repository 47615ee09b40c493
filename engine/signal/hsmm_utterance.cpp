/*
 * Turns a model, its observations and an initial segmentation into the tables that the alignments
 * read, and feeds occupancies back into the mixture statistics. Preparation first checks the
 * input, then refreshes the model's caches, limits each frame to a band of states and scores only
 * the cells inside it. The band follows the segmentation for explicit durations and the diagonal
 * for geometric ones. The utterance keeps plain pointers to its inputs, so these must outlive it.
 */
#include "engine/signal/fast_math.h"
#include "engine/signal/hsmm_internal.h"
#include "engine/signal/input_checks.h"

#include <algorithm>
#include <cmath>

namespace {
void check_utterance(const lrh_model* model, const lrh_observations* obs, const lrh_state_sequence* st)
{
    const char* name = "lrh_estep";
    sgm_require(model != nullptr && obs != nullptr && st != nullptr, name, "no model, observations or states");
    sgm_require(obs->frames >= 1 && st->count >= 1, name, "no frame or no state");
    sgm_require(st->end != nullptr && st->duration != nullptr && st->gmm != nullptr, name, "incomplete states");
    for (int k = 0; k < st->count; ++k) {
        // The ends are exclusive and cumulative. Equal neighbours are allowed and mean a state
        // without frames; an end past the last frame passes too and is clipped in
        // lrh_max_duration.
        sgm_require(st->end[k] >= (k == 0 ? 0 : st->end[k - 1]), name, "the initial segmentation does not ascend");
        sgm_require(st->duration[k] >= 0 && st->duration[k] < model->duration_count, name,
                    "a duration index is out of range");
    }
    for (int s = 0; s < model->stream_count; ++s) {
        const lrh_stream* stream = model->streams[s];
        sgm_require(stream->count >= 1 && obs->streams != nullptr && obs->streams[s] != nullptr, name,
                    "a stream has no mixture or no observations");
        // All mixtures used in a stream must share the first one's dimension, because
        // lrh_utterance::frame takes the row length from that mixture.
        const int dim = stream->gmms[0]->dim;
        for (int k = 0; k < st->count; ++k) {
            const int g = st->gmm[s][k];
            sgm_require(g >= 0 && g < stream->count && stream->gmms[g]->dim == dim, name,
                        "a mixture index is out of range or of another dimension");
        }
        sgm_require(sgm_all_finite(obs->streams[s], obs->frames * dim), name, "an observation is not finite");
    }
}
} // namespace

const float* lrh_utterance::frame(int stream, int t) const
{
    return obs->streams[stream] + static_cast<size_t>(t) * model->streams[stream]->gmms[0]->dim;
}

const lrh_gmm* lrh_utterance::gmm(int stream, int k) const
{
    return model->streams[stream]->gmms[states->gmm[stream][k]];
}

lrh_duration* lrh_utterance::duration(int k) const
{
    return model->durations[states->duration[k]];
}

void lrh_prepare_utterance(lrh_utterance& u, lrh_model* model, const lrh_observations* obs,
                           const lrh_state_sequence* states, lrh_band band)
{
    // Checking comes before anything else, since the steps below index by the duration and mixture
    // numbers unchecked.
    check_utterance(model, obs, states);
    lrh_model_refresh(model);
    u.model = model;
    u.obs = obs;
    u.states = states;
    u.T = obs->frames;
    u.N = states->count;
    u.band_lo.assign(static_cast<size_t>(u.T), 0);
    u.band_hi.assign(static_cast<size_t>(u.T), 0);
    if (band == lrh_band::explicit_durations) {
        const int width = static_cast<int>(lrh_state_band);
        int state = 0;
        for (int t = 0; t < u.T; ++t) {
            // Moves on once the frame reaches the exclusive end, skipping states without frames.
            // With ends 3, 5 and 9, frame 3 belongs to state 1. Frames past the last end stay with
            // the last state.
            while (state < u.N - 1 && t >= states->end[state])
                ++state;
            u.band_lo[t] = std::max(state - width, 0);
            u.band_hi[t] = std::min(state + width + 1, u.N);
        }
    } else {
        u.log_stay.assign(static_cast<size_t>(u.N), 0.0f);
        u.log_move.assign(static_cast<size_t>(u.N), 0.0f);
        for (int k = 0; k < u.N; ++k) {
            // The floor keeps 1 - 1 / m above zero and its log finite. A mean of 5 gives ln 0.8
            // for staying and ln 0.2 for leaving, before scaling.
            const float m = std::max(u.duration(k)->mean, 1.01f);
            u.log_stay[k] = lrh_loglik_scale * std::log(1.0f - 1.0f / m);
            u.log_move[k] = lrh_loglik_scale * std::log(1.0f / m);
        }
        // At least one state either side, so that short models keep a band.
        const int width = std::max(static_cast<int>(lrh_diag_band * static_cast<float>(u.N)), 1);
        for (int t = 0; t < u.T; ++t) {
            // Widened before multiplying so that long utterances do not overflow. With 100 frames,
            // 10 states and width 3, frame 50 has centre 5 and computes states 2 to 7.
            const int centre = static_cast<int>(static_cast<long long>(t) * u.N / u.T);
            u.band_lo[t] = std::clamp(centre - width, 0, u.N);
            u.band_hi[t] = std::clamp(centre + width, 0, u.N);
        }
    }
    // Cells outside the band keep log zero, so the searches may read them without testing the
    // band.
    u.E.assign(static_cast<size_t>(u.T) * u.N, lrh_log_zero);
    for (int t = 0; t < u.T; ++t) {
        for (int k = u.band_lo[t]; k < u.band_hi[t]; ++k) {
            float e = 0.0f;
            for (int s = 0; s < model->stream_count; ++s)
                e += model->streams[s]->weight * lrh_gmm_logp(u.gmm(s, k), u.frame(s, t));
            u.at(u.E, t, k) = e;
        }
    }
}

// Takes the larger of the stretched initial segment and the mean plus two standard deviations. A
// 10-frame segment under the default slack gives 50, against 14 for mean 10 and variance 4, so
// durations up to 49 are tried.
int lrh_max_duration(const lrh_utterance& u, int k)
{
    const int begin = k == 0 ? 0 : std::min(u.states->end[k - 1], u.T);
    const int length = std::min(u.states->end[k], u.T) - begin;
    const lrh_duration* dur = u.duration(k);
    int D = std::max(static_cast<int>((lrh_dur_slack + 1.0f) * static_cast<float>(length) +
                                      static_cast<float>(lrh_dur_slack_frames)),
                     static_cast<int>(dur->mean + 2.0f * std::sqrt(std::max(dur->var, 0.0f))));
    if (dur->max_dur >= 1)
        D = std::min(dur->max_dur, D);
    return D;
}

float lrh_posterior(float y)
{
    // The negated test sends NaN to 0 as well, and the bound keeps the index of lrh_exp_neg at
    // 6950 or below.
    if (!(y >= -13.9f))
        return 0.0f;
    if (y <= 0.0f)
        return lrh_exp_neg(-y);
    return dsp_fast_exp(y);
}

// Splits gamma among the components by their share of the mixture likelihood, working with logs
// until the last step. With gamma 0.5, a component holding a quarter of the likelihood receives
// 0.125.
void lrh_accumulate_frame(lrh_model_acc* acc, const lrh_utterance& u, int t, int k, float gamma)
{
    // Leaves before the logarithm for zero, negative and NaN occupancies.
    if (!(gamma > 0.0f))
        return;
    const float log_gamma = std::log(gamma);
    for (int s = 0; s < u.model->stream_count; ++s) {
        const int index = u.states->gmm[s][k];
        const lrh_gmm* g = u.model->streams[s]->gmms[index];
        lrh_gmm_acc* a = acc->streams[s]->accs[index];
        const float* x = u.frame(s, t);
        const float total = lrh_gmm_logp(g, x);
        // The total takes the whole gamma, including the part of components whose share is rounded
        // to zero and skipped below.
        a->total += gamma;
        for (int c = 0; c < g->count; ++c) {
            const float p =
                g->weight[c] * lrh_posterior(log_gamma + lrh_loglik_scale * lrh_gmm_component_logp(g, x, c) - total);
            if (p == 0.0f)
                continue;
            a->sum_w[c] += p;
            for (int d = 0; d < g->dim; ++d) {
                a->sum_x[c * g->dim + d] += p * x[d];
                a->sum_xx[c * g->dim + d] += p * x[d] * x[d];
            }
        }
    }
}
