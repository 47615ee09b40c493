/*
 * Cuts lyric text into typed items in one pass over its UTF-8 characters. Neighbouring characters
 * of one kind gather in a buffer, which becomes an item when a character arrives that does not
 * continue the run; that character is then looked at afresh and may open a run of its own. Outside
 * runs, the currency sign and punctuation marks turn into items directly, and a character of no
 * known class only moves the offset. Positions are byte offsets into the text, not character
 * counts.
 */
#include "engine/language/segmentation.h"

#include <charconv>
#include <limits>

#include <utf8.h>

#include "engine/language/codepoint_class.h"
#include "engine/language/punctuation.h"
#include "engine/language/strutil.h"

namespace clf {

namespace {

enum class run_kind { none, letters, digits, cjk };

std::uint32_t code_point_of(const std::string& character)
{
    // The end marker is empty, and utf8::next would throw on an empty range.
    if (character.empty())
        return 0;
    auto it = character.begin();
    return utf8::next(it, character.end());
}

bool is_ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The decimal value of a digit run; runs beyond 32 bits keep their full value, and a run beyond
// the range of a double saturates at its largest value rather than falling to 0.
double digits_value(const std::string& digits)
{
    double value = 0.0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        return std::numeric_limits<double>::max();
    return value;
}

} // namespace

std::vector<item> segment_text(const std::shared_ptr<environment>& env, const std::string& text, bool drop_spaces)
{
    auto characters = strutil::split_utf8(text, true);
    characters.emplace_back(); // end marker: closes the last run

    std::vector<item> items;
    run_kind run = run_kind::none;
    std::string buffer;
    std::size_t offset = 0;

    auto emit = [&](std::int32_t type, std::size_t position) -> item& {
        items.emplace_back(env, type);
        items.back().m_position = static_cast<std::int32_t>(position);
        return items.back();
    };

    for (const auto& c : characters) {
        const std::size_t next_offset = offset + c.size();
        const std::uint32_t classes = codepoint_class(code_point_of(c));
        const bool letter = !c.empty() && (classes & cp_letter);
        const bool digit = !c.empty() && (classes & cp_digit);
        const bool cjk = !c.empty() && (classes & (cp_ideograph | cp_kana));

        // An apostrophe stays inside a word only when the very next byte is an ASCII letter:
        // "don't" is one chunk, while the apostrophe of "dogs' " takes the ordinary path below.
        if (c == "'" && run == run_kind::letters && next_offset < text.size() && is_ascii_letter(text[next_offset])) {
            buffer += c;
            offset = next_offset;
            continue;
        }

        if (run != run_kind::none) {
            const bool continues = (run == run_kind::letters && letter) || (run == run_kind::digits && digit)
                                   || (run == run_kind::cjk && cjk);
            if (continues) {
                buffer += c;
                offset = next_offset;
                continue;
            }
            // The offset still points at the current character, so the run began buffer.size()
            // bytes earlier: in "ab1" the digit is at 2 and the letters start at 0.
            const std::size_t start = offset - buffer.size();
            if (run == run_kind::digits)
                emit(item_number, start).m_value = digits_value(buffer);
            else
                emit(run == run_kind::letters ? item_alphabet_chunk : item_cjk_chunk, start).m_text = buffer;
            buffer.clear();
            run = run_kind::none;
        }

        if (letter || digit || cjk) {
            run = letter ? run_kind::letters : digit ? run_kind::digits : run_kind::cjk;
            buffer = c;
        } else if (c == "$") {
            emit(item_currency, offset).m_symbol.assign(1, '$');
        } else if (const auto mark = punctuation_class_of(c)) {
            // Only the last item is looked at, so a stretch of spaces gives one "space" item, even
            // with ignored characters between them.
            const bool repeated_space = !items.empty() && items.back().m_type == item_punctuation
                                        && items.back().m_text == "space";
            if (*mark != "space" || (!drop_spaces && !repeated_space))
                emit(item_punctuation, offset).m_text = *mark;
        }
        offset = next_offset;
    }
    return items;
}

} // namespace clf
