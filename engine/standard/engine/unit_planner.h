#pragma once
// Chooses one recorded unit of a standard voice for every phoneme to be sung: builds phoneme
// targets with their context windows, finds and scores candidate units, fills a lattice of
// transition costs and searches and revises the cheapest path. One planner per engine, used by
// the engine's render thread; the database's embedding cache is the only shared object and
// locks itself.

#include "engine/standard/engine/unit_records.h"
#include "engine/standard/unit_context_model.h"
#include "engine/synth/phoneme_dict.h"
#include "engine/synth/types/score_records.h"
#include "engine/voicedb/database.h"
#include "engine/voicedb/types/ruleset.h"

#include <deque>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace qlx {

class acoustic_distance;
class database_loader_nofs;

// A chunk that cannot be planned: a phoneme no unit of the voice can sing.
class unit_planning_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Embeddings of phoneme-id windows through the planner's networks, memoised in the database's
// cache when one is set.
class unit_model_context {
public:
    explicit unit_model_context(const nn::udemodel_set* models) : m_models(models) {}
    void set_cache(database::sequence_cache* cache) { m_cache = cache; }
    std::vector<float> embed(const std::vector<std::int32_t>& ids) const;
    std::int32_t cache_size() const;

private:
    const nn::udemodel_set* m_models;
    database::sequence_cache* m_cache = nullptr;
};

class unit_planner {
public:
    unit_planner(const phoneme_dict& dictionary, const nn::udemodel_set& models, const acoustic_distance* distance);
    unit_planner(const unit_planner&) = delete;
    unit_planner& operator=(const unit_planner&) = delete;

    // Appends one entry per phoneme of the segments between the leading and trailing context
    // segments to plan (and the lattice nodes to trace when given). Throws unit_planning_error
    // when a phoneme has no candidate; nothing is appended then.
    void plan_units(database& db, std::vector<note_segment> segments, std::int32_t leading, std::int32_t trailing,
                    std::deque<unit_plan_entry>& plan, std::deque<unit_lattice_node>* trace);

    std::vector<phoneme_target> make_targets(const database& db, const std::vector<note_segment>& segments) const;
    std::vector<unit_lattice_node> find_candidates(const database& db, const std::vector<phoneme_target>& targets) const;
    // Lower is better; fills the target's embedding when it is empty. A unit whose recorded
    // window the networks cannot embed costs infinity.
    double target_cost(phoneme_target& target, const unit_ref& unit) const;
    static void prepare_lattice(std::vector<unit_lattice_node>& nodes);
    void compute_lattice_costs(std::vector<unit_lattice_node>& nodes) const;
    void compute_costs(unit_lattice_node& node) const;
    std::vector<unit_plan_entry> search_path(std::vector<unit_lattice_node>& nodes) const;
    void refine_path(const std::vector<unit_lattice_node>& nodes, std::vector<unit_plan_entry>& entries) const;

    phoneme_dict dictionary;
    nn::udemodel_set models;
    unit_model_context context;
    ruleset rules;
    const acoustic_distance* distance_settings;
    std::uint32_t candidate_limit = 10;

private:
    // A unit and the recorded successor of another it may follow.
    struct join_key {
        std::int32_t record;
        std::int32_t unit;
        std::int32_t next_record;
        std::int32_t next_unit;
        bool operator==(const join_key&) const = default;
    };
    struct join_key_hash {
        std::size_t operator()(const join_key& k) const noexcept
        {
            const auto first = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.record)) << 32) | static_cast<std::uint32_t>(k.unit);
            const auto second = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.next_record)) << 32) | static_cast<std::uint32_t>(k.next_unit);
            return std::hash<std::uint64_t> {}(first * 0x9e3779b97f4a7c15ull ^ second);
        }
    };
    // Cleared when full: a long varied score then costs alignments again, never unbounded memory.
    static constexpr std::size_t join_cost_limit = 1 << 16;

    std::vector<std::int32_t> phoneme_ids(const std::vector<std::string>& names) const;
    std::int32_t merged_category(const std::string& phoneme) const;
    double candidate_cost(phoneme_target& target, const ruleset& bound, const unit_ref& unit, std::int32_t h) const;
    void revise_choice(const std::vector<unit_lattice_node>& nodes, std::vector<unit_plan_entry>& entries,
                       std::vector<std::int32_t>& chosen, std::size_t k, bool forward) const;

    // What aligning a unit's frames with a possible predecessor's successor added to their join,
    // kept across the windows of a score: a song sings the same joins over and over, and they
    // depend on nothing but the two units.
    mutable std::unordered_map<join_key, double, join_key_hash> m_join_costs;
};

// The unit's acoustic frames from its label's start to its end; null when its item has no
// acoustic frames or the span holds none.
std::unique_ptr<acoustic_block> unit_acoustic_span(const unit_ref& unit);

// The planner of a database: its networks (a window of at least two phonemes), its rules and
// the engine's distance settings; null when the networks or the rule set are missing or damaged.
std::unique_ptr<unit_planner> load_unit_planner(database_loader_nofs& loader, const std::shared_ptr<clf::environment>& environment,
                                                const acoustic_distance* distance);

} // namespace qlx
