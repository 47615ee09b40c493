#pragma once
// The synthesis engine of standard voice databases: takes the score a window of notes at a time,
// plans one recorded unit per phoneme, turns the planned segments into phones with their sung
// timing (handed back to the caller), builds each phone's frames from its unit, joins them and
// emits them to the engine base, which renders them. One thread drives an engine; the shared
// database is only read (its embedding cache locks itself).

#include "engine/standard/engine/frame_model_set.h"
#include "engine/standard/engine/unit_planner.h"
#include "engine/standard/engine/unit_selector.h"
#include "engine/synth/synth_engine.h"
#include "engine/synth/voice_transformer.h"
#include "engine/voicedb/types/database_config.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace qlx {

// A pitch bound the voice leaves at 0 is taken from its pitch table: the lowest entry's note for
// the lower bound, the highest entry's note for the upper one. An empty table changes nothing.
void fill_pitch_bounds(vocoder::settings& settings,
                       const std::vector<config::database::pitch_bank_entry>& pitch_table);

class engine_v : public synth_engine {
public:
    // Trace bits: copies of what the engine made, for the caller to inspect.
    static constexpr std::uint32_t trace_frames = 1;
    static constexpr std::uint32_t trace_acoustic = 2;
    static constexpr std::uint32_t trace_blocks = 4;
    static constexpr std::uint32_t trace_phones = 8;
    static constexpr std::uint32_t trace_units = 16;

    // Never throws on a voice that lacks a model: the engine is then not ready.
    explicit engine_v(std::shared_ptr<database> voice);
    ~engine_v() override;

    void reset() override;
    void set_sample_rate(double rate) override;
    void set_output_time(double seconds) override;
    config::database get_database_config() const;
    // Only what the voice recorded: a phoneme without units is planned as silence.
    bool sings_phoneme(const std::string& phoneme) override;

    // Takes the next window of notes and plans its units; 2 once the note queue is empty.
    std::int32_t process_input() override;
    // Turns the front planned segment into phone records; 2 when nothing more can be planned.
    std::int32_t plan_next_segment();
    // Builds and joins the front phone's frames; 2 when no phone is left to produce.
    std::int32_t produce_phone();
    // The unit's recorded frames, its mismatched sides re-predicted by the frame models; null
    // when its item holds no frames.
    std::unique_ptr<unit_frames> fetch_unit_frames(const phone_record& r);
    // The unit's recorded frames with margins; null when its item holds no frames.
    std::unique_ptr<unit_frames> fetch_unit_range(const phone_record& r, int before, int after);
    // What joins the phones, for inspection; null when the engine is not ready.
    const unit_selector* selector() const { return m_selector.get(); }

    bool ready = false;
    std::uint32_t trace_flags = 0;
    std::deque<unit_lattice_node> unit_trace;
    std::deque<phone_record> phone_copies;
    std::deque<std::unique_ptr<vocoder_block>> block_copies;
    std::deque<std::unique_ptr<acoustic_frame>> container_copies;
    std::deque<std::unique_ptr<vocoder_frame>> frame_copies;

    std::int32_t plan_offset = 0; // in plan_queue, of the front segment's first phoneme
    std::int32_t hold_back = 0;   // staged frames kept back for the next phone's overlap
    std::int32_t ready_frames = 0;
    kahan_accumulator unit_time;
    kahan_accumulator output_time;
    std::size_t max_planned = 32;
    std::size_t max_staged = 1024;
    std::size_t max_output = 128;
    std::int32_t phone_counter = 0;
    double carried_extension = 0.0; // seconds carried from one segment to the next
    std::deque<note_segment> segment_queue;
    std::deque<unit_plan_entry> plan_queue;
    std::deque<phone_record> phone_queue;
    staged_frames staging_frames;

protected:
    std::int32_t process_frames() override;
    const phoneme_dict* get_phoneme_dict(const note_segment& segment, std::int32_t phoneme) override;

private:
    bool setup();
    void plan_window(const conversion_result& window);
    void plan_segment(std::size_t phonemes);
    void emit_frame();
    // The database's response curves: the first onto the frame's envelope, the second onto its
    // noise spectrum.
    void apply_response_curves(std::unique_ptr<vocoder_frame>& frame) const;
    void overlay_breath(const phone_record& current, int i0, int i1);
    void transform_block(vocoder_block& block, const transformer_chain& chain);

    std::unique_ptr<phoneme_dict> m_dict;
    std::shared_ptr<database> m_database;
    std::unique_ptr<acoustic_distance> m_distance_settings;
    std::unique_ptr<unit_planner> m_planner;
    std::unordered_map<std::string, transformer_chain> m_transformers;
    std::unique_ptr<transformer_base> m_main_transformer;
    std::unique_ptr<unit_selector> m_selector;
    std::unique_ptr<frame_model_set> m_frame_models;
    // The emitted frame's spectral coefficients, for the voice transformer.
    std::vector<float> m_coefficients;
};

} // namespace qlx
