#pragma once
// The first-generation exemplar model: around each transition between two notes it overlays a
// short pitch-deviation snippet chosen from a stored set by nearest-neighbour search over the
// transition's features, on top of the note baseline drawn from the note-attribute model's
// predictions. Loaded from "_f0ebv1" nodes: the note-attribute model, the exemplar set (one
// snippet matrix per exemplar: deviation and fit per frame), the key table (six features per
// exemplar) and the anchors (each snippet's centre row). One thread at a time.

#include "engine/inference/component.h"
#include "engine/pitchapi/f0_note_attr_model.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace hnni {
class matrix_dense;
class vector;
} // namespace hnni

namespace qlx {

class f0_exemplar_model : public hnni::component {
public:
    using hnni::component::component;

    static void attach(hnni::loader& target);

    // The note-attribute model, any exemplar set, a dense key matrix of six columns and an
    // anchor vector covering its rows.
    bool configure_children() override;

    // (row, distance), nearest first: k of them, or every row when the table has fewer.
    std::vector<std::pair<std::int32_t, float>> nearest_exemplars(const f0_features& query, std::size_t k) const;
    // The mean fit of the exemplar's snippet over `before` frames before its centre and `after`
    // frames from it; 0 where that covers nothing.
    float exemplar_fit(std::int32_t exemplar, std::int32_t before, std::int32_t after) const;
    // N values in semitones; N < 1 takes the notes' total duration.
    std::vector<float> deviation_curve(const std::vector<api::f0_note>& notes, std::int32_t frames) const;
    // Predicts the notes' attributes, then the baseline (with vibrato when asked) plus the deviation.
    std::vector<float> generate(std::vector<api::f0_note>& notes, bool vibrato, std::int32_t frames);

    f0_note_attr_model& attributes() const { return *m_attributes; }
    std::int32_t exemplar_count() const;

private:
    // The snippet of an exemplar, null when the set has none usable for it.
    const hnni::matrix_dense* snippet(std::int32_t exemplar) const;
    // The snippet row of the exemplar's transition centre, within [0, rows].
    std::int32_t anchor_row(std::int32_t exemplar, std::int32_t rows) const;
    void overlay(std::vector<float>& curve, std::int32_t exemplar, std::int32_t centre, std::int32_t before,
                 std::int32_t after) const;

    f0_note_attr_model* m_attributes = nullptr;
    hnni::component* m_exemplars = nullptr;
    hnni::matrix_dense* m_keys = nullptr;
    hnni::vector* m_anchors = nullptr;
};

} // namespace qlx
