/*
 * Turns a window of notes into sung segments, each with its phonemes and a parallel list of
 * per-phoneme items. convert_lyrics fills the segments and marks which of them belong to the
 * window's step; move_onsets then hands leading consonants to the segment before, so it needs the
 * neighbouring segments too. apply_cluster_carry needs a segment's timings and shifts a little
 * time between successive segments through m_carry. Categories are looked up through
 * dictionary_for, which relies on phonemes and items staying in step.
 */
#include "engine/synth/synth_engine.h"

#include "engine/language/environment.h"
#include "engine/language/phoneme_table.h"
#include "engine/language/records.h"
#include "engine/language/strutil.h"

#include <algorithm>

namespace qlx {

namespace {

note_segment segment_of(const note& n)
{
    note_segment segment;
    segment.source = n;
    return segment;
}

std::size_t phoneme_total(const std::vector<clf::word_record>& syllables)
{
    std::size_t total = 0;
    for (const auto& syllable : syllables)
        total += syllable.m_phonemes.size();
    return total;
}

} // namespace

// The item at the phoneme's own index may name another language, whose dictionary then wins over
// the segment's. An index outside the items, an empty language or a language without a dictionary
// falls back to the segment's, which may be null, so callers check.
const phoneme_dict* synth_engine::dictionary_for(const note_segment& segment, std::int32_t phoneme)
{
    const phoneme_dict* base = get_phoneme_dict(segment, phoneme);
    const auto& items = segment.source.items;
    if (phoneme < 0 || static_cast<std::size_t>(phoneme) >= items.size())
        return base;
    const note_item& item = items[static_cast<std::size_t>(phoneme)];
    if (item.language.empty())
        return base;
    const phoneme_dict* own = qlx::get_phoneme_dict(item.language, item.phoneset);
    return own != nullptr ? own : base;
}

// Walks the notes once with a queue of syllables still to be sung: a text note refills the queue
// and sings its first syllable, and each next_syllable note takes one more. index records how many
// segments existed before each note, because an extension may add none.
conversion_result synth_engine::convert_lyrics(const note_window& window)
{
    conversion_result result;
    auto& segments = result.segments;
    std::vector<std::int32_t> index;
    std::deque<clf::word_record> pending;
    std::deque<note_item> items;

    // Gives the next pending syllable's phonemes, each with the next template item, to a segment.
    auto sing_next_syllable = [&](note_segment& segment) {
        for (const std::string& phoneme : pending.front().m_phonemes) {
            segment.phonemes.push_back(phoneme);
            if (!items.empty()) {
                segment.source.items.push_back(items.front());
                items.pop_front();
            }
        }
        pending.pop_front();
    };

    for (const note& n : window.notes) {
        index.push_back(static_cast<std::int32_t>(segments.size()));
        // A word can have more syllables than notes. When another kind of note follows, extensions
        // included, the leftover phonemes and their items go to the last segment instead of being
        // dropped.
        if (!pending.empty() && n.kind != next_syllable && !segments.empty()) {
            note_segment& last = segments.back();
            for (const auto& syllable : pending)
                last.phonemes.insert(last.phonemes.end(), syllable.m_phonemes.begin(), syllable.m_phonemes.end());
            last.source.items.insert(last.source.items.end(), items.begin(), items.end());
        }
        if (n.kind != next_syllable) {
            pending.clear();
            items.clear();
        }

        switch (n.kind) {
        case silence:
        case leading_rest:
        case trailing_rest:
            segments.push_back(segment_of(n));
            continue;
        case extension:
            if (segments.empty())
                segments.push_back(segment_of(n));
            else
                segments.back().source.duration += n.duration;
            continue;
        case next_syllable:
            segments.push_back(segment_of(n));
            if (!pending.empty())
                sing_next_syllable(segments.back());
            continue;
        default:
            break;
        }

        segments.push_back(segment_of(n));
        // sing_next_syllable appends one item per phoneme, so the note's own items must go first
        // or they would shift against the phonemes.
        segments.back().source.items.clear();
        if (n.kind == phoneme_text) {
            const phoneme_dict* own = get_phoneme_dict(segments.back(), 0);
            std::shared_ptr<clf::environment> language = m_environment;
            std::vector<std::string> kept;
            bool unknown = false;
            const std::vector<std::string> tokens =
                n.text.empty() ? std::vector<std::string>{} : strutil::split(n.text, ' ');
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                const phoneme_dict* dict = own;
                if (i < n.items.size() && !n.items[i].language.empty()) {
                    if (const phoneme_dict* d = qlx::get_phoneme_dict(n.items[i].language, n.items[i].phoneset)) {
                        dict = d;
                        // The last token whose language has a dictionary decides which environment
                        // splits the entire note into syllables.
                        language = get_language_environment(n.items[i].language, n.items[i].phoneset);
                    }
                }
                if (dict == nullptr)
                    continue;
                if (dict->has_phoneme(tokens[i]))
                    kept.push_back(tokens[i]);
                // A phoneme known from the categories alone is kept and still counts as unknown.
                // One such token, or one that was dropped, makes the whole note a single syllable
                // without asking syllabify.
                if (dict->is_unknown(tokens[i]))
                    unknown = true;
            }
            if (kept.empty())
                kept.push_back("sil");
            if (unknown || !language) {
                pending.push_back(clf::word_record{m_environment, n.text, 0, kept});
            } else {
                for (auto& syllable : language->syllabify(kept))
                    pending.push_back(std::move(syllable));
            }
        } else {
            clf::utterance utterance{m_environment, n.text, {}};
            if (m_environment)
                utterance.convert(true, false);
            for (const auto& item : utterance.m_items)
                for (const auto& word : item.m_records)
                    pending.push_back(word);
        }
        std::vector<note_item> template_items = n.items;
        // Fits the items to the phonemes of all syllables: 2 items for 5 phonemes gain 3 default
        // ones, and surplus items are cut off.
        template_items.resize(phoneme_total({pending.begin(), pending.end()}));
        items.assign(template_items.begin(), template_items.end());
        if (!pending.empty())
            sing_next_syllable(segments.back());
    }
    // One entry past the last note, so that differences of index also work at the window's end.
    index.push_back(static_cast<std::int32_t>(segments.size()));

    for (note_segment& segment : segments) {
        if (segment.phonemes.empty()) {
            segment.phonemes.push_back("sil");
            segment.source.items.push_back(note_item{});
        }
    }
    const auto last = static_cast<std::int32_t>(index.size()) - 1;
    const auto at = [&](std::int32_t i) { return index[static_cast<std::size_t>(std::clamp(i, 0, last))]; };
    const std::int32_t total = static_cast<std::int32_t>(segments.size());
    // With 1 context note, 2 step notes of which the second is an extension, and 1 lookahead note,
    // index is 0, 1, 2, 2, 3: first is 1, count is 2 - 1 = 1 and rest is 3 - 2 = 1.
    result.first = at(window.context_count);
    result.count = at(window.context_count + window.step_count) - result.first;
    result.rest = total - at(window.context_count + window.step_count);
    return result;
}

// Moves the consonants before a segment's first vowel, with their items, to the end of the
// previous segment and counts them in borrowed: "s t a" keeps "a" and gives two away. Going
// forward, a segment gives up its own onset before it receives the next one's, so no phoneme
// travels twice.
void synth_engine::move_onsets(conversion_result& result)
{
    auto& segments = result.segments;
    for (std::size_t k = 1; k < segments.size(); ++k) {
        note_segment& segment = segments[k];
        note_segment& before = segments[k - 1];
        auto is_vowel_at = [&](std::size_t i) {
            const phoneme_dict* d = dictionary_for(segment, static_cast<std::int32_t>(i));
            return d != nullptr && d->is_vowel(segment.phonemes[i]);
        };
        bool has_vowel = false;
        for (std::size_t i = 0; i < segment.phonemes.size() && !has_vowel; ++i)
            has_vowel = is_vowel_at(i);
        // Without a vowel the loop below would drain the segment, so rests and consonant-only
        // segments keep their phonemes.
        if (!has_vowel || segment.source.onset_inside)
            continue;
        for (int moved = 0; !segment.phonemes.empty(); ++moved) {
            if (is_vowel_at(0))
                break;
            const phoneme_dict* d = dictionary_for(segment, 0);
            // A semivowel moves only at the head of the onset; after a consonant it stays.
            if (moved > 0 && d != nullptr && d->get_category(segment.phonemes.front()) == clf::phoneme_semivowel)
                break;
            before.phonemes.push_back(segment.phonemes.front());
            segment.phonemes.erase(segment.phonemes.begin());
            if (!segment.source.items.empty()) {
                before.source.items.push_back(segment.source.items.front());
                segment.source.items.erase(segment.source.items.begin());
            }
            ++before.borrowed;
        }
    }
}

void synth_engine::apply_cluster_carry(note_segment& segment)
{
    double duration = segment.source.duration;
    if (m_carry > 0.0) {
        // At most a quarter of a note goes to the debt. With 0.1 owed, a note of 0.5 drops to 0.4
        // and clears it; a note of 0.2 drops to 0.15 and leaves 0.05.
        if (duration > 4.0 * m_carry) {
            duration -= m_carry;
            m_carry = 0.0;
        } else {
            m_carry -= 0.25 * duration;
            duration *= 0.75;
        }
    }
    const std::size_t count = segment.phonemes.size();
    if (count >= 2 && segment.timings.size() >= count) {
        auto category = [&](std::size_t i) {
            const phoneme_dict* d = dictionary_for(segment, static_cast<std::int32_t>(i));
            return d != nullptr ? d->get_category(segment.phonemes[i]) : category_silence;
        };
        // A final stop and semivowel lengthen the segment by half the semivowel's timing, and
        // later segments owe the same amount: a timing of 0.06 adds 0.03 to both. This follows the
        // repayment above, so a segment does not repay its own extension.
        if (category(count - 1) == clf::phoneme_semivowel && category(count - 2) == clf::phoneme_stop) {
            const double owed = 0.5 * segment.timings[count - 1];
            duration += owed;
            m_carry += owed;
        }
    }
    segment.source.duration = duration;
}

} // namespace qlx
