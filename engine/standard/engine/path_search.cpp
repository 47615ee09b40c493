/*
 * Picks one recorded unit for each node of a lattice so that the summed costs along the path come
 * out lowest, then revises the picks. A forward sweep stores in each node the cheapest way to
 * reach each candidate, a walk back over those links reads off the path, and two passes rescore
 * each pick against its neighbours with durations added. Nodes must arrive with their result
 * arrays sized; costs[j][i] is the cost of candidate j after candidate i of the node before.
 */
#include "engine/standard/engine/unit_planner.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qlx {

namespace {

// Ceiling of the search: a path that costs this much or more, or an undefined amount, never counts
// as an improvement, and index 0 stands in.
constexpr double unreachable = 1e8;
constexpr double excluded = 1e10;

// A log ratio, so twice as long and half as long weigh the same: 0.4 s against 0.2 s gives 0.69,
// and so does 0.1 s.
double duration_misfit(double note_duration, const unit_ref& unit)
{
    return std::abs(std::log(note_duration) - std::log(unit.group_duration()));
}

std::int32_t position_of(const unit_lattice_node& node, const unit_ref& unit)
{
    for (std::size_t i = 0; i < node.candidates.size(); ++i)
        if (node.candidates[i].record_index == unit.record_index && node.candidates[i].unit_index == unit.unit_index)
            return static_cast<std::int32_t>(i);
    return 0;
}

} // namespace

std::vector<unit_plan_entry> unit_planner::search_path(std::vector<unit_lattice_node>& nodes) const
{
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        auto& node = nodes[k];
        for (std::size_t j = 0; j < node.candidates.size(); ++j) {
            if (k == 0) {
                // The first node has no predecessor, so its start cost sits in column 0. Its back
                // entries are not written here, yet the walk back reads them as columns.
                node.best_costs[j] = node.costs[j][0];
                continue;
            }
            double best = unreachable;
            std::int32_t from = 0;
            const auto& before = nodes[k - 1].best_costs;
            for (std::size_t i = 0; i < before.size(); ++i) {
                const double f = node.costs[j][i] + before[i];
                if (f < best) {
                    best = f;
                    from = static_cast<std::int32_t>(i);
                }
            }
            node.best_costs[j] = best;
            node.back[j] = from;
        }
    }
    std::vector<unit_plan_entry> entries;
    if (nodes.empty())
        return entries;
    const auto& last = nodes.back().best_costs;
    std::size_t index = 0;
    double lowest = unreachable;
    for (std::size_t j = 0; j < last.size(); ++j)
        if (last[j] < lowest) {
            lowest = last[j];
            index = j;
        }
    for (std::size_t k = nodes.size(); k-- > 0;) {
        const auto& node = nodes[k];
        const auto from = static_cast<std::size_t>(node.back[index]);
        entries.push_back({node.target, node.candidates[index], node.costs[index][from]});
        index = from;
    }
    std::reverse(entries.begin(), entries.end());
    refine_path(nodes, entries);
    return entries;
}

void unit_planner::refine_path(const std::vector<unit_lattice_node>& nodes, std::vector<unit_plan_entry>& entries) const
{
    std::vector<std::int32_t> chosen(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k)
        chosen[k] = position_of(nodes[k], entries[k].unit);
    // Last to first, so each pick is weighed against a revised successor; the second pass then
    // goes first to last, against a revised predecessor.
    for (std::size_t k = entries.size(); k-- > 0;)
        revise_choice(nodes, entries, chosen, k, false);
    for (std::size_t k = 0; k < entries.size(); ++k)
        revise_choice(nodes, entries, chosen, k, true);
}

void unit_planner::revise_choice(const std::vector<unit_lattice_node>& nodes, std::vector<unit_plan_entry>& entries,
                                 std::vector<std::int32_t>& chosen, std::size_t k, bool forward) const
{
    const auto& node = nodes[k];
    const auto& target = node.target;
    const std::string wanted = target.context_at(0);
    const std::string wanted_next = target.context_at(1);
    const auto continues = [&](const unit_ref& unit) { return unit.phoneme() == wanted && unit.next().phoneme() == wanted_next; };
    const bool keep = continues(entries[k].unit);
    const auto previous = k > 0 ? static_cast<std::size_t>(chosen[k - 1]) : 0;
    const bool has_next = k + 1 < entries.size();

    std::vector<std::pair<double, std::int32_t>> pairs;
    for (std::size_t i = 0; i < node.candidates.size(); ++i) {
        const unit_ref& unit = node.candidates[i];
        const auto candidate = static_cast<std::int32_t>(i);
        // When the present unit matches both this phoneme and the next, a unit that breaks either
        // match may not replace it by cost.
        if (keep && !continues(unit)) {
            pairs.emplace_back(excluded, candidate);
            continue;
        }
        double cost = duration_misfit(target.note_duration, unit) + node.costs[i][previous];
        if (has_next) {
            const auto& after = nodes[k + 1];
            // The cost of going on from candidate i to the unit chosen next, plus how well the
            // unit recorded after i fits the next note.
            cost += after.costs[static_cast<std::size_t>(chosen[k + 1])][i]
                    + duration_misfit(after.target.note_duration, unit.next());
        }
        // An undefined cost (from damaged model data) sorts as the dearest and never wins.
        pairs.emplace_back(std::isnan(cost) ? std::numeric_limits<double>::infinity() : cost, candidate);
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::int32_t index = !pairs.empty() && pairs.front().first < excluded ? pairs.front().second : chosen[k];
    // Ranks count from 0 in the sorted list, so 2 takes the third cheapest. This waits for the
    // forward pass, where later picks are weighed against it.
    if (forward && target.variant_rank > 0 && static_cast<std::size_t>(target.variant_rank) < pairs.size())
        index = pairs[static_cast<std::size_t>(target.variant_rank)].second;
    chosen[k] = index;
    entries[k].unit = node.candidates[static_cast<std::size_t>(index)];
    // Only the join cost is kept, without durations; the forward pass writes it last, when the
    // pick before is final.
    entries[k].cost = node.costs[static_cast<std::size_t>(index)][previous];
}

} // namespace qlx
