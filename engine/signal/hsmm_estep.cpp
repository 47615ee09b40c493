// The two E-steps of the HSMM training: explicit Gaussian durations and geometric durations.
#include "engine/signal/fast_math.h"
#include "engine/signal/hsmm_internal.h"
#include "engine/signal/input_checks.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
void check_accumulator(const lrh_model_acc* acc, const lrh_model* model)
{
    bool fits = acc != nullptr && model != nullptr && acc->stream_count == model->stream_count &&
                acc->duration_count == model->duration_count;
    // The loop condition tests fits first, so no stream is read after a null pointer or a count
    // mismatch.
    for (int s = 0; fits && s < model->stream_count; ++s)
        fits = acc->streams[s]->count == model->streams[s]->count;
    sgm_require(fits, "lrh_estep", "the accumulator was made for another model");
}

// log a of every listed transition into (pred) or out of (succ) state k, with its target state.
template <typename Visit>
void for_each_transition(const int* offsets, const float* probs, int k, int N, int last, Visit visit)
{
    if (offsets == nullptr || probs == nullptr)
        return;
    // The list has no length, so it must contain last. The end test also runs for skipped targets:
    // offsets {-2, -1} at k = 1 skip state -1, visit state 0 and stop.
    for (int i = 0;; ++i) {
        const int target = k + offsets[i];
        if (target >= 0 && target < N)
            visit(target, lrh_loglik_scale * std::log(probs[i]));
        if (offsets[i] == last)
            break;
    }
}

// Where state k may start at t: the transitions from the states that end at t - 1.
float entry_score(const lrh_utterance& u, const std::vector<float>& out, int t, int k)
{
    // Frame 0 has no predecessor frame, so the start in state 0 is set by the caller.
    float s = lrh_log_zero;
    if (t == 0)
        return s;
    for_each_transition(u.states->pred_offset[k], u.states->pred_prob[k], k, u.N, -1,
                        [&](int from, float log_a) { s = lrh_logadd(s, log_a + u.at(out, t - 1, from)); });
    return s;
}

// p points into the arena of the E-step and is valid only until that arena is deleted.
struct duration_posterior {
    int start;
    int state;
    int count;
    float* p; // p[d - 1]: the state starts at `start` and lasts d frames
};
} // namespace

// Runs a forward pass over segment starts and ends, a backward pass, then turns each possible
// segment into a posterior. Results stay in local arrays until the critical section merges them
// into acc.
float lrh_estep_hsmm(lrh_model_acc* acc, lrh_model* model, const lrh_observations* obs,
                     const lrh_state_sequence* states)
{
    check_accumulator(acc, model);
    lrh_utterance u;
    lrh_prepare_utterance(u, model, obs, states, lrh_band::explicit_durations);
    const int T = u.T, N = u.N;
    std::vector<int> D(static_cast<size_t>(N));
    for (int k = 0; k < N; ++k)
        D[k] = lrh_max_duration(u, k);
    const size_t cells = static_cast<size_t>(T) * N;
    // Cells outside the band keep log zero, so they add nothing when a neighbouring frame reads
    // them.
    std::vector<float> in(cells, lrh_log_zero), out(cells, lrh_log_zero);
    for (int t = 0; t < T; ++t) {
        for (int k = u.band_lo[t]; k < u.band_hi[t]; ++k) {
            // State 0 can start only at frame 0 and no other state can start there, so every path
            // begins in state 0.
            if (t == 0 || k == 0)
                u.at(in, t, k) = t == 0 && k == 0 ? u.at(u.E, 0, 0) : lrh_log_zero;
            else
                u.at(in, t, k) = u.at(u.E, t, k) + entry_score(u, out, t, k);
        }
        for (int k = u.band_lo[t]; k < u.band_hi[t]; ++k) {
            float s = lrh_log_zero;
            float emitted = 0.0f; // E(t - d + 2 .. t)
            // D[k] itself is excluded, and t + 1 keeps the start at frame 0 or later. Since `in`
            // already contains its own frame's emission, t = 5 adds in(5) for d = 1 and in(4) +
            // E(5) for d = 2.
            for (int d = 1; d <= std::min(D[k] - 1, t + 1); ++d) {
                s = lrh_logadd(s, lrh_dur_lookup(u.duration(k), d) + emitted + u.at(in, t - d + 1, k));
                emitted += u.at(u.E, t - d + 1, k);
            }
            u.at(out, t, k) = s;
        }
    }
    std::vector<float> exit(cells, lrh_log_zero), start(cells, lrh_log_zero);
    // Any state may be the one in progress at the last frame.
    for (int k = 0; k < N; ++k)
        u.at(exit, T - 1, k) = 0.0f;
    for (int t = T - 1; t >= 0; --t) {
        // exit must be filled before start within a frame: start(t) reads exit from t onwards,
        // while exit(t) reads start only at t + 1.
        for (int k = u.band_lo[t]; k < u.band_hi[t]; ++k) {
            if (t < T - 1 && k < N - 1) {
                float s = lrh_log_zero;
                for_each_transition(states->succ_offset[k], states->succ_prob[k], k, N, 1, [&](int to, float log_a) {
                    s = lrh_logadd(s, log_a + u.at(u.E, t + 1, to) + u.at(start, t + 1, to));
                });
                u.at(exit, t, k) = s;
            } else if (t < T - 1) {
                u.at(exit, t, k) = lrh_log_zero;
            }
        }
        for (int k = u.band_lo[t]; k < u.band_hi[t]; ++k) {
            float s = lrh_log_zero;
            // The last state runs to the end of the utterance, so it takes all remaining emissions
            // without a duration score.
            if (k == N - 1) {
                s = 0.0f;
                for (int v = t + 1; v < T; ++v)
                    s += u.at(u.E, v, k);
            } else if (D[k] >= 2) {
                float emitted = 0.0f; // E(t + 1 .. t + d - 1), nothing past the last frame
                for (int d = 1; d <= D[k] - 1; ++d) {
                    const int end = t + d - 1;
                    // A duration may outlast the utterance. With T = 10 and t = 8, d = 3 scores
                    // its duration and E(9) alone.
                    const float after = end < T ? u.at(exit, end, k) : 0.0f;
                    s = lrh_logadd(s, lrh_dur_lookup(u.duration(k), d) + emitted + after);
                    if (t + d < T)
                        emitted += u.at(u.E, t + d, k);
                }
            }
            u.at(start, t, k) = s;
        }
    }
    float P = lrh_log_zero;
    // State 0 opens every path, so summing over the frames where it can end covers them all.
    for (int t = 0; t < T; ++t)
        P = lrh_logadd(P, u.at(out, t, 0) + u.at(exit, t, 0));

    lrh_arena* arena = lrh_create_arena(std::size_t{1} << 20);
    std::vector<duration_posterior> posteriors;
    std::vector<float> gamma(cells, 0.0f);
    for (int t = 1; t < T; ++t) {
        // Only inner states gather statistics: the bound leaves out the last state, and state 0
        // has no predecessor, so its entry is log zero.
        for (int k = u.band_lo[t]; k < std::min(u.band_hi[t], N - 1); ++k) {
            const float entry = entry_score(u, out, t, k);
            // Sums move log zero away from its exact value, so half of it serves as the threshold.
            if (entry <= 0.5f * lrh_log_zero)
                continue;
            const int longest = std::min(D[k] - 1, T - t);
            float* p = static_cast<float*>(lrh_arena_alloc(arena, sizeof(float) * static_cast<size_t>(std::max(longest, 1))));
            int count = 0;
            float emitted = 0.0f;
            for (int d = 1; d <= longest; ++d) {
                emitted += u.at(u.E, t + d - 1, k);
                const float y = entry + lrh_dur_lookup(u.duration(k), d) + emitted + u.at(exit, t + d - 1, k) - P;
                // Rounding can lift y slightly above 0; the clamp keeps the probability from
                // exceeding 1.
                p[d - 1] = dsp_fast_exp(std::min(0.0f, y));
                // count is the last duration worth keeping, not the number that pass: {0.2, 0,
                // 0.1, 1e-6} gives 3.
                if (p[d - 1] >= 1e-5f)
                    count = d;
            }
            if (count == 0)
                continue;
            posteriors.push_back({t, k, count, p});
            // Summing from the longest duration down gives each frame its coverage in one pass:
            // {0.2, 0, 0.1} adds 0.3, 0.1 and 0.1.
            float tail = 0.0f; // frames t + j are covered by every duration longer than j
            for (int j = count - 1; j >= 0; --j) {
                tail += p[j];
                u.at(gamma, t + j, k) += tail;
            }
        }
    }
    for (int t = 0; t < T; ++t) {
        float sum = 0.0f;
        for (int k = 0; k < N; ++k)
            sum += u.at(gamma, t, k);
        // The small term leaves a frame without any occupancy at 0 instead of dividing 0 by 0.
        for (int k = 0; k < N; ++k)
            u.at(gamma, t, k) /= sum + 1e-7f;
    }
#pragma omp critical
    {
        // Unnamed critical sections share one lock across the program, so nothing called in here
        // may enter another.
        for (const duration_posterior& r : posteriors) {
            lrh_dur_acc* a = acc->durations[states->duration[r.state]];
            for (int d = 1; d <= r.count; ++d) {
                const float p = r.p[d - 1];
                // These sums give mean and variance: p = {0.25, 0.75} adds 1, 1.75 and 3.25, so
                // mean 1.75 and variance 0.1875.
                a->occ += p;
                a->sum_d += static_cast<float>(d) * p;
                a->sum_dd += static_cast<float>(d) * static_cast<float>(d) * p;
            }
        }
        for (int t = 0; t < T; ++t)
            for (int k = u.band_lo[t]; k < u.band_hi[t]; ++k)
                lrh_accumulate_frame(acc, u, t, k, u.at(gamma, t, k));
    }
    lrh_delete_arena(arena);
    return P;
}

// Forward-backward over single frames, where a state either stays or moves on to the next one.
float lrh_estep_hmm(lrh_model_acc* acc, lrh_model* model, const lrh_observations* obs,
                    const lrh_state_sequence* states)
{
    check_accumulator(acc, model);
    lrh_utterance u;
    lrh_prepare_utterance(u, model, obs, states, lrh_band::geometric);
    const int T = u.T, N = u.N;
    const std::vector<float>& log_stay = u.log_stay;
    const std::vector<float>& log_move = u.log_move;
    const size_t cells = static_cast<size_t>(T) * N;
    std::vector<float> f(cells, lrh_log_zero), b(cells, lrh_log_zero);
    if (u.band_lo[0] == 0)
        u.at(f, 0, 0) = u.at(u.E, 0, 0);
    for (int t = 1; t < T; ++t) {
        for (int k = u.band_lo[t]; k < u.band_hi[t]; ++k) {
            // log_move[k - 1] belongs to the state being left, so k = 0 can only stay.
            float s = log_stay[k] + u.at(f, t - 1, k);
            if (k > 0)
                s = lrh_logadd(s, log_move[k - 1] + u.at(f, t - 1, k - 1));
            u.at(f, t, k) = u.at(u.E, t, k) + s;
        }
    }
    for (int k = 0; k < N; ++k)
        u.at(b, T - 1, k) = 0.0f;
    for (int t = T - 2; t >= 0; --t) {
        for (int k = u.band_lo[t]; k < u.band_hi[t]; ++k) {
            float s = log_stay[k] + u.at(b, t + 1, k) + u.at(u.E, t + 1, k);
            if (k < N - 1)
                s = lrh_logadd(s, log_move[k] + u.at(b, t + 1, k + 1) + u.at(u.E, t + 1, k + 1));
            u.at(b, t, k) = s;
        }
    }
    // Taken from the backward pass, since every path starts in state 0 at frame 0.
    const float P = u.at(b, 0, 0) + u.at(u.E, 0, 0);
    std::vector<float> gamma(cells, 0.0f), entry(cells, 0.0f);
    // The first and last frames add no occupancy or mixture statistics.
    for (int t = 1; t < T - 1; ++t) {
        for (int k = u.band_lo[t]; k < u.band_hi[t]; ++k) {
            const float y = u.at(f, t, k) + u.at(b, t, k) - P;
            u.at(gamma, t, k) = y >= 0.0f ? 1.0f : lrh_posterior(y);
            if (k >= 1)
                u.at(entry, t, k) = lrh_posterior(std::min(
                    u.at(f, t - 1, k - 1) + log_move[k - 1] + u.at(u.E, t, k) + u.at(b, t, k) - P, 0.0f));
        }
    }
#pragma omp critical
    {
        acc->durations[states->duration[0]]->sum_d += 1.0f; // state 0 is entered once, at the first frame
        for (int t = 1; t < T - 1; ++t) {
            for (int k = u.band_lo[t]; k < u.band_hi[t]; ++k) {
                lrh_dur_acc* a = acc->durations[states->duration[k]];
                a->occ += u.at(gamma, t, k);
                // Here sum_d counts entries, not durations as in lrh_estep_hsmm, so 12 frames of
                // occ over 3 entries mean 4 frames per visit.
                a->sum_d += u.at(entry, t, k);
                lrh_accumulate_frame(acc, u, t, k, u.at(gamma, t, k));
            }
        }
    }
    return P;
}
