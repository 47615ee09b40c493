#pragma once
// The records of unit planning: what one phoneme is to be sung as (target), the candidate units
// the lattice holds for it, and the unit the planner chose. Plain values of one engine's thread.

#include "engine/voicedb/unit_ref.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace qlx {

struct phoneme_target {
    // The name floor(n / 2) + offset of the window, "sil" outside it.
    std::string context_at(std::int32_t offset) const;
    // The window moved by one phoneme: forward drops the first name and appends "sil", backward
    // puts "sil" in front and drops the last; everything else is copied.
    phoneme_target shifted(bool forward) const;

    std::vector<std::string> context; // 2h + 1 names; breaths read "sil"
    std::string subdb_name;
    bool subdb_default = false;
    std::int32_t subdb_priority = 0; // lower wins
    std::string phoneme;             // as written in the segment
    std::string next_phoneme;
    double note_duration = 0.0; // seconds
    std::int32_t variant_rank = 0;
    double note_param = 0.0;
    std::vector<float> context_embedding; // filled by the first target cost
};

struct unit_lattice_node {
    phoneme_target target;
    std::vector<unit_ref> candidates;       // cheapest first
    std::vector<std::vector<double>> costs; // [candidate][previous node's candidate]
    std::vector<double> best_costs;
    std::vector<std::int32_t> back;
    const unit_lattice_node* previous = nullptr;
};

struct unit_plan_entry {
    phoneme_target target;
    unit_ref unit;
    double cost = 0.0;
};

// One phoneme to be sung: its length, the length of the phoneme after it, what is to be sung
// and the unit chosen for it. Its left part is sung from the unit, its right part from the unit
// recorded after it.
struct phone_record {
    static phone_record from_plan_entry(const unit_plan_entry& entry);

    // The phoneme of the chosen unit and of the unit recorded after it.
    std::string unit_phoneme() const { return unit.phoneme(); }
    std::string next_unit_phoneme() const { return unit.next().phoneme(); }
    // Diagnostic lines: the length in whole milliseconds with the target phoneme, the names
    // around the unit in its recording, and a rule.
    void dump(std::ostream& out) const;

    double duration = 0.0;      // seconds, from this phoneme's start to the next one's
    double next_duration = 0.0; // seconds
    phoneme_target target;
    unit_ref unit;
};

} // namespace qlx
