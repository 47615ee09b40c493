/*
 * Matches context rules against candidate units in two steps. bind filters the rules once by the
 * target's context and keeps that context; apply then tests what remains against each candidate
 * and corrects its cost. Patterns are compared position by position and may be shorter than the
 * context, whose further entries are then ignored.
 */
#include "engine/voicedb/types/ruleset.h"

#include <cmath>

namespace qlx {
namespace {

// A marker character, then the entry; the token may run on past the entry's length.
bool literal_passes(const std::string& token, const std::string& entry)
{
    if (token.empty())
        return true;
    // The size test leaves room for the marker. A token "+ah" passes the entries "ah" and "a", but
    // not "ahh".
    return token.size() > entry.size() && token.compare(1, entry.size(), entry) == 0;
}

} // namespace

bool ruleset::rule::matches_target(const std::vector<std::string>& target_context) const
{
    if (target.size() > target_context.size())
        return false;
    for (size_t i = 0; i < target.size(); ++i) {
        if (target[i] != "*" && !literal_passes(target[i], target_context[i]))
            return false;
    }
    return true;
}

bool ruleset::rule::matches_candidate(const std::vector<std::string>& target_context,
                                      const std::vector<std::string>& candidate_context) const
{
    if (candidate.size() > target_context.size() || candidate.size() > candidate_context.size())
        return false;
    for (size_t i = 0; i < candidate.size(); ++i) {
        const std::string& token = candidate[i];
        bool passes = false;
        if (token == "*")
            passes = true;
        else if (token == "=")
            passes = target_context[i] == candidate_context[i];
        else if (token == "~")
            passes = target_context[i] != candidate_context[i];
        else
            passes = literal_passes(token, candidate_context[i]);
        if (!passes)
            return false;
    }
    return true;
}

ruleset ruleset::bind(const ruleset& rules, const std::vector<std::string>& target_context)
{
    ruleset bound;
    bound.context = target_context;
    for (const auto& r : rules.rules) {
        if (r.matches_target(target_context))
            bound.rules.push_back(r);
    }
    return bound;
}

void ruleset::apply(const std::vector<std::string>& candidate_context, double& cost) const
{
    for (const auto& r : rules) {
        if (r.matches_candidate(context, candidate_context)) {
            // Rule order matters, because the search ends at the first match. A cost of 10 becomes
            // 12 with weight 2 and about 6.07 with weight -0.5.
            cost = r.weight > 0.0 ? cost + r.weight : cost * std::exp(r.weight);
            return;
        }
    }
}

} // namespace qlx
