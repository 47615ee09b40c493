#pragma once
// The phoneme duration model: notes go in one by one, their phonemes' feature rows stream
// through the network, and the durations of one note at a time come out, oldest first.
// One thread and one phrase at a time.

#include "engine/models/blocks/features/note.h"

#include "engine/inference/component.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace hnni {
class layer_embedding;
}

namespace qlslab {

class duration_format;

class phoneme_duration_cnn : public hnni::module {
public:
    phoneme_duration_cnn(hnni::backend* owner, bool conditioned, bool language_embedded)
        : hnni::module(owner), m_conditioned(conditioned), m_language_embedded(language_embedded)
    {
    }

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void reset() override;
    // Format, network, then the condition vector and the language embedding as the version has them.
    bool configure_children() override;
    void forward(hnni::sequence* out, const hnni::sequence& in) override;
    int delay() const override;

    // The language-embedded version keeps the tag; the others ignore it.
    void set_language(const std::string& tag);
    // Each of these answers true when it handed out the durations of the oldest pending note,
    // which are empty for a note without phonemes, and false when no note was ready: the end of
    // a phrase is flushed while flush answers true.
    bool push_note(std::vector<float>& durations, const note& n);
    bool flush(std::vector<float>& durations);
    bool pop_durations(std::vector<float>& durations);

    int condition_size() const;
    int language_embedding_size() const;

    bool m_conditioned;
    bool m_language_embedded;
    duration_format* m_format = nullptr;
    hnni::module* m_network = nullptr;
    hnni::vector* m_condition = nullptr;
    hnni::layer_embedding* m_language_embedding = nullptr;
    std::string m_language;
    hnni::sequence m_rows;
    hnni::sequence m_input;
    hnni::sequence m_output;
    std::deque<note> m_pending_notes;
    std::deque<float> m_pending_values;

private:
    void assemble_input(const std::vector<int>& languages);
    void take_outputs();
    std::unique_ptr<hnni::vector> m_embedding_row;
};

} // namespace qlslab
