/*
 * Reduces items to words and breaks in one pass. normalize_items() holds punctuation back until
 * another item or the end closes the run, then summarize_punctuation() turns the run into one
 * item.
 */
#include "engine/language/normalization.h"

namespace clf {

item summarize_punctuation(const std::shared_ptr<environment>& env, const std::vector<item>& run)
{
    item summary(env, item_punctuation);
    summary.m_text = "comma";
    // One sentence-ending mark anywhere in the run is enough, whatever follows it.
    for (const auto& mark : run)
        if (mark.m_text == "period" || mark.m_text == "exclamation" || mark.m_text == "question")
            summary.m_text = "period";
    if (!run.empty())
        summary.m_position = run.front().m_position;
    return summary;
}

std::vector<item> normalize_items(const std::shared_ptr<environment>& env, const std::vector<item>& items)
{
    std::vector<item> output;
    std::vector<item> pending;
    // Taken by value, so the moves below leave the caller's list untouched.
    for (item current : items) {
        // An item that is dropped further down still closes the run: word, comma, number, period
        // gives the word and two breaks.
        if (!pending.empty() && current.m_type != item_punctuation) {
            // A run before the first word has nothing to separate and is dropped.
            if (!output.empty())
                output.push_back(summarize_punctuation(env, pending));
            pending.clear();
        }
        switch (current.m_type) {
        case item_punctuation:
            pending.push_back(std::move(current));
            break;
        case item_word:
            output.push_back(std::move(current));
            break;
        case item_alphabet_chunk:
            current.m_type = item_word;
            current.m_romanised = true;
            output.push_back(std::move(current));
            break;
        case item_currency:
            current.m_type = item_word;
            current.m_text = current.m_symbol;
            output.push_back(std::move(current));
            break;
        default:
            break;
        }
    }
    if (!pending.empty())
        output.push_back(summarize_punctuation(env, pending));
    return output;
}

} // namespace clf
