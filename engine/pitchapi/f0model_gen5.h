#pragma once
// The adapter of the fifth-generation and distilled pitch models: the pitch-only engine draws
// absolute pitch from the notes' phonemes, the intonation correction and the length fitting
// follow; the deviation curve is that minus the plain note baseline.

#include "engine/pitchapi/f0_engine.h"
#include "engine/pitchapi/f0model_adapter.h"

#include <memory>

namespace qlx::api {

class f0model_gen5 : public f0model_adapter {
public:
    explicit f0model_gen5(std::unique_ptr<f0_engine> engine);
    ~f0model_gen5() override;

    bool is_supported(std::int32_t feature) const override;
    void prepare_notes(std::vector<f0_note>& notes) override;
    double get_frame_period() const override;
    std::vector<float> generate_curve(std::vector<f0_note>& notes, const std::vector<float>& reference,
                                      std::int32_t frames) override;
    std::vector<float> generate(std::vector<f0_note>& notes, const std::vector<float>& reference,
                                std::int32_t frames) override;
    void evaluate_note(const f0_request& request) override;

private:
    std::unique_ptr<f0_engine> m_engine;
    double m_expressiveness = 0.5;
    f0_sampling m_sampling;
    std::string m_language;
    std::string m_phoneset;
    double m_frame_period;
};

} // namespace qlx::api
