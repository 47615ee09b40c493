#pragma once
// The generator the pitch-only engine holds for gen5 pitch models: it turns the notes and
// phonemes of a request into frame counts, note features, temperature overrides and seed
// schedules, and runs the gen5 network once. One run at a time per generator.

#include "engine/generators/pitch/f0_gen5.h"
#include "engine/generators/pitch/f0_note.h"

#include <memory>
#include <string>
#include <vector>

namespace hnni {
class loader;
}

namespace qlx {

class f0_generator_gen5 : public hnni::component {
public:
    using hnni::component::component;
    // 4 bytes: the base temperature.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Exactly one child, the gen5 network.
    bool configure_children() override;

    // One pitch value per frame of the format's frame period, in note pitch units.
    std::vector<float> generate(const std::vector<api::f0_note>& notes, const std::vector<std::string>& phonemes,
                                const std::vector<float>& phoneme_durations, const std::string& language,
                                f0_pitch_options options);

    f0_gen5* m_model = nullptr;
    float m_base_temperature = 1.0f; // the temperature of strength 0.5
};

// Frames of each phoneme, the running end time rounded in single precision.
std::vector<std::int32_t> phoneme_frame_counts(const std::vector<float>& durations, float frame_period);

namespace f0gen5_loader {
// The gen5 tags: the two feature formats, the two-step decoder, the two networks, the generator.
void attach_handlers(hnni::loader& target);
} // namespace f0gen5_loader

} // namespace qlx
