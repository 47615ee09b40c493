/*
 * Checks the training and alignment of hidden semi-Markov models, from log-domain arithmetic and
 * duration densities up to expectation-maximisation and Viterbi paths. Data are drawn from known
 * distributions or set by hand, so the expected parameters, boundaries and likelihoods are known.
 * A training round clears the accumulator, runs an expectation step over the utterances and then
 * updates the model; the first estimate comes from a hard alignment through lrh_model_init
 * instead. Geometric and explicit-duration variants are both covered, and utterances that do not
 * fit the model must be refused.
 */
#include "engine/signal/hsmm.h"

#include "engine/signal/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace hsmm_tests {
// A left-to-right state sequence with one-step transitions of probability 1.
struct States {
    std::vector<int> end, gmm, duration;
    std::vector<const int*> gmm_rows;
    std::vector<const int*> pred, succ;
    std::vector<const float*> pred_p, succ_p;
    // Holds raw pointers into the vectors above. Moving a States keeps the vectors' heap buffers
    // and so these pointers, but a copy would go on pointing into its source.
    lrh_state_sequence seq{};

    // Transitions are offsets relative to the state: the predecessor is one back, the successor
    // one ahead. All states share these static arrays.
    static constexpr int back[] = {-1};
    static constexpr int ahead[] = {1};
    static constexpr float one[] = {1.0f};

    States(std::vector<int> ends, std::vector<int> mixtures, std::vector<int> durations)
        : end(std::move(ends)), gmm(std::move(mixtures)), duration(std::move(durations))
    {
        const size_t n = end.size();
        // One row per stream, and there is a single stream here.
        gmm_rows = {gmm.data()};
        pred.assign(n, back);
        succ.assign(n, ahead);
        pred_p.assign(n, one);
        succ_p.assign(n, one);
        seq = {static_cast<int>(n), end.data(), gmm_rows.data(), duration.data(),
               pred.data(), pred_p.data(), succ.data(), succ_p.data()};
    }
};

struct Utterance {
    std::vector<float> x;
    std::vector<int> true_end;
    const float* stream = nullptr;
    lrh_observations obs{};
    // Call this once x has its final size and the Utterance its final place: obs keeps the address
    // of the member stream, which in turn points into x. Changing a sample in place afterwards is
    // seen through obs.
    void finish()
    {
        stream = x.data();
        obs = {static_cast<int>(x.size()), &stream};
    }
};

// The variances and durations are left for the caller to set or for training to fill in.
lrh_model* one_stream_model(int mixtures, int durations)
{
    const int m[] = {mixtures}, c[] = {1}, d[] = {1};
    return lrh_create_model(1, m, c, d, durations);
}
} // namespace hsmm_tests

using hsmm_tests::States;
using hsmm_tests::Utterance;

TEST(Hsmm, LogDomainTablesAndArena)
{
    struct Case {
        float a, b;
    };
    for (const Case& c : {Case{-1.0f, -1.0f}, Case{0.0f, -3.0f}, Case{-10.0f, -4.5f}, Case{2.0f, 2.5f}}) {
        SCOPED_TRACE(c.a);
        EXPECT_NEAR(lrh_logadd(c.a, c.b), std::log(std::exp(c.a) + std::exp(c.b)), 2e-3);
    }
    // A term that lies 7 below the other is dropped entirely: the true result, about 0.0009, is
    // within the error allowed above.
    EXPECT_EQ(lrh_logadd(0.0f, -7.0f), 0.0f);
    EXPECT_EQ(lrh_logadd(lrh_log_zero, -3.0f), -3.0f);
    // A NaN operand is passed over and the other one returned, so it does not spread through a
    // sum.
    EXPECT_EQ(lrh_logadd(NAN, -3.0f), -3.0f);
    EXPECT_NEAR(lrh_exp_neg(2.0f), std::exp(-2.0f), 1e-3);
    const float a[] = {0, 1, 2, 3}, b[] = {0, 0, 0, 0};
    // The numbers are a count, a stride and an offset: entries 1 and 3 are added, the second
    // column of a 2 by 2 table. A count of 0 gives log zero.
    EXPECT_NEAR(lrh_logadd_sum(a, b, 2, 2, 1), std::log(std::exp(1.0f) + std::exp(3.0f)), 2e-3);
    EXPECT_EQ(lrh_logadd_sum(a, b, 0, 1, 0), lrh_log_zero);
    EXPECT_NEAR(lrh_logadd_last_row(a, 2, 2), std::log(std::exp(2.0f) + std::exp(3.0f)), 2e-3);
    lrh_arena* arena = lrh_create_arena(64);
    auto* small = static_cast<float*>(lrh_arena_zalloc(arena, 4, sizeof(float)));
    // The request of 1000 bytes exceeds the 64-byte block, and big[249] is the last float in it.
    // The earlier allocation must stay usable, and both go with the arena.
    auto* big = static_cast<float*>(lrh_arena_alloc(arena, 1000)); // larger than a block
    small[3] = 1.0f;
    big[249] = 2.0f;
    EXPECT_EQ(small[0], 0.0f);
    lrh_delete_arena(arena);
}

TEST(Hsmm, DurationDensityAndItsTable)
{
    lrh_model* model = hsmm_tests::one_stream_model(1, 1);
    lrh_duration* dur = model->durations[0];
    dur->mean = 10;
    dur->var = 4;
    model->streams[0]->gmms[0]->var[0] = 1;
    // The refresh comes after the parameters are set, because the lookups below read values
    // prepared from them.
    lrh_model_refresh(model);
    const double expected = -0.5 * std::log(2 * M_PI * 4) - 9.0 / 8;
    EXPECT_NEAR(lrh_dur_lookup(dur, 13), expected, 1e-5);
    // 390 frames from the mean the log density is still finite, about -19015, and not cut to log
    // zero.
    EXPECT_NEAR(lrh_dur_lookup(dur, 400), -0.5 * std::log(2 * M_PI * 4) - 390.0 * 390 / 8, 1);
    EXPECT_NEAR(lrh_dur_prob(dur, 10), 1 / std::sqrt(2 * M_PI * 4), 1e-3);
    dur->min_dur = 5;
    // The minimum takes effect in lrh_dur_logp at once, without another refresh.
    EXPECT_EQ(lrh_dur_logp(dur, 4), lrh_log_zero);
    lrh_delete_model(model);
}

TEST(Hsmm, GeometricEmRecoversAKnownMixture)
{
    std::mt19937 rng(17);
    std::bernoulli_distribution pick(0.3);
    std::normal_distribution<float> low(-2.0f, 0.5f), high(3.0f, 1.0f);
    Utterance u;
    for (int t = 0; t < 3000; ++t)
        u.x.push_back(pick(rng) ? low(rng) : high(rng));
    u.finish();
    lrh_model* model = hsmm_tests::one_stream_model(1, 1);
    States states({3000}, {0}, {0});
    lrh_model_acc* acc = lrh_create_model_acc(model);
    // An alignment is a list of pairs, the end frame (exclusive) and the state, closed by -1, -1.
    // Here one state covers all 3000 frames, so the first estimate is simply the sample's mean and
    // variance.
    const int alignment[] = {3000, 0, -1, -1};
    lrh_model_init(acc, &u.obs, &states.seq, alignment);
    lrh_model_update(model, acc, 0);
    lrh_gmm* g = model->streams[0]->gmms[0];
    double mean = 0, var = 0;
    for (float v : u.x)
        mean += v;
    mean /= u.x.size();
    for (float v : u.x)
        var += (v - mean) * (v - mean);
    var /= u.x.size();
    EXPECT_NEAR(g->mean[0], mean, 1e-3);
    EXPECT_NEAR(g->var[0], var, 1e-2);
    EXPECT_NEAR(model->durations[0]->mean, 3000.0f, 1e-3);
    // One component: the mixture's log-likelihood is the Gaussian log density.
    lrh_gmm_update_norm(g);
    const float x = 0.7f;
    EXPECT_NEAR(lrh_gmm_logp(g, &x), -0.5 * std::log(2 * M_PI * g->var[0]) - (x - g->mean[0]) * (x - g->mean[0]) / (2 * g->var[0]), 1e-5);

    lrh_gmm_split(g, 2, 0.5f);
    // The accumulator was made for one component; after the split the mixture has two, so a new
    // one is created from the changed model.
    lrh_delete_model_acc(acc);
    acc = lrh_create_model_acc(model);
    float previous = -1e30f;
    for (int iteration = 0; iteration < 40; ++iteration) {
        lrh_model_acc_clear(acc);
        const float P = lrh_estep_hmm(acc, model, &u.obs, &states.seq);
        // Allows a drop of 1 in the total over 3000 frames, as the arithmetic is approximate.
        EXPECT_GE(P, previous - 1.0f) << iteration; // EM never loses likelihood
        previous = P;
        lrh_model_update(model, acc, 1);
    }
    // Nothing ties a component's index to one of the two sources, so they are told apart by their
    // means.
    const int lo = g->mean[0] < g->mean[1] ? 0 : 1;
    EXPECT_NEAR(g->mean[lo], -2.0f, 0.1f);
    EXPECT_NEAR(g->mean[1 - lo], 3.0f, 0.1f);
    EXPECT_NEAR(g->var[lo], 0.25f, 0.05f);
    EXPECT_NEAR(g->var[1 - lo], 1.0f, 0.15f);
    EXPECT_NEAR(g->weight[lo], 0.3f, 0.03f);
    lrh_delete_model_acc(acc);
    lrh_delete_model(model);
}

TEST(Hsmm, ExplicitDurationEmRecoversStatesAndDurations)
{
    // Silence, three states, silence; the silences share mixture 0 and duration 0. The first and
    // the last state take no statistics in this variant (a frame that only a neighbour could
    // explain goes to it): the middle ones are learnt, the silences kept far from them.
    const float means[] = {-20.0f, 5.0f, -5.0f, 10.0f, -20.0f};
    const float durations[] = {8.0f, 12.0f, 20.0f, 10.0f, 8.0f};
    const std::vector<int> mixture = {0, 1, 2, 3, 0}, duration = {0, 1, 2, 3, 0};
    std::mt19937 rng(23);
    std::normal_distribution<float> noise(0.0f, 1.0f), jitter(0.0f, 1.5f);
    // Sized beforehand so that the utterances never move; their obs point back into them.
    std::vector<Utterance> data(8);
    std::vector<States> states;
    for (Utterance& u : data) {
        int t = 0;
        for (int k = 0; k < 5; ++k) {
            const int d = std::max(3, static_cast<int>(std::lround(durations[k] + jitter(rng))));
            for (int i = 0; i < d; ++i)
                u.x.push_back(means[k] + noise(rng));
            t += d;
            u.true_end.push_back(t);
        }
        u.finish();
        std::vector<int> rough = u.true_end; // a first segmentation a frame late at every other boundary
        for (int k = 0; k < 4; k += 2)
            rough[k] += 1;
        states.emplace_back(rough, mixture, duration);
    }
    lrh_model* model = hsmm_tests::one_stream_model(4, 4);
    lrh_model_acc* acc = lrh_create_model_acc(model);
    // The statistics of all eight utterances are gathered before the single update, so the first
    // model rests on the whole set.
    for (size_t i = 0; i < data.size(); ++i) {
        std::vector<int> alignment;
        for (int k = 0; k < 5; ++k)
            alignment.insert(alignment.end(), {states[i].end[k], k});
        alignment.insert(alignment.end(), {-1, -1});
        lrh_model_init(acc, &data[i].obs, &states[i].seq, alignment.data());
    }
    lrh_model_update(model, acc, 0);
    for (int iteration = 0; iteration < 4; ++iteration) {
        // Without this, statistics gathered under the previous parameters would be counted again.
        lrh_model_acc_clear(acc);
        const int n = static_cast<int>(data.size());
#pragma omp parallel for
        // All threads add to the same accumulator, so lrh_estep_hsmm has to guard its additions;
        // the model is only updated after the loop has finished.
        for (int i = 0; i < n; ++i)
            lrh_estep_hsmm(acc, model, &data[i].obs, &states[i].seq);
        lrh_model_update(model, acc, 0);
    }
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(model->streams[0]->gmms[k]->mean[0], means[k], 0.2f);
        EXPECT_NEAR(model->streams[0]->gmms[k]->var[0], 1.0f, 0.3f);
        EXPECT_NEAR(model->durations[k]->mean, durations[k], 1.5f);
    }
    for (size_t i = 0; i < data.size(); ++i) {
        SCOPED_TRACE(i);
        float* forward = nullptr;
        // The path has the same form as an alignment: five pairs of end and state, then -1, -1 at
        // entries 10 and 11. Path and forward table are both freed by the caller.
        int* path = lrh_viterbi_hsmm(model, &data[i].obs, &states[i].seq, &forward);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(path[2 * k + 1], k);
            EXPECT_NEAR(path[2 * k], data[i].true_end[k], 1);
        }
        EXPECT_EQ(path[10], -1);
        EXPECT_EQ(path[11], -1);
        std::free(path);
        std::free(forward);
    }
    lrh_delete_model_acc(acc);
    lrh_delete_model(model);
}

TEST(Hsmm, GeometricViterbiFindsTheBoundaries)
{
    // Three states of ten frames each: the diagonal band follows them.
    lrh_model* model = hsmm_tests::one_stream_model(3, 1);
    for (int i = 0; i < 3; ++i) {
        model->streams[0]->gmms[i]->mean[0] = 3.0f * i;
        model->streams[0]->gmms[i]->var[0] = 1;
    }
    model->durations[0]->mean = 10;
    model->durations[0]->var = 10;
    Utterance u;
    const float x[] = {0, 3, 6};
    // The true ends are 10, 21 and 30, while the sequence below proposes 10, 20 and 30, so the
    // search has to move the middle boundary by one frame.
    const int lengths[] = {10, 11, 9};
    for (int k = 0; k < 3; ++k)
        u.x.insert(u.x.end(), lengths[k], x[k]);
    u.finish();
    States states({10, 20, 30}, {0, 1, 2}, {0, 0, 0});
    float* forward = nullptr;
    int* ends = lrh_viterbi_hmm(model, &u.obs, &states.seq, &forward);
    // The geometric search returns one end per state, not the pairs that the explicit-duration one
    // returns.
    EXPECT_EQ(ends[0], 10);
    EXPECT_EQ(ends[1], 21);
    EXPECT_EQ(ends[2], 30);
    // The forward table has a row of three states per frame; this is the last state at the last
    // frame.
    EXPECT_TRUE(std::isfinite(forward[29 * 3 + 2]));
    std::free(ends);
    std::free(forward);
    lrh_delete_model(model);
}

TEST(Hsmm, RefusesUtterancesThatDoNotFitTheModel)
{
    lrh_model* model = hsmm_tests::one_stream_model(2, 1);
    for (int i = 0; i < 2; ++i)
        model->streams[0]->gmms[i]->var[0] = 1.0f;
    model->durations[0]->mean = 5;
    model->durations[0]->var = 1;
    lrh_model_acc* acc = lrh_create_model_acc(model);
    Utterance u;
    u.x.assign(20, 0.5f);
    u.finish();
    // The model has mixtures 0 and 1 and duration 0 only, so mixture 2 here and duration 1 below
    // are each one past the end.
    States wrong_mixture({10, 20}, {0, 2}, {0, 0});
    EXPECT_THROW(lrh_estep_hsmm(acc, model, &u.obs, &wrong_mixture.seq), sgm_error);
    States wrong_duration({10, 20}, {0, 1}, {0, 1});
    EXPECT_THROW(lrh_estep_hmm(acc, model, &u.obs, &wrong_duration.seq), sgm_error);
    States descending({15, 10}, {0, 1}, {0, 0});
    EXPECT_THROW(lrh_viterbi_hsmm(model, &u.obs, &descending.seq, nullptr), sgm_error);
    States fine({10, 20}, {0, 1}, {0, 0});
    u.x[4] = NAN;
    EXPECT_THROW(lrh_estep_hsmm(acc, model, &u.obs, &fine.seq), sgm_error);
    u.x[4] = 0.5f;
    // An accumulator made from a model with three mixtures must not be filled from one with two.
    lrh_model* other = hsmm_tests::one_stream_model(3, 1);
    lrh_model_acc* other_acc = lrh_create_model_acc(other);
    EXPECT_THROW(lrh_estep_hsmm(other_acc, model, &u.obs, &fine.seq), sgm_error);
    // The same accumulator went through the refused calls and still accepts a valid utterance.
    EXPECT_TRUE(std::isfinite(lrh_estep_hsmm(acc, model, &u.obs, &fine.seq)));
    // Hard-alignment statistics need one component per mixture.
    lrh_gmm_split(model->streams[0]->gmms[0], 2, 0.2f);
    lrh_delete_model_acc(acc);
    acc = lrh_create_model_acc(model);
    const int alignment[] = {10, 0, 20, 1, -1, -1};
    // This case is reported on stderr instead of thrown, and the message is compared to the
    // letter.
    testing::internal::CaptureStderr();
    lrh_model_init(acc, &u.obs, &fine.seq, alignment);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: lrh_model_init doesn't support multi-mixture GMM at the current stage.\n");
    lrh_delete_model_acc(other_acc);
    lrh_delete_model(other);
    lrh_delete_model_acc(acc);
    lrh_delete_model(model);
}

TEST(Hsmm, ExplicitLikelihoodSumsEverySegmentation)
{
    // Three states over eight frames: P sums, over the two boundaries, the durations of the first
    // two states and the emissions of all three (the last state has no duration term).
    lrh_model* model = hsmm_tests::one_stream_model(3, 2);
    const float means[] = {0, 2, 4};
    for (int i = 0; i < 3; ++i) {
        model->streams[0]->gmms[i]->mean[0] = means[i];
        model->streams[0]->gmms[i]->var[0] = 1;
    }
    model->durations[0]->mean = 3;
    model->durations[0]->var = 2;
    model->durations[1]->mean = 2;
    model->durations[1]->var = 1;
    Utterance u;
    u.x = {0.1f, -0.3f, 0.4f, 2.2f, 1.7f, 4.1f, 3.8f, 4.4f};
    u.finish();
    States states({3, 5, 8}, {0, 1, 2}, {0, 1, 0});
    lrh_model_acc* acc = lrh_create_model_acc(model);
    const float P = lrh_estep_hsmm(acc, model, &u.obs, &states.seq);
    auto log_gauss = [](float x, float m, float v) { return -0.5 * std::log(2 * M_PI * v) - (x - m) * (x - m) / (2 * v); };
    double sum = 0;
    // a and b are the exclusive ends of the first two states. Each state gets at least one frame,
    // which leaves 21 segmentations; a = 3, b = 5 gives both durations their mean.
    for (int a = 1; a < 8; ++a)
        for (int b = a + 1; b < 8; ++b) {
            double l = log_gauss(static_cast<float>(a), 3, 2) + log_gauss(static_cast<float>(b - a), 2, 1);
            // Frames before a belong to state 0, those from a up to b to state 1 and the rest to
            // state 2.
            for (int t = 0; t < 8; ++t)
                l += log_gauss(u.x[t], means[t < a ? 0 : t < b ? 1 : 2], 1);
            sum += std::exp(l);
        }
    EXPECT_NEAR(P, std::log(sum), 0.01);
    lrh_delete_model_acc(acc);
    lrh_delete_model(model);
}
