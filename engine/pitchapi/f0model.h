#pragma once
// The one door through which the program asks for an automatic pitch curve. An instance is made
// by the factories and owns its inference backend, the parameter pool its components live in,
// the generation adapter that does the work and, when the adapter borrowed its durations from
// it, the voice. Every operation forwards to the adapter. One thread at a time per instance;
// instances share nothing.

#include "engine/generators/pitch/f0_note.h"
#include "engine/pitchapi/f0_request.h"
#include "engine/pitchapi/style_controllable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hnni {
class backend;
class parameter_pool;
} // namespace hnni

namespace qlx::api {

class f0model_adapter;

class f0model : public style_controllable {
public:
    // What an instance owns, destroyed in reverse order of construction: the voice and the
    // adapter (whose components live in the pool) before the pool, the pool before the backend.
    struct impl {
        impl();
        ~impl();
        impl(const impl&) = delete;
        impl& operator=(const impl&) = delete;

        std::unique_ptr<hnni::backend> backend;
        std::unique_ptr<hnni::parameter_pool> pool;
        std::unique_ptr<f0model_adapter> adapter;
        std::shared_ptr<void> voice; // whatever lent the adapter its duration model; may be empty
    };

    f0model();
    explicit f0model(std::unique_ptr<impl> record);
    ~f0model() override;

    std::vector<std::string> get_style_names() const override;
    style_range get_style(const std::string& name) const override;
    void set_style(const std::string& name, float value) override;

    bool is_supported(std::int32_t feature) const;
    void prepare_notes(std::vector<f0_note>& notes);
    double get_frame_period() const;
    std::vector<float> generate_curve(std::vector<f0_note>& notes, const std::vector<float>& reference,
                                      std::int32_t frames);
    std::vector<float> generate(std::vector<f0_note>& notes, const std::vector<float>& reference, std::int32_t frames);
    // Stores the request, then lets the adapter apply a copy of it to its model.
    void evaluate_note(const f0_request& request);

    impl* record() const { return m_impl.get(); }

private:
    std::unique_ptr<impl> m_impl;
};

// The engine version shown in the About box.
void get_version(std::int32_t& major, std::int32_t& minor, std::int32_t& patch);

} // namespace qlx::api
