#pragma once
// Layers of the standard engine's small prediction networks, read from flat float arrays:
// matrices, fully connected layers, embedding lookup, row extraction and a gated recurrent
// layer. Readers return the position after what they consumed; a short or damaged array stops
// them early and leaves the layer unusable, which its model loader detects by the position.
// Read-only after loading: evaluation from several threads at once is safe.

#include <Eigen/Dense>

#include <cstdint>
#include <memory>
#include <vector>

namespace qlx::nn {

using matrix = Eigen::MatrixXf;
using vector = Eigen::VectorXf;

// Rows, columns, then the entries column by column. A size the data cannot hold leaves the
// target untouched.
const float* read_matrix(matrix& target, const float* position, const float* end);

class dense_layer {
public:
    dense_layer() = default;
    dense_layer(int columns, int rows, bool with_bias);

    // Rows, columns, bias length (0 or rows), the weights column by column, the bias.
    const float* read(const float* position, const float* end);
    // x holds the layer's column count of values.
    vector apply(const vector& x) const;
    // The same into y, which keeps its storage from call to call.
    void apply(const vector& x, vector& y) const;

    matrix weights;
    vector bias; // empty without a bias
};

// Reads a layer of at least one weight; true when it was read whole, its bias included. The
// position moves past what was read either way.
bool read_whole_layer(dense_layer& layer, const float*& position, const float* end);

// The rows of the given symbols, concatenated; throws std::out_of_range for a symbol outside
// the table.
vector gather_rows(const matrix& table, const std::vector<std::int32_t>& indices);
vector matrix_row(const matrix& m, int row);

// Gates stacked as reset, update, candidate: 3H rows per layer.
class gru_layer {
public:
    gru_layer() = default;
    gru_layer(const gru_layer& other);
    gru_layer& operator=(const gru_layer& other);

    const float* read(const float* position, const float* end);
    static vector step(const dense_layer& input, const dense_layer& recurrent, const vector& x, const vector& h);
    // H values per output, 2H (forward first) with a backward direction.
    std::vector<vector> run(const std::vector<vector>& sequence) const;

    std::unique_ptr<dense_layer> forward_input;
    std::unique_ptr<dense_layer> forward_recurrent;
    std::unique_ptr<dense_layer> backward_input;
    std::unique_ptr<dense_layer> backward_recurrent;
};

} // namespace qlx::nn
