/*
 * Runs the conversion steps for text without blanks between words. convert_cjk_utterance cuts the
 * text into items through split_cjk_runs, normalises them if asked and passes each to the owner's
 * convert_item, which can come back to add_syllable_records with the reading it found. The items
 * are built aside, so an exception on the way leaves the utterance with its earlier items.
 */
#include "engine/language/cjk_items.h"

#include "engine/language/environment.h"
#include "engine/language/normalization.h"
#include "engine/language/segmentation.h"

namespace clf {

std::vector<item> split_cjk_runs(const std::shared_ptr<environment>& env, const std::string& text,
                                 const word_splitter& split)
{
    std::vector<item> items;
    for (auto& current : segment_text(env, text, true)) {
        if (current.m_type == item_cjk_chunk) {
            std::int32_t position = current.m_position;
            for (auto& word : split(current.m_text)) {
                item& added = items.emplace_back(env, item_word);
                added.m_romanised = false;
                added.m_position = position;
                // Positions count bytes: for a run at 4 with words of 6 and 3 bytes they are 4 and
                // 10. The size must be read before the move below, which leaves word unspecified.
                position += static_cast<std::int32_t>(word.size());
                added.m_text = std::move(word);
            }
            continue;
        }
        if (current.m_type == item_alphabet_chunk)
            current.m_type = item_word;
        items.push_back(std::move(current));
    }
    return items;
}

void segment_without_spaces(environment& owner, utterance& target)
{
    const auto env = target.m_environment.lock();
    if (!env || env.get() != &owner)
        return;
    target.m_items = segment_text(env, target.m_text, true);
}

void convert_cjk_utterance(environment& owner, utterance& target, bool normalize, bool romanise,
                           const std::function<word_splitter()>& prepare)
{
    // The locked pointer also keeps the environment alive until the conversion ends.
    const auto env = target.m_environment.lock();
    if (!env || env.get() != &owner)
        return;
    auto items = split_cjk_runs(env, target.m_text, prepare());
    if (normalize)
        items = normalize_items(env, items);
    for (auto& current : items)
        owner.convert_item(current, romanise);
    target.m_items = std::move(items);
}

void add_syllable_records(environment& env, const std::shared_ptr<environment>& self, item& target,
                          const std::vector<syllable>& syllables, bool romanise)
{
    // Nothing read: the item keeps its text rather than being romanised to nothing.
    if (syllables.empty())
        return;
    std::string romanisation;
    for (const auto& current : syllables) {
        word_record& record = target.m_records.emplace_back();
        record.m_environment = self;
        record.m_text = current.text;
        record.m_tone = current.tone;
        romanisation += current.text;
    }
    if (romanise) {
        // The joined text carries no tones: "ni" and "hao" give "nihao". With the flag set, the
        // Chinese convert_item would pronounce it as a whole if called again.
        target.m_text = romanisation;
        target.m_romanised = true;
    }
    for (auto& record : target.m_records)
        env.convert_record(record);
}

} // namespace clf
