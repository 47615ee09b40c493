#include "engine/standard/types/gmm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace qlx {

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
    lrh_gmm* copy = lrh_copy_gmm(other.m_model);
    lrh_delete_gmm(m_model);
    m_model = copy;
}

void gmm::init_uniform(int components, int dim)
{
    lrh_gmm* made = lrh_create_gmm(components, dim);
    const int size = made->count * made->dim;
    std::fill(made->var, made->var + size, 1.0f);
    std::fill(made->var_floor, made->var_floor + size, 0.0001f);
    lrh_delete_gmm(m_model);
    m_model = made;
}

void gmm::prepare()
{
    lrh_gmm_update_norm(m_model);
}

std::vector<float> gmm::posteriors(const float* x, double scale) const
{
    const int count = m_model->count;
    std::vector<float> scores(static_cast<size_t>(count));
    float largest = -1e8f;
    for (int k = 0; k < count; ++k) {
        const float likelihood = lrh_gmm_component_logp(m_model, x, k);
        scores[static_cast<size_t>(k)] =
            static_cast<float>(std::log(m_model->weight[k]) + scale * static_cast<double>(likelihood));
        largest = std::max(largest, scores[static_cast<size_t>(k)]);
    }
    double total = 0.0;
    for (auto& score : scores) {
        score = std::exp(score - largest);
        total += score;
    }
    for (auto& score : scores)
        score = static_cast<float>(score / total);
    return scores;
}

const float* gmm::read(const float* position, const float* end)
{
    if (end - position < 2)
        return position;
    const double k = std::trunc(position[0]);
    const double d = std::trunc(position[1]);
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
        if (end - position < n)
            return position;
        std::copy(position, position + n, target);
        position += n;
    }
    return position;
}

std::vector<float> gmm::write() const
{
    const int count = m_model->count;
    const int size = count * m_model->dim;
    std::vector<float> values {static_cast<float>(count), static_cast<float>(m_model->dim)};
    values.insert(values.end(), m_model->weight, m_model->weight + count);
    values.insert(values.end(), m_model->mean, m_model->mean + size);
    values.insert(values.end(), m_model->var, m_model->var + size);
    return values;
}

} // namespace qlx
