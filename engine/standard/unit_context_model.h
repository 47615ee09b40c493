#pragma once
// Learned context distances of unit planning: a network maps a window of phoneme indices to an
// embedding, and a learned layer turns two embeddings into a non-negative distance. A voice
// holds one or more networks; the planner averages their distances. Read-only after reading, so
// one set may serve several threads.

#include "engine/standard/nn_layers.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qlx::nn {

class udemodel {
public:
    udemodel() = default;
    virtual ~udemodel() = default;

    virtual std::unique_ptr<udemodel> clone() const;
    // (window length, remainder) of the first layer's inputs over the embedding width.
    virtual std::pair<std::int32_t, std::int32_t> window_shape() const;
    std::int32_t embedding_size() const;
    // Fills a fresh network; false unless the data hold exactly one whole network whose layers
    // chain (each takes the one before it's outputs).
    virtual bool read(const std::vector<float>& data);
    // Throws std::out_of_range for an index outside the table and std::invalid_argument for a
    // window of another length than the network takes.
    virtual std::vector<float> embed(const std::vector<std::int32_t>& indices) const;
    // Of two embeddings of this network's size; throws std::invalid_argument for other sizes.
    double distance(const std::vector<float>& x, const std::vector<float>& y) const;
    double distance_of(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) const;
    bool load_file(const std::string& path);

protected:
    udemodel(const udemodel&) = default;

    dense_layer m_distance;
    matrix m_context_table;
    std::vector<dense_layer> m_layers;
};

// Two towers over the window's left and right halves (both holding the centre) beside an
// embedding of the centre alone.
class udemodel_factorized final : public udemodel {
public:
    udemodel_factorized() = default;

    std::unique_ptr<udemodel> clone() const override;
    std::pair<std::int32_t, std::int32_t> window_shape() const override;
    bool read(const std::vector<float>& data) override;
    std::vector<float> embed(const std::vector<std::int32_t>& indices) const override;

private:
    udemodel_factorized(const udemodel_factorized&) = default;

    matrix m_centre_table;
    std::vector<dense_layer> m_right_layers;
};

class udemodel_set {
public:
    udemodel_set() = default;
    udemodel_set(udemodel_set&&) = default;
    udemodel_set& operator=(udemodel_set&&) = default;

    udemodel_set clone() const;
    void add(std::unique_ptr<udemodel> model) { m_models.push_back(std::move(model)); }
    bool empty() const { return m_models.empty(); }
    std::size_t size() const { return m_models.size(); }

    std::vector<float> embed_all(const std::vector<std::int32_t>& indices) const;
    // The mean of the networks' distances and the number of networks; (0, 0) for an empty set.
    // Throws std::invalid_argument when the embeddings are shorter than the networks need.
    std::pair<double, double> distance(const std::vector<float>& x, const std::vector<float>& y) const;
    double distance_of(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) const;
    // The first network's window length; 0 for an empty set.
    std::int32_t window_shape() const;
    std::int32_t embedding_size() const;

private:
    std::vector<std::unique_ptr<udemodel>> m_models;
};

} // namespace qlx::nn
