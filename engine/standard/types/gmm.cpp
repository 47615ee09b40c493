/*
 * Fills, scores, re-estimates and serialises a diagonal Gaussian mixture through a library handle
 * that each object owns alone. init_uniform allocates the model that marginal and read then fill
 * in. posteriors and accumulate share one path, weighted_scores followed by normalise_scores, and
 * need prepare() once the variances are set. A training round accumulates vectors into a
 * gmm_accumulator, which then applies its sums to a model.
 */
#include "engine/standard/types/gmm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace qlx {

namespace {

// Weighted component log-likelihoods to posteriors, relative to the largest for range.
void normalise_scores(std::vector<float>& scores, float largest)
{
    // Subtracting the largest score first keeps exp from underflowing for all components at once:
    // scores -1000 and -1002 become 1 and 0.135, then 0.881 and 0.119.
    double total = 0.0;
    for (auto& score : scores) {
        score = std::exp(score - largest);
        total += score;
    }
    for (auto& score : scores)
        score = static_cast<float>(score / total);
}

} // namespace

gmm::gmm() : m_model(lrh_create_gmm(0, 0)) {}

gmm::gmm(const gmm& other) : m_model(lrh_copy_gmm(other.m_model)) {}

gmm& gmm::operator=(const gmm& other)
{
    assign(other);
    return *this;
}

gmm::~gmm()
{
    lrh_delete_gmm(m_model);
}

void gmm::assign(const gmm& other)
{
    if (&other == this)
        return;
    // Copied before the old model is deleted, so m_model does not point at freed memory while the
    // copy is made.
    lrh_gmm* copy = lrh_copy_gmm(other.m_model);
    lrh_delete_gmm(m_model);
    m_model = copy;
}

void gmm::init_uniform(int components, int dim)
{
    lrh_gmm* made = lrh_create_gmm(components, dim);
    // Means, variances and floors are count * dim arrays, one row of dim values per component.
    const int size = made->count * made->dim;
    std::fill(made->var, made->var + size, 1.0f);
    std::fill(made->var_floor, made->var_floor + size, 0.0001f);
    lrh_delete_gmm(m_model);
    m_model = made;
}

void gmm::marginal(const gmm& source, int first, int m)
{
    const int dim = source.dimension();
    // Checked before init_uniform, so a refused range leaves this model as it was. Comparing first
    // with dim - m avoids the overflow that first + m could have.
    if (first < 0 || m < 0 || first > dim - m)
        throw std::invalid_argument("gmm: the marginal's dimensions lie outside the source");
    const int count = source.component_count();
    init_uniform(count, m);
    std::copy_n(source.m_model->weight, count, m_model->weight);
    for (int k = 0; k < count; ++k) {
        // Component k's row starts at k * dim in the source but at k * m here: with dim 3, first 1
        // and m 2, source values 4 and 5 of component 1 land at 2 and 3.
        std::copy_n(source.m_model->mean + k * dim + first, m, m_model->mean + k * m);
        std::copy_n(source.m_model->var + k * dim + first, m, m_model->var + k * m);
    }
}

void gmm::prepare()
{
    lrh_gmm_update_norm(m_model);
}

std::vector<float> gmm::weighted_scores(const float* x, double scale, float& largest) const
{
    const int count = m_model->count;
    std::vector<float> scores(static_cast<size_t>(count));
    largest = -1e8f;
    for (int k = 0; k < count; ++k) {
        const float likelihood = lrh_gmm_component_logp(m_model, x, k);
        // The scale acts on the likelihood alone, so scale 0 gives back weights that sum to 1 as
        // the posteriors. A zero weight has logarithm minus infinity and ends as posterior 0.
        scores[static_cast<size_t>(k)] =
            static_cast<float>(std::log(m_model->weight[k]) + scale * static_cast<double>(likelihood));
        largest = std::max(largest, scores[static_cast<size_t>(k)]);
    }
    return scores;
}

std::vector<float> gmm::posteriors(const float* x, double scale) const
{
    float largest = 0.0f;
    std::vector<float> scores = weighted_scores(x, scale, largest);
    normalise_scores(scores, largest);
    return scores;
}

float gmm::accumulate(gmm_accumulator& statistics, const float* x) const
{
    float largest = 0.0f;
    std::vector<float> p = weighted_scores(x, 1.0, largest);
    normalise_scores(p, largest);
    lrh_gmm_acc& s = *statistics.m_statistics;
    // Statistics of another size take what the two sizes share.
    const int count = std::min(s.count, m_model->count);
    // Rows below are addressed by s.dim, the statistics' own stride, even when fewer dimensions
    // are shared.
    const int dim = std::min(s.dim, m_model->dim);
    for (int k = 0; k < count; ++k) {
        const float w = p[static_cast<std::size_t>(k)];
        for (int i = 0; i < dim; ++i) {
            s.sum_x[k * s.dim + i] += w * x[i];
            s.sum_xx[k * s.dim + i] += w * x[i] * x[i];
        }
        s.sum_w[k] += w;
    }
    // Counts vectors, not posterior mass, so it grows by one even if some components were left out
    // above.
    s.total += 1.0f;
    return largest;
}

const float* gmm::read(const float* position, const float* end)
{
    if (end - position < 2)
        return position;
    const double k = std::trunc(position[0]);
    const double d = std::trunc(position[1]);
    // Sizes stay in double until checked, so k * d cannot overflow an int. The negated comparison
    // also refuses NaN, and d has its own limit because k = 0 makes the product 0 for whatever d.
    const double available = static_cast<double>(end - position - 2);
    // A size the data left cannot hold is refused before anything is allocated, so a damaged
    // count never replaces the model by a huge one.
    if (!(k >= 0.0 && d >= 0.0) || k > available || k * d > available || d > std::numeric_limits<int>::max())
        return position;
    const int count = static_cast<int>(k);
    const int dim = static_cast<int>(d);
    init_uniform(count, dim);
    position += 2;
    // Each group is read only when it fits whole; the reader stops at the first that does not.
    for (const auto& [target, n] : {std::pair {m_model->weight, count}, std::pair {m_model->mean, count * dim},
                                    std::pair {m_model->var, count * dim}}) {
        // Groups that were not reached keep the values init_uniform gave them.
        if (end - position < n)
            return position;
        std::copy(position, position + n, target);
        position += n;
    }
    return position;
}

std::vector<float> gmm::write() const
{
    // Gives 2 + K + 2KD values in the order read expects. Floors are not stored, so a model read
    // back has the 0.0001 of init_uniform.
    const int count = m_model->count;
    const int size = count * m_model->dim;
    std::vector<float> values {static_cast<float>(count), static_cast<float>(m_model->dim)};
    values.insert(values.end(), m_model->weight, m_model->weight + count);
    values.insert(values.end(), m_model->mean, m_model->mean + size);
    values.insert(values.end(), m_model->var, m_model->var + size);
    return values;
}

gmm_accumulator::gmm_accumulator(const gmm& model) : m_statistics(lrh_create_gmm_acc(model.m_model)) {}

gmm_accumulator::~gmm_accumulator()
{
    lrh_delete_gmm_acc(m_statistics);
}

void gmm_accumulator::reset()
{
    lrh_gmm_acc_clear(m_statistics);
}

void gmm_accumulator::apply(gmm& model) const
{
    lrh_gmm_update(model.m_model, m_statistics, 0);
}

} // namespace qlx
