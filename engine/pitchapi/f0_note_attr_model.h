#pragma once
// The first-generation note-attribute model: a network reads the notes of a phrase and predicts,
// for every transition between two notes, its timing, widths and overshoot depths, which it
// writes into the notes. Loaded from "_f0mov1" nodes: 4 data bytes (the frame period), then the
// network and the note-feature and transition-feature normalisers. One thread at a time.

#include "engine/inference/component.h"
#include "engine/generators/pitch/f0_note.h"

#include <array>
#include <vector>

namespace hnni {
class loader;
}

namespace qlslab {
class maxmin_normalizer;
}

namespace qlx {

using f0_features = std::array<float, 6>;

class f0_note_attr_model : public hnni::module {
public:
    f0_note_attr_model(hnni::backend* owner, double frame_period) : hnni::module(owner), m_frame_period(frame_period) {}

    static void attach(hnni::loader& target);

    // Exactly three children: a module and two normalisers of at least six features.
    bool configure_children() override;
    void forward(hnni::sequence* out, const hnni::sequence& in) override;

    // Writes every note's release and every later note's attack; nothing for no notes.
    void predict_attributes(std::vector<api::f0_note>& notes);
    static f0_features note_features(const api::f0_note& note);
    static f0_features transition_features(const api::f0_note& current, const api::f0_note& next);

    // Model outputs and snippets in semitones are these values divided by it.
    float pitch_scale() const;
    double frame_period() const { return m_frame_period; }
    const qlslab::maxmin_normalizer& transition_normalizer() const { return *m_transition_normalizer; }

private:
    double m_frame_period;
    hnni::module* m_network = nullptr;
    qlslab::maxmin_normalizer* m_note_normalizer = nullptr;
    qlslab::maxmin_normalizer* m_transition_normalizer = nullptr;
};

// Rests as the first-generation features see them: leading rests included.
bool is_feature_rest(const api::f0_note& note);

} // namespace qlx
