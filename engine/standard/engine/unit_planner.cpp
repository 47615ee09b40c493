/*
 * Turns note segments into recorded units to sing, and loads the planner that does so. plan_units
 * makes a target for each phoneme, finds candidates, costs the lattice between neighbouring nodes
 * and searches it, then hands over only the part between the context segments. load_unit_planner
 * builds the planner from a database's networks and rule entry and returns null for data it cannot
 * use. phone_record carries a plan entry on, with durations read from its unit.
 */
#include "engine/standard/engine/unit_planner.h"

#include "engine/voicedb/database_loader.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <ostream>

namespace qlx {

namespace {

constexpr std::uint32_t binary_rules_magic = 0xFDFD;

// Segments past the end count for nothing: with 4, 0 and 3 phonemes, first 1 and count 5 give 3.
std::size_t phonemes_in(const std::vector<note_segment>& segments, std::size_t first, std::size_t count)
{
    std::size_t total = 0;
    for (std::size_t s = first; s < first + count && s < segments.size(); ++s)
        total += segments[s].phonemes.size();
    return total;
}

} // namespace

phone_record phone_record::from_plan_entry(const unit_plan_entry& entry)
{
    return {entry.unit.duration(), entry.unit.next().duration(), entry.target, entry.unit};
}

void phone_record::dump(std::ostream& out) const
{
    out << "TRGT\t" << std::round(1000.0 * duration) * 0.001 << "\t\t" << target.context_at(0) << std::endl;
    out << "UNIT";
    for (const std::string& name : unit.phoneme_parts(2))
        out << '\t' << name;
    out << std::endl << "----" << std::endl;
}

// context points at this object's own clone of the networks, so a planner must stay where it was
// built. distance is borrowed and must outlive it.
unit_planner::unit_planner(const phoneme_dict& dictionary_, const nn::udemodel_set& models_, const acoustic_distance* distance)
    : dictionary(dictionary_), models(models_.clone()), context(&models), distance_settings(distance)
{
}

void unit_planner::plan_units(database& db, std::vector<note_segment> segments, std::int32_t leading, std::int32_t trailing,
                              std::deque<unit_plan_entry>& plan, std::deque<unit_lattice_node>* trace)
{
    context.set_cache(&db.cache);
    const std::vector<phoneme_target> targets = make_targets(db, segments);
    const std::size_t first = leading > 0 ? phonemes_in(segments, 0, static_cast<std::size_t>(leading)) : 0;
    // A trailing count above the number of segments trims nothing; the test also keeps the
    // unsigned subtraction from wrapping.
    const std::size_t skipped_at_end =
        trailing > 0 && static_cast<std::size_t>(trailing) <= segments.size()
            ? phonemes_in(segments, segments.size() - static_cast<std::size_t>(trailing), static_cast<std::size_t>(trailing))
            : 0;
    std::vector<unit_lattice_node> nodes = find_candidates(db, targets);
    for (const auto& node : nodes)
        if (node.candidates.empty())
            throw unit_planning_error("No unit of the voice can sing '" + node.target.phoneme + "'.");
    prepare_lattice(nodes);
    compute_lattice_costs(nodes);
    const std::vector<unit_plan_entry> entries = search_path(nodes);
    // The context phonemes took part in the search and are dropped only here: of 8 phonemes with
    // one of context on each side, entries 1 to 6 are appended.
    for (std::size_t i = first; i + skipped_at_end < entries.size(); ++i) {
        plan.push_back(entries[i]);
        if (trace != nullptr) {
            trace->push_back(nodes[i]);
            trace->back().previous = nullptr; // the lattice it pointed into is gone
        }
    }
}

std::unique_ptr<unit_planner> load_unit_planner(database_loader_nofs& loader, const std::shared_ptr<clf::environment>& environment,
                                                const acoustic_distance* distance)
{
    const auto models = loader.load_unit_models();
    // A context window needs a phoneme on each side of its centre.
    if (!models || models->window_shape() < 2)
        return nullptr;
    auto planner = std::make_unique<unit_planner>(phoneme_dict(environment, loader.config), *models, distance);
    const std::string bytes = loader.read_entry(loader.entry_name("ruleset-data", ""));
    // An empty rule entry is no failure: the planner is returned with its rules as constructed.
    if (bytes.empty())
        return planner;
    if (bytes.size() > INT_MAX)
        return nullptr;
    // With fewer than four bytes this stays 0, which selects the text reader.
    std::uint32_t magic = 0;
    if (bytes.size() >= sizeof magic)
        std::memcpy(&magic, bytes.data(), sizeof magic);
    ruleset read;
    ruleset_binary binary;
    ruleset_text text;
    ruleset_file& reader = magic == binary_rules_magic ? static_cast<ruleset_file&>(binary) : text;
    if (!reader.read(read, bytes.data(), static_cast<int>(bytes.size())))
        return nullptr;
    planner->rules.rules = std::move(read.rules);
    return planner;
}

} // namespace qlx
