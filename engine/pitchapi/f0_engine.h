#pragma once
// Turns pitch-model notes into a pitch curve with a gen5 or distilled pitch generator: the
// notes become phonemes in the engine's language environment, a duration source times them,
// and the generator draws one pitch per frame. It borrows the synthesis engine's score
// handling (lyric conversion, onset moves, duration carry, phoneme fitting) and never makes
// audio. One thread at a time.

#include "engine/pitchapi/f0_duration_source.h"
#include "engine/generators/pitch/f0_note.h"
#include "engine/synth/synth_engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qlx {

class f0_generator_dds;
class f0_generator_gen5;

struct f0_sampling {
    std::int32_t seed = 0;
    bool improvise_attack_release = true;
};

class f0_engine : private synth_engine {
public:
    f0_engine(std::unique_ptr<f0_duration_source> durations, std::unique_ptr<f0_generator_gen5> generator);
    f0_engine(std::unique_ptr<f0_duration_source> durations, std::unique_ptr<f0_generator_dds> generator);
    ~f0_engine() override;

    // One value per generator frame, MIDI semitones, frame 0 at the first note's onset.
    // variation 0.5 asks for the generator's own default. The reference curve reaches only a
    // distilled generator. Empty without a duration source or a generator.
    std::vector<float> render_pitch(const std::vector<api::f0_note>& notes, const std::vector<float>& reference,
                                    const std::string& language, const std::string& phoneset, double variation,
                                    f0_sampling sampling);

    bool uses_v3_sampler() const;
    // The generator's frame period in seconds.
    float frame_period() const;

private:
    void set_output_time(double) override {}
    std::int32_t process_frames() override { return 0; }
    const phoneme_dict* get_phoneme_dict(const note_segment&, std::int32_t) override { return m_dictionary.get(); }

    void use_language(const std::string& language, const std::string& phoneset);
    // The segments of the notes, with the duration source's timings.
    std::vector<note_segment> timed_segments(const std::vector<api::f0_note>& notes, const std::string& key);

    std::unique_ptr<f0_duration_source> m_durations;
    std::unique_ptr<f0_generator_gen5> m_gen5;
    std::unique_ptr<f0_generator_dds> m_dds;
    std::unique_ptr<phoneme_dict> m_dictionary;
};

// The generator's two sampling values for a variation v in [0, 1] around its default d:
// 0 → 0, 0.5 → d, 1 → 1, linear on each half; the second is 0 up to 0.5, then rises to 1.
std::pair<float, float> map_variation(double variation, float generator_default);

} // namespace qlx
