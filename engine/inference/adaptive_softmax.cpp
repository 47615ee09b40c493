/*
 * Scores a large class set in two levels and writes one log-probability per class.
 * configure_children() checks the cutoffs against the child modules, binds them and sizes the
 * working arrays, so it must succeed before forward(). For each frame, forward() normalizes the
 * head scores, copies the shortlist part to the output, and adds each cluster's head entry to the
 * normalized scores inside that cluster. The modules are fed one frame at a time through a
 * borrowed sequence.
 */
#include "engine/inference/adaptive_softmax.h"

#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace hnni {

namespace {

// More classes than this are not a model but a damaged file; the working arrays are sized
// from the cutoffs when the module is configured.
constexpr int max_classes = 1 << 24;

bool refuse(const char* message)
{
    std::fputs(message, stderr);
    return false;
}

// The rows of the widest parameter matrix or vector of a subtree.
int widest_parameter(const component& part)
{
    // Stays 0 for a subtree without parameters; configure_children() then refuses it, since at
    // least one score is asked of the head and of each cluster.
    int widest = 0;
    if (const matrix* m = child_matrix(&part))
        widest = m->rows();
    else if (const vector* v = child_vector(&part))
        widest = v->size();
    for (const auto& child : part.m_children)
        if (child)
            widest = std::max(widest, widest_parameter(*child));
    return widest;
}

// Each module is given one frame and must answer with one at once, or scores would end up on the
// wrong frame. Surplus scores are accepted and ignored. The reference points into s and holds only
// until the next forward() into it.
const vector& only_frame(const sequence& s, int at_least, const char* what)
{
    if (s.frames.size() != 1 || !s.frames.front())
        throw shape_error(std::string("adaptive softmax: the ") + what + " did not emit one frame");
    if (s.frames.front()->size() < at_least)
        throw shape_error(std::string("adaptive softmax: the ") + what + " emitted too few scores");
    return *s.frames.front();
}

} // namespace

void log_softmax(float* x, int n)
{
    if (n <= 0)
        return;
    if (n == 1) {
        // Gives 0 for a finite score, the log of probability 1, but NaN for an infinite or NaN
        // score, so a broken score is not hidden.
        x[0] = x[0] - x[0];
        return;
    }
    // Subtracting the largest score makes the largest term exp(0) = 1, so high scores cannot
    // overflow the sum. For 1000 and 999, s is 1.368 and the results are about -0.313 and -1.313.
    const float m = *std::max_element(x, x + n);
    float s = 0.0f;
    if (n <= 4) {
        for (int i = 0; i < n; ++i)
            s += std::exp(x[i] - m);
    } else {
        // Four partial sums take every fourth term; with n = 10 they cover the first 8, and the
        // last 2 are added afterwards. Float addition depends on order, so regrouping these sums
        // can change the last bits of the result.
        float p[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const int whole = n / 4 * 4;
        for (int i = 0; i < whole; ++i)
            p[i % 4] += std::exp(x[i] - m);
        s = (p[1] + p[3]) + (p[0] + p[2]);
        for (int i = whole; i < n; ++i)
            s += std::exp(x[i] - m);
    }
    if (s == 0.0f) {
        std::fill(x, x + n, 0.0f);
        return;
    }
    // Adding m back gives the log of the sum of the unshifted exponentials.
    const float l = std::log(s) + m;
    for (int i = 0; i < n; ++i)
        x[i] = x[i] - l;
}

std::unique_ptr<component> adaptive_softmax::clone(const parameter_pool* pool) const
{
    auto copy = std::make_unique<adaptive_softmax>(clone_backend(pool), m_in_size, m_cutoffs);
    clone_children_into(*copy, pool);
    // The constructor sets neither the module pointers nor the working arrays, so the copy has to
    // bind them to its own children here.
    copy->configure_children();
    return copy;
}

bool adaptive_softmax::configure_children()
{
    // Clusters are appended below, so a repeated configuration would otherwise list them twice.
    m_head = nullptr;
    m_clusters.clear();
    m_cluster_out.clear();

    if (m_in_size < 1)
        return refuse("[adaptive_softmax] invalid parameter\n");
    // The cluster ranges c[k] to c[k+1] - 1 must be non-empty and inside the output frame.
    if (m_cutoffs.empty() || m_cutoffs.front() < 1 || m_cutoffs.back() > max_classes
        || std::adjacent_find(m_cutoffs.begin(), m_cutoffs.end(), std::greater_equal<int>()) != m_cutoffs.end())
        return refuse("[adaptive_softmax] cutoffs must start above 0 and increase\n");
    auto* head = m_children.empty() ? nullptr : dynamic_cast<module*>(m_children[0].get());
    if (!head)
        return refuse("[adaptive_softmax] head processor is not a module\n");
    m_head = head;
    auto* clusters = m_children.size() < 2 ? nullptr : dynamic_cast<list*>(m_children[1].get());
    if (!clusters)
        return refuse("[adaptive_softmax] clusters is not a list\n");
    const int cluster_count = static_cast<int>(clusters->m_children.size());
    // The first cutoff ends the shortlist and each further one ends a cluster. Cutoffs 100, 500,
    // 2000 need two clusters, holding classes 100 to 499 and 500 to 1999.
    if (static_cast<std::size_t>(cluster_count) + 1 != m_cutoffs.size()) {
        std::fprintf(stderr, "[adaptive_softmax] n_cluster=%d but len(cutoffs)=%zu (expected %zu)\n", cluster_count,
                     m_cutoffs.size(), m_cutoffs.size() - 1);
        return false;
    }
    // A head or cluster scores no more classes than the rows of its widest parameter: cutoffs
    // claiming more are a damaged file claiming memory that the model never fills.
    if (m_cutoffs.front() + cluster_count > widest_parameter(*head))
        return refuse("[adaptive_softmax] the head has no parameters for that many scores\n");
    for (int k = 0; k < cluster_count; ++k) {
        auto* cluster = dynamic_cast<module*>(clusters->m_children[static_cast<std::size_t>(k)].get());
        if (!cluster) {
            std::fprintf(stderr, "[adaptive_softmax] cluster processor #%d is not a module\n", k);
            return false;
        }
        const int width = m_cutoffs[static_cast<std::size_t>(k) + 1] - m_cutoffs[static_cast<std::size_t>(k)];
        if (width > widest_parameter(*cluster)) {
            std::fprintf(stderr, "[adaptive_softmax] cluster #%d has no parameters for %d scores\n", k, width);
            return false;
        }
        m_clusters.push_back(cluster);
    }
    m_cluster_out.resize(static_cast<std::size_t>(cluster_count));
    // Shortlist scores come first, then one entry per cluster: cutoffs 100, 500, 2000 give 102
    // entries, with the clusters at 100 and 101.
    m_head_logp.resize(static_cast<std::size_t>(m_cutoffs.front() + cluster_count));
    int widest = 0;
    for (int k = 0; k < cluster_count; ++k)
        widest = std::max(widest, m_cutoffs[static_cast<std::size_t>(k) + 1] - m_cutoffs[static_cast<std::size_t>(k)]);
    // One buffer is reused by all clusters, so it is sized for the widest.
    m_cluster_logp.resize(static_cast<std::size_t>(widest));
    return true;
}

void adaptive_softmax::forward(sequence* out, const sequence& in)
{
    const int classes = output_size();
    const int shortlist = m_cutoffs.front();
    const int head_entries = static_cast<int>(m_head_logp.size());
    fit_frames(*out, in.frames.size(), classes, m_backend);
    out->final = in.final;

    sequence one;
    one.frames.resize(1);
    // The frame placed in `one` still belongs to `in`. If a module throws, this guard lets go of
    // the pointer before `one` is destroyed, which would otherwise delete the frame a second time.
    // After a normal pass the pointer is already null and releasing it does nothing.
    struct detach {
        sequence& s;
        ~detach() { (void)s.frames.front().release(); }
    } guard{one};

    for (std::size_t t = 0; t < in.frames.size(); ++t) {
        one.frames.front().reset(in.frames[t].get());
        // Only the last frame of a final chunk carries the end flag; a final chunk of three frames
        // gives false, false, true.
        one.final = in.final && t + 1 == in.frames.size();

        m_head->forward(&m_head_out, one);
        const vector& h = only_frame(m_head_out, head_entries, "head");
        for (int j = 0; j < head_entries; ++j)
            m_head_logp[static_cast<std::size_t>(j)] = h.get(j);
        log_softmax(m_head_logp.data(), head_entries);
        vector& y = *out->frames[t];
        for (int j = 0; j < shortlist; ++j)
            y.set(j, m_head_logp[static_cast<std::size_t>(j)]);

        for (std::size_t k = 0; k < m_clusters.size(); ++k) {
            const int lo = m_cutoffs[k];
            const int width = m_cutoffs[k + 1] - lo;
            m_clusters[k]->forward(&m_cluster_out[k], one);
            const vector& g = only_frame(m_cluster_out[k], width, "cluster");
            const float p = m_head_logp[static_cast<std::size_t>(shortlist) + k];
            for (int u = 0; u < width; ++u)
                m_cluster_logp[static_cast<std::size_t>(u)] = g.get(u);
            log_softmax(m_cluster_logp.data(), width);
            // Adding logs multiplies the cluster's probability by that of the class within it: 0.2
            // and 0.5 give -1.609 - 0.693 = -2.303, the log of 0.1.
            for (int u = 0; u < width; ++u)
                y.set(lo + u, p + m_cluster_logp[static_cast<std::size_t>(u)]);
        }
        (void)one.frames.front().release();
    }
}

} // namespace hnni
