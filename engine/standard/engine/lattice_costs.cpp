/*
 * Prices the choices in a lattice of recorded units, one node per target phoneme. prepare_lattice
 * must run first to size the tables and link the nodes; compute_lattice_costs then fills
 * costs[i][j], the price of taking candidate i after candidate j of the previous node. A price
 * combines how well the units suit the target with how far candidate i lies acoustically from the
 * unit recorded after j. Those distances are cached across nodes and calls.
 */
#include "engine/standard/engine/unit_planner.h"

#include "engine/voicedb/database.h"

#include <algorithm>
#include <cmath>

namespace qlx {

std::unique_ptr<acoustic_block> unit_acoustic_span(const unit_ref& unit)
{
    const auto& loader = unit.sub_record().acoustic_loader;
    if (!loader || !loader->exists())
        return nullptr;
    const double period = loader->frame_period();
    const std::int32_t count = loader->frame_count();
    if (!(period > 0.0) || count <= 0)
        return nullptr;
    const auto label = unit.label();
    // Times are truncated to frames and held inside the table: with a 5 ms period, 0.1025 s to
    // 0.152 s becomes frames 20 to 30.
    const auto frame_of = [&](double t) {
        return static_cast<std::int32_t>(std::clamp(std::trunc(t / period), 0.0, static_cast<double>(count)));
    };
    const std::int32_t last = frame_of(label.end);
    const std::int32_t first = std::min(frame_of(label.start), last);
    auto span = loader->load_range(first, last);
    // compute_costs divides by the stored count, so a span without stored frames must come back as
    // null.
    if (!span || span->stored_count() <= 0)
        return nullptr;
    return span;
}

void unit_planner::prepare_lattice(std::vector<unit_lattice_node>& nodes)
{
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        auto& node = nodes[k];
        // The first node has no predecessors but keeps one column, so its candidates still get a
        // cost.
        const std::size_t columns = k == 0 ? 1 : nodes[k - 1].candidates.size();
        node.costs.assign(node.candidates.size(), std::vector<double>(columns, 0.0));
        node.best_costs.assign(node.candidates.size(), 0.0);
        node.back.assign(node.candidates.size(), 0);
        // Points into the vector itself, so nodes must not be added, removed or moved once linked.
        node.previous = k == 0 ? nullptr : &nodes[k - 1];
    }
}

void unit_planner::compute_lattice_costs(std::vector<unit_lattice_node>& nodes) const
{
    for (auto& node : nodes)
        compute_costs(node);
}

std::int32_t unit_planner::merged_category(const std::string& phoneme) const
{
    const std::int32_t category = dictionary.get_category(phoneme);
    // Diphthongs count as vowels, so swapping one for the other escapes the category penalty.
    return category == category_diphthong ? category_vowel : category;
}

double unit_planner::candidate_cost(phoneme_target& target, const ruleset& bound, const unit_ref& unit, std::int32_t h) const
{
    double cost = target_cost(target, unit);
    // A unit of another category costs 10 more, and the rules are applied after that penalty is
    // in.
    if (merged_category(unit.phoneme()) != merged_category(target.context_at(0)))
        cost += 10.0;
    bound.apply(unit.phoneme_parts(h), cost);
    return cost;
}

void unit_planner::compute_costs(unit_lattice_node& node) const
{
    auto& target = node.target;
    const std::string wanted = target.context_at(0);
    const bool silent_target = merged_category(wanted) == category_silence;
    const bool leads_into_vowel = dictionary.is_vowel(target.context_at(1)) && !dictionary.is_vowel(wanted);
    const ruleset bound = ruleset::bind(rules, target.context);
    const auto h = static_cast<std::int32_t>(target.context.size() / 2);

    std::vector<double> following_costs {0.0};
    std::vector<unit_ref> following;
    if (node.previous != nullptr) {
        // Drops the first node's placeholder, so index j means the same predecessor in both lists
        // and in the row.
        following_costs.clear();
        for (const auto& before : node.previous->candidates) {
            following.push_back(before.next());
            following_costs.push_back(candidate_cost(target, bound, following.back(), h));
        }
    }
    // Each unit's frames are read once per node, however many joins use them.
    std::vector<std::unique_ptr<acoustic_block>> following_spans(following.size());
    std::vector<bool> following_fetched(following.size(), false);
    for (std::size_t i = 0; i < node.candidates.size(); ++i) {
        const unit_ref& unit = node.candidates[i];
        const double own = candidate_cost(target, bound, unit, h);
        auto& row = node.costs[i];
        row.assign(following_costs.size(), 0.0);
        std::unique_ptr<acoustic_block> span;
        bool span_fetched = false;
        for (std::size_t j = 0; j < following_costs.size(); ++j) {
            // The worse fit counts: 3 for the candidate and 5 for the recorded follower give 5. In
            // the first node the comparison is with 0, which lifts a negative cost to 0.
            row[j] = std::max(own, following_costs[j]);
            if (node.previous == nullptr)
                continue;
            const std::string after = following[j].phoneme();
            const std::string recorded = unit.phoneme();
            if (after != recorded) {
                // The recorded follower is neither the candidate's phoneme nor the wanted one, so
                // a flat 50 replaces the cost and no frames are compared.
                if (after != wanted) {
                    row[j] = 50.0;
                    continue;
                }
                // Here the follower is the wanted phoneme and the candidate is not; before a vowel
                // this costs a flat 10, otherwise the acoustic distance decides.
                if (leads_into_vowel) {
                    row[j] = 10.0;
                    continue;
                }
            }
            // When the follower is the candidate itself, the two units are neighbours in the
            // recording and there is no join to price.
            if (silent_target || following[j] == unit || distance_settings == nullptr)
                continue;
            const join_key key {unit.record_index, unit.unit_index, following[j].record_index, following[j].unit_index};
            if (const auto known = m_join_costs.find(key); known != m_join_costs.end()) {
                row[j] += known->second;
                continue;
            }
            // The flag is separate from the pointer so that a load that gave null is not repeated
            // for every column.
            if (!span_fetched) {
                span = unit_acoustic_span(unit);
                span_fetched = true;
            }
            if (!following_fetched[j]) {
                following_spans[j] = unit_acoustic_span(following[j]);
                following_fetched[j] = true;
            }
            const auto& other = following_spans[j];
            // A unit without acoustic frames has nothing to align: its join costs nothing extra.
            if (!span || !other)
                continue;
            const double distance = distance_settings->alignment_cost(*span, *other);
            // Scaled by the shorter span so that long units are not penalised for length: distance
            // 12 over 8 and 10 frames gives 1.5.
            const double join = distance / std::min(span->stored_count(), other->stored_count());
            // A full cache is emptied whole; lost entries are computed again when needed.
            if (m_join_costs.size() >= join_cost_limit)
                m_join_costs.clear();
            m_join_costs.emplace(key, join);
            row[j] += join;
        }
    }
}

} // namespace qlx
