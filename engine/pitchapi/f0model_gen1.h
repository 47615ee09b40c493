#pragma once
// The first-generation adapter: the note-attribute model prepares the notes' transitions, and
// the exemplar model draws the deviation or, on the note baseline with vibrato, the whole curve.
// The request does not reach this model.

#include "engine/pitchapi/f0model_adapter.h"

#include <memory>

namespace qlx {
class f0_exemplar_model;
}

namespace qlx::api {

class f0model_gen1 : public f0model_adapter {
public:
    explicit f0model_gen1(std::unique_ptr<f0_exemplar_model> model);
    ~f0model_gen1() override;

    void prepare_notes(std::vector<f0_note>& notes) override;
    double get_frame_period() const override;
    std::vector<float> generate_curve(std::vector<f0_note>& notes, const std::vector<float>& reference,
                                      std::int32_t frames) override;
    std::vector<float> generate(std::vector<f0_note>& notes, const std::vector<float>& reference,
                                std::int32_t frames) override;

private:
    std::unique_ptr<f0_exemplar_model> m_model;
};

} // namespace qlx::api
