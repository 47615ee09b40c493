// Best state segmentations under the explicit-duration and the geometric model.
#include "engine/signal/errors.h"
#include "engine/signal/hsmm_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
// Allocates at least one element; the copy belongs to the caller.
float* copy_matrix(const std::vector<float>& m)
{
    float* out = static_cast<float*>(sgm_malloc(sizeof(float) * std::max<size_t>(m.size(), 1)));
    std::copy(m.begin(), m.end(), out);
    return out;
}

// An impossible path holds lrh_log_zero plus ordinary scores and so rarely equals it exactly. Half
// of that value separates such sums from real scores.
bool reachable(float score)
{
    return score > 0.5f * lrh_log_zero;
}
} // namespace

// For each frame and state, in holds the best score of entering the state at that frame, with that
// frame's emission, and out the best score of leaving it after that frame. The result lists pairs
// of exclusive end frame and state in time order, closed by two -1; the caller owns it and the
// optional copy of out.
int* lrh_viterbi_hsmm(lrh_model* model, const lrh_observations* obs, const lrh_state_sequence* states,
                      float** forward)
{
    lrh_utterance u;
    lrh_prepare_utterance(u, model, obs, states, lrh_band::explicit_durations);
    const int T = u.T, N = u.N;
    const size_t cells = static_cast<size_t>(T) * N;
    std::vector<float> in(cells, lrh_log_zero), out(cells, lrh_log_zero);
    std::vector<int> best_pred(cells, -1), best_start(cells, -1);
    for (int t = 0; t < T; ++t) {
        for (int k = u.band_lo[t]; k < u.band_hi[t]; ++k) {
            if (t == 0 || k == 0) {
                // A path can begin only in state 0 at frame 0, and state 0 is never entered again.
                u.at(in, t, k) = t == 0 && k == 0 ? u.at(u.E, 0, 0) : lrh_log_zero;
                continue;
            }
            const int* offsets = states->pred_offset[k];
            float best = lrh_log_zero;
            for (int i = 0; offsets != nullptr; ++i) {
                const int from = k + offsets[i];
                if (from >= 0 && from < N) {
                    const float s = lrh_loglik_scale * std::log(states->pred_prob[k][i]) + u.at(out, t - 1, from);
                    if (s > best) {
                        best = s;
                        best_pred[static_cast<size_t>(t) * N + k] = from;
                    }
                }
                // The offset -1 is both a real predecessor and the end of the list, so it is
                // scored before the loop stops and must come last. Offsets -2, -1 at state 4 try
                // states 2 and 3.
                if (offsets[i] == -1)
                    break;
            }
            u.at(in, t, k) = u.at(u.E, t, k) + best;
        }
        for (int k = u.band_lo[t]; k < u.band_hi[t]; ++k) {
            const int D = lrh_max_duration(u, k);
            float best = lrh_log_zero;
            float emitted = 0.0f;
            // The bound t + 1 keeps the segment's first frame at 0 or later.
            for (int d = 1; d <= std::min(D - 1, t + 1); ++d) {
                const float s = lrh_dur_lookup(u.duration(k), d) + emitted + u.at(in, t - d + 1, k);
                if (s > best) {
                    best = s;
                    best_start[static_cast<size_t>(t) * N + k] = t - d + 1;
                }
                // Added after scoring because in already contains the first frame's emission:
                // duration 1 adds none, and duration 2 adds only that of frame t.
                emitted += u.at(u.E, t - d + 1, k);
            }
            u.at(out, t, k) = best;
        }
    }
    std::vector<int> pairs;
    // A valid path must leave the last state at the last frame; otherwise the result is the
    // terminator alone.
    if (reachable(u.at(out, T - 1, N - 1))) {
        int t = T - 1;
        int k = N - 1;
        while (t >= 0 && k >= 0) {
            const int s = best_start[static_cast<size_t>(t) * N + k];
            if (s < 0)
                break;
            pairs.insert(pairs.begin(), {t + 1, k});
            if (s == 0)
                break;
            // Jumps from the segment's first frame to the state that was left one frame earlier.
            // If state 1 starts at frame 3 of 5, the pairs become 3, 0, 5, 1.
            k = best_pred[static_cast<size_t>(s) * N + k];
            t = s - 1;
        }
    }
    pairs.push_back(-1);
    pairs.push_back(-1);
    if (forward != nullptr)
        *forward = copy_matrix(out);
    int* result = static_cast<int*>(sgm_malloc(sizeof(int) * pairs.size()));
    std::copy(pairs.begin(), pairs.end(), result);
    return result;
}

// Moves through the states one at a time, staying or advancing by one per frame. Unlike
// lrh_viterbi_hsmm it returns N exclusive end frames, one per state and without a terminator.
int* lrh_viterbi_hmm(lrh_model* model, const lrh_observations* obs, const lrh_state_sequence* states,
                     float** forward)
{
    lrh_utterance u;
    lrh_prepare_utterance(u, model, obs, states, lrh_band::geometric);
    const int T = u.T, N = u.N;
    const std::vector<float>& log_stay = u.log_stay;
    const std::vector<float>& log_move = u.log_move;
    const size_t cells = static_cast<size_t>(T) * N;
    std::vector<float> v(cells, lrh_log_zero);
    std::vector<char> moved(cells, 0);
    if (u.band_lo[0] == 0)
        u.at(v, 0, 0) = u.at(u.E, 0, 0);
    for (int t = 1; t < T; ++t) {
        for (int k = u.band_lo[t]; k < u.band_hi[t]; ++k) {
            float best = log_stay[k] + u.at(v, t - 1, k);
            // Staying wins a tie, since only a strictly better score sets the flag.
            if (k > 0 && log_move[k - 1] + u.at(v, t - 1, k - 1) > best) {
                best = log_move[k - 1] + u.at(v, t - 1, k - 1);
                moved[static_cast<size_t>(t) * N + k] = 1;
            }
            u.at(v, t, k) = u.at(u.E, t, k) + best;
        }
    }
    int* ends = static_cast<int*>(sgm_malloc(sizeof(int) * static_cast<size_t>(N)));
    std::fill(ends, ends + N, 0);
    ends[N - 1] = T;
    int k = N - 1;
    for (int t = T - 1; t >= 1 && k > 0; --t) {
        if (moved[static_cast<size_t>(t) * N + k]) {
            // The frame at which state k was entered is the exclusive end of state k - 1. States
            // the walk does not reach keep end 0.
            ends[k - 1] = t;
            --k;
        }
    }
    if (forward != nullptr)
        *forward = copy_matrix(v);
    return ends;
}
