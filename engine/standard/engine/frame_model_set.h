#pragma once
// Re-predicts the side of a unit whose recorded neighbour differs from the target's with the
// voice's statistical frame models: the backward model runs back from the unit's end over the
// frames before a boundary, the forward model forward from its start over the frames after one;
// each prediction replaces the acoustic values and adds its change to the vocoder frame. One set
// per engine, on its thread.

#include "engine/standard/engine/unit_records.h"
#include "engine/standard/engine/unit_selector.h"
#include "engine/standard/stat_model.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace clf {
class environment;
}

namespace qlx {

class database_loader_nofs;

// Conditioning vectors by sub-database name, all of one length.
class vector_table {
public:
    // A copy; a name not held is inserted with an empty vector.
    std::vector<float> get(const std::string& name);
    // False for a vector of another length than those before; a name held keeps its vector.
    bool add(const std::string& name, const std::vector<float>& values);
    bool add_file(const std::string& name, const std::string& path);

    std::unordered_map<std::string, std::vector<float>> vectors;
    std::int32_t length = 0;
};

class frame_model_set {
public:
    frame_model_set(std::shared_ptr<clf::environment> language, vocoder* frames_vocoder);

    void set_vocoder(vocoder* frames_vocoder) { m_vocoder = frames_vocoder; }
    // Frames of context a unit needs on a side its models follow.
    std::int32_t context_frames() const;
    // Converts the vocoder frames to the dense encoding first; throws the range's empty_range
    // for an empty frame range.
    void apply(unit_frames& frames, const phone_record& r, bool backward_pass, bool forward_pass);
    void apply_frame(vocoder_frame& frame, acoustic_frame& acoustic, const std::vector<float>& prediction) const;
    // Both models back to their parsed state, so that a reset engine renders as a fresh one.
    void restart();
    void clear();

    std::unique_ptr<stat_model> forward;
    std::unique_ptr<stat_model> backward;
    vector_table forward_conditions;
    vector_table backward_conditions;

private:
    std::vector<std::vector<float>> input_vectors(const ranged_acoustic_block& acoustic, const phone_record& r) const;

    std::shared_ptr<clf::environment> m_environment;
    vocoder* m_vocoder;
    std::int32_t m_phonemes = 0; // R, the phone set's size
};

// The models the configuration names, with their conditioning tables; null when a named entry is
// missing, damaged or refused.
std::unique_ptr<frame_model_set> load_frame_models(database_loader_nofs& loader, const std::shared_ptr<clf::environment>& environment,
                                                   vocoder* frames_vocoder);

} // namespace qlx
