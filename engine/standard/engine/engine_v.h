#pragma once
// The synthesis engine of standard voice databases: takes the score a window of notes at a time,
// plans one recorded unit per phoneme and turns the planned segments into phone records with
// their sung timing, which it hands back to the caller. Frame production (fetching, warping and
// joining the units' frames) is not built yet: stepping the engine reports that as an error.
// One thread drives an engine; the shared database is only read (its embedding cache locks
// itself).

#include "engine/standard/engine/unit_planner.h"
#include "engine/synth/synth_engine.h"
#include "engine/synth/voice_transformer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace qlx {

// One phoneme to be sung: its length, the length of the phoneme after it, what is to be sung
// and the unit chosen for it.
struct phone_record {
    static phone_record from_plan_entry(const unit_plan_entry& entry);

    double duration = 0.0;      // seconds, from this phoneme's start to the next one's
    double next_duration = 0.0; // seconds
    phoneme_target target;
    unit_ref unit;
};

class engine_v : public synth_engine {
public:
    // Trace bit: the planner's lattice nodes are copied into unit_trace.
    static constexpr std::uint32_t trace_units = 16;

    // Never throws on a voice that lacks a model: the engine is then not ready.
    explicit engine_v(std::shared_ptr<database> voice);
    ~engine_v() override;

    void reset() override;
    void set_output_time(double seconds) override;
    config::database get_database_config() const;

    // Takes the next window of notes and plans its units; 2 once the note queue is empty.
    std::int32_t process_input() override;
    // Turns the front planned segment into phone records; 2 when nothing more can be planned.
    std::int32_t plan_next_segment();

    bool ready = false;
    std::uint32_t trace_flags = 0;
    std::deque<unit_lattice_node> unit_trace;

    std::int32_t plan_offset = 0; // in plan_queue, of the front segment's first phoneme
    kahan_accumulator output_time;
    std::size_t max_planned = 32;
    double carried_extension = 0.0; // seconds carried from one segment to the next
    std::deque<note_segment> segment_queue;
    std::deque<unit_plan_entry> plan_queue;
    std::deque<phone_record> phone_queue;

protected:
    std::int32_t process_frames() override;
    const phoneme_dict* get_phoneme_dict(const note_segment& segment, std::int32_t phoneme) override;

private:
    bool setup();
    void plan_window(const conversion_result& window);
    void plan_segment(std::size_t phonemes);

    std::unique_ptr<phoneme_dict> m_dict;
    std::shared_ptr<database> m_database;
    std::unique_ptr<acoustic_distance> m_distance_settings;
    std::unique_ptr<unit_planner> m_planner;
    std::unordered_map<std::string, transformer_chain> m_transformers;
    std::unique_ptr<transformer_base> m_main_transformer;
};

} // namespace qlx
