/*
 * Loads network layers from flat float arrays and evaluates them. The readers take a position and
 * an end, and return the position after what they consumed, stopping early on damaged data;
 * read_whole_layer turns that into a yes or no. A dense layer multiplies and adds its bias, and
 * the recurrent layer is built from pairs of dense layers, one pair for each direction. Layers
 * must be loaded with matching sizes before they are run, since the arithmetic does not compare
 * them.
 */
#include "engine/standard/nn_layers.h"

#include "engine/synth/types/flat_array.h"

#include <stdexcept>
#include <string>

namespace qlx::nn {

namespace {

// True when a rows × columns block of values is a valid size and fits in the values left.
bool block_fits(std::int64_t rows, std::int64_t columns, std::int64_t left)
{
    if (rows < 0 || columns < 0)
        return false;
    // Dividing avoids an overflowing product: with 10 values left and 3 columns, at most 3 rows
    // fit. Zero columns accept any row count, so a caller that sizes outputs by rows must bound
    // them itself.
    return columns == 0 || rows <= left / columns;
}

std::unique_ptr<dense_layer> copy_of(const std::unique_ptr<dense_layer>& layer)
{
    // A null layer stays null, so a copied one-direction network remains one-direction.
    return layer ? std::make_unique<dense_layer>(*layer) : nullptr;
}

} // namespace

const float* read_matrix(matrix& target, const float* position, const float* end)
{
    // With a short header or a negative count the position does not move; with a body that does
    // not fit it moves past the header. The target keeps its old contents in these cases.
    if (end - position < 2)
        return position;
    const std::int64_t rows = stored_count(position[0]);
    const std::int64_t columns = stored_count(position[1]);
    if (rows < 0 || columns < 0)
        return position;
    position += 2;
    if (!block_fits(rows, columns, end - position))
        return position;
    if (target.rows() != rows || target.cols() != columns)
        target.resize(rows, columns);
    take_floats(target.data(), position, rows * columns);
    return position;
}

// The arguments give the input size first and the output size second, the reverse of the matrix's
// own order. The values are not set here.
dense_layer::dense_layer(int columns, int rows, bool with_bias) : weights(rows, columns), bias(with_bias ? rows : 0) {}

// A bias length other than 0 or the row count is damage, and so is a row or column count beyond
// the data (it would size the outputs without any weights to back it): the layer stops after
// its header.
const float* dense_layer::read(const float* position, const float* end)
{
    if (end - position < 3)
        return position;
    const std::int64_t rows = stored_count(position[0]);
    const std::int64_t columns = stored_count(position[1]);
    const std::int64_t bias_length = stored_count(position[2]);
    if (rows < 0 || columns < 0 || bias_length < 0)
        return position;
    position += 3;
    const std::int64_t left = end - position;
    // Rows are bounded separately because a header of 1000000 rows and 0 columns needs no weights
    // and would pass the block test.
    if (rows > left || columns > left || !block_fits(rows, columns, left) || (bias_length != 0 && bias_length != rows))
        return position;
    if (weights.rows() != rows || weights.cols() != columns)
        weights.resize(rows, columns);
    bias.resize(bias_length);
    take_floats(weights.data(), position, rows * columns);
    // The weights are already taken here, so the position ends short by the bias length, and
    // read_whole_layer reports the layer as incomplete.
    if (end - position < bias_length)
        return position;
    take_floats(bias.data(), position, bias_length);
    return position;
}

vector dense_layer::apply(const vector& x) const
{
    vector y;
    apply(x, y);
    return y;
}

// x and y must be different vectors: y is cleared before x is read, and noalias lets the product
// be written straight into it.
void dense_layer::apply(const vector& x, vector& y) const
{
    y.setZero(weights.rows());
    y.noalias() += weights * x;
    if (bias.size() != 0)
        y += bias;
}

// A 2 by 3 layer with a bias must consume 3 + 6 + 2 = 11 values. A layer without weights is
// refused, and position moves on even when the answer is false.
bool read_whole_layer(dense_layer& layer, const float*& position, const float* end)
{
    const float* start = position;
    position = layer.read(position, end);
    return layer.weights.size() > 0 && position - start == 3 + layer.weights.size() + layer.bias.size();
}

// Puts the chosen rows end to end: indices 2 and 0 in a table of 4 columns give 8 values, row 2
// first. No indices give an empty vector.
vector gather_rows(const matrix& table, const std::vector<std::int32_t>& indices)
{
    const auto columns = table.cols();
    vector out(columns * static_cast<Eigen::Index>(indices.size()));
    for (std::size_t k = 0; k < indices.size(); ++k) {
        const std::int32_t row = indices[k];
        if (row < 0 || row >= table.rows())
            throw std::out_of_range("symbol " + std::to_string(row) + " outside the embedding table");
        out.segment(static_cast<Eigen::Index>(k) * columns, columns) = table.row(row).transpose();
    }
    return out;
}

vector matrix_row(const matrix& m, int row)
{
    // Checked explicitly because Eigen's own range checks are assertions, which release builds
    // usually drop.
    if (row < 0 || row >= m.rows())
        throw std::out_of_range("row " + std::to_string(row) + " outside the matrix");
    return m.row(row).transpose();
}

gru_layer::gru_layer(const gru_layer& other)
    : forward_input(copy_of(other.forward_input)), forward_recurrent(copy_of(other.forward_recurrent)),
      backward_input(copy_of(other.backward_input)), backward_recurrent(copy_of(other.backward_recurrent))
{
}

gru_layer& gru_layer::operator=(const gru_layer& other)
{
    if (&other != this) {
        // All copying happens before the first swap, so a failed allocation leaves this layer
        // unchanged. The old layers are freed with the temporary.
        gru_layer copy(other);
        std::swap(forward_input, copy.forward_input);
        std::swap(forward_recurrent, copy.forward_recurrent);
        std::swap(backward_input, copy.backward_input);
        std::swap(backward_recurrent, copy.backward_recurrent);
    }
    return *this;
}

const float* gru_layer::read(const float* position, const float* end)
{
    if (end - position < 1)
        return position;
    const float* start = position;
    // Any value other than 1 means that a backward pair follows the forward pair.
    const bool one_direction = stored_count(position[0]) == 1;
    ++position;
    forward_input = std::make_unique<dense_layer>();
    position = forward_input->read(position, end);
    forward_recurrent = std::make_unique<dense_layer>();
    position = forward_recurrent->read(position, end);
    if (one_direction)
        return position;
    // Returning the start tells the caller that nothing was consumed, although the forward layers
    // have already been replaced.
    if (end - position < 1)
        return start;
    backward_input = std::make_unique<dense_layer>();
    position = backward_input->read(position, end);
    backward_recurrent = std::make_unique<dense_layer>();
    return backward_recurrent->read(position, end);
}

// Both layers give three equal groups of rows: reset, update and candidate. Reset scales the
// recurrent product, not the state before the multiplication, so the weights must come from a
// network of that form.
vector gru_layer::step(const dense_layer& input, const dense_layer& recurrent, const vector& x, const vector& h)
{
    const vector gi = input.apply(x);
    const vector gh = recurrent.apply(h);
    const Eigen::Index size = gi.size() / 3;
    const auto sigmoid = [](float v) { return 1.0f / (1.0f + std::exp(-v)); };
    const vector reset = (gi.head(size) + gh.head(size)).unaryExpr(sigmoid);
    const vector update = (gi.segment(size, size) + gh.segment(size, size)).unaryExpr(sigmoid);
    const vector candidate =
        (gi.segment(2 * size, size).array() + reset.array() * gh.segment(2 * size, size).array()).tanh().matrix();
    // Update is the share of the old state that is kept: with update 0.25, candidate 1 and state
    // 0.2, the new state is 0.75 + 0.05 = 0.8.
    return ((1.0f - update.array()) * candidate.array() + update.array() * h.array()).matrix();
}

// The forward pair must be loaded, since it is used without a test. An empty sequence gives an
// empty result.
std::vector<vector> gru_layer::run(const std::vector<vector>& sequence) const
{
    const Eigen::Index size = forward_input->weights.rows() / 3;
    std::vector<vector> out(sequence.size());
    vector h = vector::Zero(size);
    for (std::size_t t = 0; t < sequence.size(); ++t)
        out[t] = h = step(*forward_input, *forward_recurrent, sequence[t], h);
    if (!backward_input)
        return out;
    // The backward pass starts again from a zero state and walks from the last step to the first.
    h = vector::Zero(size);
    for (std::size_t t = sequence.size(); t-- > 0;) {
        h = step(*backward_input, *backward_recurrent, sequence[t], h);
        // The forward state comes first and the backward state second, so two states of 16 values
        // give outputs of 32.
        vector both(out[t].size() + h.size());
        both << out[t], h;
        out[t] = both;
    }
    return out;
}

} // namespace qlx::nn
