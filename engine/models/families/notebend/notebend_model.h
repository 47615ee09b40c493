#pragma once
// The note-bend model: for every note of a phrase, whether it should start and end on another
// pitch, by how many semitones and for what share of the note. Two 25-class heads give the
// offsets (class 12 is no ornament, made less likely by a bias above 1) and a regression head
// the log shares. One thread at a time.

#include "engine/inference/component.h"
#include "engine/models/blocks/features/note.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qlslab {

class multi_categorical_output_layer;
class normalizer_base;

struct note_bend {
    std::int32_t start_offset = 0;
    std::int32_t end_offset = 0;
    float start_fraction = 0.0f;
    float end_fraction = 0.0f;
};

class notebend_format : public hnni::component {
public:
    using hnni::component::component;

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // One normalizer covering the four features.
    bool configure_children() override;

    // One normalized row per note: interval from the note before, log duration, rest, kind one.
    void make_features(hnni::sequence* rows, const std::vector<note>& notes) const;

    normalizer_base* m_normalizer = nullptr;
};

class centralized_notebend_gru : public hnni::component {
public:
    static constexpr int classes = 25;

    using hnni::component::component;

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Format, three networks in a chain, two 25-class heads and the regression network.
    bool configure_children() override;

    std::vector<note_bend> predict(const std::vector<note>& notes);

    float m_start_bias = 1.0f;
    float m_end_bias = 1.0f;
    notebend_format* m_format = nullptr;
    hnni::module* m_first = nullptr;
    hnni::module* m_second = nullptr;
    hnni::module* m_third = nullptr;
    multi_categorical_output_layer* m_heads = nullptr;
    hnni::module* m_regression = nullptr;

private:
    hnni::sequence m_rows;
    hnni::sequence m_first_out;
    hnni::sequence m_second_out;
    hnni::sequence m_hidden;
    hnni::sequence m_regression_out;
    std::unique_ptr<hnni::vector> m_start_distribution;
    std::unique_ptr<hnni::vector> m_end_distribution;
};

} // namespace qlslab
