/*
 * Picks, for each phoneme target, the recorded units that could sing it, cheapest first.
 * find_candidates gathers units from the database, scores each one together with its successor
 * through target_cost, and keeps the best as one lattice node. target_cost compares network
 * embeddings of the wanted and the recorded phoneme context, which embed can serve from an
 * optional cache.
 */
#include "engine/standard/engine/unit_planner.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qlx {

std::vector<float> unit_model_context::embed(const std::vector<std::int32_t>& ids) const
{
    std::vector<float> embedding;
    if (m_cache != nullptr && m_cache->find(ids, embedding))
        return embedding;
    // If embed_all throws, the store below is not reached, so a failed lookup leaves no entry in
    // the cache.
    embedding = m_models->embed_all(ids);
    if (m_cache != nullptr)
        m_cache->store(ids, embedding);
    return embedding;
}

std::int32_t unit_model_context::cache_size() const
{
    return m_cache != nullptr ? m_cache->size() : 0;
}

std::vector<std::int32_t> unit_planner::phoneme_ids(const std::vector<std::string>& names) const
{
    std::vector<std::int32_t> ids;
    ids.reserve(names.size());
    for (const auto& name : names)
        ids.push_back(dictionary.get_phoneme_id(name));
    return ids;
}

double unit_planner::target_cost(phoneme_target& target, const unit_ref& unit) const
{
    const std::string recorded = unit.phoneme();
    const std::string wanted = target.context_at(0);
    const bool same = wanted == recorded;
    if (same && dictionary.get_category(wanted) == category_silence)
        return 0.0;
    // The embedding is kept in the caller's target, which is why that parameter is not const:
    // later units scored against the same target skip this step.
    if (target.context_embedding.empty() && !models.empty()) {
        // Unknown names map to -1, which no network's table holds: the score asks for a
        // phoneme this voice cannot sing.
        try {
            target.context_embedding = context.embed(phoneme_ids(target.context));
        } catch (const std::out_of_range&) {
            std::string lacking;
            // The quotes are part of the search, so 'a' is not taken for listed because 'ah' is,
            // and a name that occurs twice is reported once.
            for (const auto& name : target.context)
                if (dictionary.get_phoneme_id(name) < 0 && lacking.find("'" + name + "'") == std::string::npos)
                    lacking += (lacking.empty() ? "'" : ", '") + name + "'";
            throw unit_planning_error("The voice cannot sing the phoneme context around '" + wanted + "'"
                                      + (lacking.empty() ? "" : ": its language has no " + lacking) + ".");
        }
    }
    std::vector<float> unit_embedding;
    try {
        unit_embedding = context.embed(phoneme_ids(unit.phoneme_parts(static_cast<std::int32_t>(target.context.size() / 2))));
    } catch (const std::out_of_range&) {
        // A recording labelled with a name the networks do not know is never chosen.
        return std::numeric_limits<double>::infinity();
    }
    // A unit with another label pays 2.0 on top of its distance: at distance 0.5 it costs 2.5 and
    // loses to a same-named unit at 2.4.
    return models.distance(target.context_embedding, unit_embedding).first + (same ? 0.0 : 2.0);
}

std::vector<unit_lattice_node> unit_planner::find_candidates(const database& db, const std::vector<phoneme_target>& targets) const
{
    std::vector<unit_lattice_node> nodes;
    nodes.reserve(targets.size());
    // A last unit is refused because scoring needs the unit after it.
    const auto usable = [](const unit_ref& unit) { return !unit.is_last() && unit.flagged_pair(true); };
    for (std::size_t k = 0; k < targets.size(); ++k) {
        phoneme_target current = targets[k];
        // The final target has no successor, so its own context shifted by one takes that place.
        phoneme_target next = k + 1 < targets.size() ? targets[k + 1] : current.shifted(true);
        const std::string centre = current.context_at(0);
        const bool vowel = dictionary.is_vowel(centre);
        const auto& sub = current.subdb_name;
        const bool by_default = current.subdb_default;

        std::vector<unit_ref> units = db.find_units(centre, sub, by_default);
        std::vector<unit_ref> following = db.find_units(next.context_at(0), sub, by_default);
        if (units.empty() && !sub.empty())
            units = db.find_units(centre, "", false);
        if (following.empty() && !sub.empty())
            following = db.find_units(next.context_at(0), "", false);
        // This runs before own_units is set, so a consonant whose recordings are all unusable may
        // still borrow.
        std::erase_if(units, [&](const unit_ref& unit) { return !usable(unit); });
        // Units of another vowel that lead into the next phoneme. A consonant takes another's
        // only when it has none of its own: another consonant sounds otherwise (a "d" for a "t"
        // is voiced), and a silence sings nothing.
        const bool own_units = !units.empty();
        for (const auto& after : following) {
            if (after.is_first() || (!vowel && own_units))
                continue;
            const unit_ref before = after.prev();
            const std::string name = before.phoneme();
            if (name != centre && dictionary.is_vowel(name) == vowel && !dictionary.is_silence(name))
                units.push_back(before);
        }
        if (units.empty())
            units = db.find_units("sil", sub, by_default);

        std::vector<std::pair<double, unit_ref>> scored;
        for (const auto& unit : units) {
            // Checked again because borrowed units and the silence fallback were added after the
            // filter above.
            if (!usable(unit))
                continue;
            // For "a" then "t", a unit "a" followed by "d" pays the 2.0 once, in the second term.
            // An infinite term drops the unit below.
            const double cost = target_cost(current, unit) + target_cost(next, unit.next());
            if (std::isfinite(cost))
                scored.emplace_back(cost, unit);
        }
        // The sort is stable, so equal costs keep the order of gathering: own units before
        // borrowed ones.
        std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        unit_lattice_node node;
        // sub refers to a member of current, so it must not be read after this move.
        node.target = std::move(current);
        const auto kept = std::min<std::size_t>(scored.size(), candidate_limit);
        for (std::size_t i = 0; i < kept; ++i)
            node.candidates.push_back(scored[i].second);
        // A node is added even when it has no candidates, so node k still belongs to target k.
        nodes.push_back(std::move(node));
    }
    return nodes;
}

} // namespace qlx
