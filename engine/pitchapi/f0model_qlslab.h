#pragma once
// Adapters of the model zoo's pitch generators (second to fourth generation): notes become zoo
// notes, the zoo generator draws absolute pitch, the intonation correction and the length
// fitting follow; the deviation curve is that minus the note baseline. The request is applied
// to the generator's sampler and the instance's backend seed in evaluate_note.

#include "engine/pitchapi/f0model_adapter.h"

#include <memory>

namespace hnni {
class backend;
}

namespace qlslab {
class f0_generator;
class f0_generator_ae_ncsn;
class f0_generator_vae_ar;
} // namespace qlslab

namespace qlx::api {

class f0model_qlslab : public f0model_adapter {
public:
    explicit f0model_qlslab(hnni::backend& backend) : m_backend(backend) {}

    void prepare_notes(std::vector<f0_note>& notes) override;
    double get_frame_period() const override;
    std::vector<float> generate_curve(std::vector<f0_note>& notes, const std::vector<float>& reference,
                                      std::int32_t frames) override;
    std::vector<float> generate(std::vector<f0_note>& notes, const std::vector<float>& reference,
                                std::int32_t frames) override;

    virtual qlslab::f0_generator& get_generator() const = 0;

protected:
    hnni::backend& m_backend;
};

class f0model_gen2 : public f0model_qlslab {
public:
    f0model_gen2(hnni::backend& backend, std::unique_ptr<qlslab::f0_generator_ae_ncsn> generator);
    ~f0model_gen2() override;

    bool is_supported(std::int32_t feature) const override;
    void evaluate_note(const f0_request& request) override;
    qlslab::f0_generator& get_generator() const override;

private:
    std::unique_ptr<qlslab::f0_generator_ae_ncsn> m_generator;
};

class f0model_gen3 : public f0model_qlslab {
public:
    f0model_gen3(hnni::backend& backend, std::unique_ptr<qlslab::f0_generator_vae_ar> generator);
    ~f0model_gen3() override;

    bool is_supported(std::int32_t feature) const override;
    void evaluate_note(const f0_request& request) override;
    qlslab::f0_generator& get_generator() const override;

private:
    std::unique_ptr<qlslab::f0_generator_vae_ar> m_generator;
};

// The notes' transition shifts, depths and vibrato cleared: the generations that draw their own
// transitions measure deviations from a plain baseline.
void clear_expression(std::vector<f0_note>& notes);
// generate minus the plain note baseline of the same notes.
std::vector<float> deviation_from_baseline(std::vector<float> curve, const std::vector<f0_note>& notes,
                                           double frame_period);

} // namespace qlx::api
