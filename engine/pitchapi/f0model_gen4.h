#pragma once
// The fourth-generation adapter: a zoo adapter whose generator mixes named styles from its
// style book with weights the caller sets.

#include "engine/pitchapi/f0model_qlslab.h"

namespace qlslab {
class f0_generator_gen4;
}

namespace qlx::api {

class f0model_gen4 : public f0model_qlslab {
public:
    f0model_gen4(hnni::backend& backend, std::unique_ptr<qlslab::f0_generator_gen4> generator);
    ~f0model_gen4() override;

    std::vector<std::string> get_style_names() const override;
    style_range get_style(const std::string& name) const override;
    void set_style(const std::string& name, float value) override;
    bool is_supported(std::int32_t feature) const override;
    void evaluate_note(const f0_request& request) override;
    qlslab::f0_generator& get_generator() const override;

    const std::vector<float>& style_weights() const { return m_weights; }

private:
    std::unique_ptr<qlslab::f0_generator_gen4> m_generator;
    std::vector<float> m_weights;
};

} // namespace qlx::api
