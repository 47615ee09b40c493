/*
 * Embeds windows of context indices with small tanh networks and compares two embeddings through a
 * distance layer. A model is filled by read, which checks that the layer sizes fit together; embed
 * then looks up table rows and runs them through the layers, and distance works on two such
 * results. The factorized model splits the window at its centre into two overlapping halves with a
 * tower each. A udemodel_set joins the embeddings of its models end to end and averages their
 * distances, so both steps rely on the same model order.
 */
#include "engine/standard/unit_context_model.h"

#include "engine/synth/types/engine_files.h"

#include <stdexcept>

namespace qlx::nn {

namespace {

// A table of at least one row and column, read whole.
bool read_context_table(matrix& table, const float*& position, const float* end)
{
    // A whole table advances the position by two values more than it has elements, 8 for a 3 by 2
    // table; a table cut short advances by less and is refused.
    const float* start = position;
    position = read_matrix(table, position, end);
    return table.size() > 0 && position - start == 2 + table.size();
}

// Each layer takes as many inputs as the one before it gives.
bool layers_chain(const std::vector<dense_layer>& layers)
{
    for (std::size_t k = 1; k < layers.size(); ++k)
        if (layers[k].weights.cols() != layers[k - 1].weights.rows())
            return false;
    return true;
}

vector through_tower(const std::vector<dense_layer>& layers, vector x)
{
    // The layer list must not be empty, since its first layer sets the expected input length.
    if (x.size() != layers.front().weights.cols())
        throw std::invalid_argument("context window of another length than the network takes");
    for (std::size_t k = 0; k < layers.size(); ++k) {
        x = layers[k].apply(x);
        // No tanh follows the last layer, so embedding values are not confined to -1 to 1.
        if (k + 1 < layers.size())
            x = x.array().tanh().matrix();
    }
    return x;
}

std::vector<float> as_floats(const vector& v)
{
    return {v.data(), v.data() + v.size()};
}

} // namespace

std::unique_ptr<udemodel> udemodel::clone() const
{
    return std::unique_ptr<udemodel>(new udemodel(*this));
}

std::pair<std::int32_t, std::int32_t> udemodel::window_shape() const
{
    // The first layer's inputs are whole table rows laid end to end: 50 inputs at width 10 give
    // {5, 0}. A non-zero second value means the inputs do not divide into whole rows, which read
    // does not refuse.
    if (m_layers.empty() || m_context_table.cols() == 0)
        return {0, 0};
    const auto inputs = static_cast<std::int32_t>(m_layers.front().weights.cols());
    const auto width = static_cast<std::int32_t>(m_context_table.cols());
    return {inputs / width, inputs % width};
}

std::int32_t udemodel::embedding_size() const
{
    return static_cast<std::int32_t>(m_distance.weights.cols());
}

bool udemodel::read(const std::vector<float>& data)
{
    const float* position = data.data();
    const float* end = position + data.size();
    // The layers are replaced before anything is checked, so after a false return the old model is
    // gone and this one must not be used.
    m_layers.assign(3, dense_layer());
    if (data.empty() || !read_context_table(m_context_table, position, end))
        return false;
    for (auto& layer : m_layers)
        if (!read_whole_layer(layer, position, end))
            return false;
    // Values left over after the last layer also make the read fail.
    if (!read_whole_layer(m_distance, position, end) || position != end)
        return false;
    return layers_chain(m_layers) && m_distance.weights.cols() == m_layers.back().weights.rows();
}

std::vector<float> udemodel::embed(const std::vector<std::int32_t>& indices) const
{
    return as_floats(through_tower(m_layers, gather_rows(m_context_table, indices)));
}

double udemodel::distance(const std::vector<float>& x, const std::vector<float>& y) const
{
    if (x.size() != y.size() || static_cast<Eigen::Index>(x.size()) != m_distance.weights.cols())
        throw std::invalid_argument("embeddings of another size than the network's");
    vector q(static_cast<Eigen::Index>(x.size()));
    // Squaring the differences makes the distance the same when x and y are swapped.
    for (std::size_t i = 0; i < x.size(); ++i)
        q[static_cast<Eigen::Index>(i)] = (x[i] - y[i]) * (x[i] - y[i]);
    const double d = m_distance.apply(q)[0];
    // The layer can give a negative value; that, like NaN, becomes 0.
    return d > 0.0 ? d : 0.0;
}

double udemodel::distance_of(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) const
{
    return distance(embed(a), embed(b));
}

bool udemodel::load_file(const std::string& path)
{
    return read(read_float_file(path));
}

std::unique_ptr<udemodel> udemodel_factorized::clone() const
{
    // Constructs the derived type, so the copy keeps its centre table and right tower behind the
    // base pointer.
    return std::unique_ptr<udemodel>(new udemodel_factorized(*this));
}

std::pair<std::int32_t, std::int32_t> udemodel_factorized::window_shape() const
{
    // Each tower takes the centre and one side, so the centre is counted once when the halves are
    // joined: halves of 3 make a window of 5.
    const auto [half, remainder] = udemodel::window_shape();
    return {2 * half - 1, remainder};
}

bool udemodel_factorized::read(const std::vector<float>& data)
{
    const float* position = data.data();
    const float* end = position + data.size();
    m_layers.assign(2, dense_layer());
    m_right_layers.assign(2, dense_layer());
    // The data order is centre table, context table, left tower, right tower, distance layer.
    if (data.empty() || !read_context_table(m_centre_table, position, end)
        || !read_context_table(m_context_table, position, end))
        return false;
    for (auto* tower : {&m_layers, &m_right_layers})
        for (auto& layer : *tower)
            if (!read_whole_layer(layer, position, end))
                return false;
    if (!read_whole_layer(m_distance, position, end) || position != end)
        return false;
    // The distance layer sees all three parts of the embedding: a centre width of 8 and two towers
    // with 16 outputs need 40 inputs.
    const auto outputs = m_centre_table.cols() + m_layers.back().weights.rows() + m_right_layers.back().weights.rows();
    return layers_chain(m_layers) && layers_chain(m_right_layers)
           && m_right_layers.front().weights.cols() == m_layers.front().weights.cols()
           && m_distance.weights.cols() == outputs;
}

std::vector<float> udemodel_factorized::embed(const std::vector<std::int32_t>& indices) const
{
    // An odd length gives the window a middle index; an empty window is refused here too.
    if (indices.size() % 2 == 0)
        throw std::invalid_argument("a factorized context window has an odd length");
    const vector all = gather_rows(m_context_table, indices);
    const auto half = static_cast<Eigen::Index>(indices.size() / 2);
    const Eigen::Index width = m_context_table.cols();
    const vector centre = matrix_row(m_centre_table, indices[static_cast<std::size_t>(half)]);
    // With 5 indices half is 2: the left tower gets rows 0 to 2 and the right tower rows 2 to 4.
    // The centre is thus in both, besides its own row from the centre table.
    const vector left = through_tower(m_layers, all.head((half + 1) * width));
    const vector right = through_tower(m_right_layers, all.segment(half * width, (half + 1) * width));
    vector out(centre.size() + left.size() + right.size());
    out << centre, left, right;
    return as_floats(out);
}

udemodel_set udemodel_set::clone() const
{
    udemodel_set copy;
    // Each model is cloned, so the two sets share none, and the order that distance relies on is
    // kept.
    for (const auto& model : m_models)
        copy.add(model->clone());
    return copy;
}

std::vector<float> udemodel_set::embed_all(const std::vector<std::int32_t>& indices) const
{
    std::vector<float> out;
    for (const auto& model : m_models) {
        const auto e = model->embed(indices);
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

std::pair<double, double> udemodel_set::distance(const std::vector<float>& x, const std::vector<float>& y) const
{
    if (m_models.empty())
        return {0.0, 0.0};
    double sum = 0.0;
    std::size_t at = 0;
    for (const auto& model : m_models) {
        const auto n = static_cast<std::size_t>(model->embedding_size());
        // Longer embeddings are accepted and their tail is ignored.
        if (x.size() < at + n || y.size() < at + n)
            throw std::invalid_argument("embeddings shorter than the networks need");
        // Each model gets its own slice: embedding sizes 4 and 6 use values 0 to 3 and 4 to 9.
        sum += model->distance({x.begin() + static_cast<std::ptrdiff_t>(at), x.begin() + static_cast<std::ptrdiff_t>(at + n)},
                               {y.begin() + static_cast<std::ptrdiff_t>(at), y.begin() + static_cast<std::ptrdiff_t>(at + n)});
        at += n;
    }
    const auto count = static_cast<double>(m_models.size());
    // The mean distance comes with the number of models behind it: distances 1 and 3 give {2, 2}.
    return {sum / count, count};
}

double udemodel_set::distance_of(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) const
{
    return distance(embed_all(a), embed_all(b)).first;
}

std::int32_t udemodel_set::window_shape() const
{
    // embed_all hands the same indices to each model, so the first model's window length stands
    // for the set.
    return m_models.empty() ? 0 : m_models.front()->window_shape().first;
}

std::int32_t udemodel_set::embedding_size() const
{
    // This sum is the shortest embedding length that distance accepts.
    std::int32_t total = 0;
    for (const auto& model : m_models)
        total += model->embedding_size();
    return total;
}

} // namespace qlx::nn
