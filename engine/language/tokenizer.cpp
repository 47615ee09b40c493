/*
 * Scores each character of a text as a possible word start and cuts the text where the score is
 * positive. Characters and their types in a window around the position form features, which are
 * hashed to signed slots in one flat weight array. The header of bits and windows fixes the layout
 * of that array, so the two may only change together. Loading therefore parses and checks
 * everything into local values before it swaps the model in.
 */
#include "engine/language/tokenizer.h"

#include <array>
#include <stdexcept>

#include <utf8.h>

#include "engine/language/codepoint_class.h"
#include "engine/language/strutil.h"

namespace clf {

namespace {

// boundary_score() compares for equality with this mask, so a code point must carry exactly these
// two class bits to count.
constexpr std::uint32_t small_kana_class = cp_kana | cp_small_kana;
// At 29 bits a section has 2^30 slots, which still fits the 32-bit dim passed to the feature
// functions; one more bit would not.
constexpr std::int32_t max_bits = 29;
// Far beyond any real window, small enough that the weight total cannot overflow.
constexpr std::int32_t max_window = 1 << 20;

// utf8::next throws on an empty string or malformed bytes, and that exception passes through
// type_tag() and boundary_score() to the caller.
std::uint32_t first_code_point(const std::string& character)
{
    auto it = character.begin();
    return utf8::next(it, character.end());
}

// Built on first use. Initialisation of a function-local static is thread-safe, which matters
// because several threads may tokenize at once.
const std::array<std::uint32_t, 256>& crc_table()
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> built{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            built[i] = c;
        }
        return built;
    }();
    return table;
}

// Gives 2^(bits + 1) slots, so 0 bits means 2 and 3 bits means 16.
std::size_t section_size(std::int32_t bits)
{
    return std::size_t{2} << bits;
}

} // namespace

tokenizer::tokenizer(std::int32_t unigram_bits, std::int32_t bigram_bits, std::int32_t char_unigram_window,
                     std::int32_t char_bigram_window, std::int32_t type_unigram_window,
                     std::int32_t type_bigram_window, double confidence, double aggressiveness)
    : m_unigram_bits(unigram_bits), m_bigram_bits(bigram_bits), m_char_unigram_window(char_unigram_window),
      m_char_bigram_window(char_bigram_window), m_type_unigram_window(type_unigram_window),
      m_type_bigram_window(type_bigram_window), m_confidence(confidence), m_aggressiveness(aggressiveness)
{
    // The check comes before allocate(), because the header decides the array size and a negative
    // bit count would make the shift undefined.
    if (!valid_header(current_header()))
        throw std::invalid_argument("tokenizer header out of limits");
    allocate();
}

tokenizer::header tokenizer::current_header() const
{
    return {m_unigram_bits,         m_bigram_bits,          m_char_unigram_window,
            m_char_bigram_window,   m_type_unigram_window,  m_type_bigram_window};
}

// One section of d1 slots for each of the 2 * W1 + 1 window positions, then one of d2 slots for
// each of the 2 * W2 bigrams. Type windows add nothing, since type features share the sections of
// the character features. Bits of 3 and windows of 2 give 5 * 16 + 4 * 16 = 144.
std::int64_t tokenizer::weight_count(const header& h)
{
    const auto d1 = static_cast<std::int64_t>(section_size(h.unigram_bits));
    const auto d2 = static_cast<std::int64_t>(section_size(h.bigram_bits));
    return (2 * std::int64_t{h.char_unigram_window} + 1) * d1 + 2 * std::int64_t{h.char_bigram_window} * d2;
}

// W1 needs no lower bound of its own, as T1 >= 0 and T1 <= W1 imply it. The size test must stay
// last: the short-circuit keeps weight_count() from running on bits or windows that would make it
// shift or multiply out of range.
bool tokenizer::valid_header(const header& h)
{
    const bool bits_valid = h.unigram_bits >= 0 && h.unigram_bits <= max_bits && h.bigram_bits >= 0
                            && h.bigram_bits <= max_bits;
    const bool windows_valid = h.char_unigram_window <= max_window && h.type_unigram_window >= 0
                               && h.type_unigram_window <= h.char_unigram_window && h.char_bigram_window >= 0
                               && h.char_bigram_window <= h.char_unigram_window && h.type_bigram_window >= 0
                               && h.type_bigram_window <= h.char_bigram_window;
    return bits_valid && windows_valid && weight_count(h) <= max_weights;
}

void tokenizer::allocate()
{
    const auto n = static_cast<std::size_t>(weight_count(current_header()));
    m_weights.assign(n, 0.0);
    m_variances.assign(n, 1.0);
    m_accuracy = 0.0;
    m_loaded.store(false, std::memory_order_release);
}

void tokenizer::replace_model(const header& parsed, std::vector<double> weights)
{
    m_unigram_bits = parsed.unigram_bits;
    m_bigram_bits = parsed.bigram_bits;
    m_char_unigram_window = parsed.char_unigram_window;
    m_char_bigram_window = parsed.char_bigram_window;
    m_type_unigram_window = parsed.type_unigram_window;
    m_type_bigram_window = parsed.type_bigram_window;
    m_weights = std::move(weights);
    // Takes the size from m_weights, because the parameter has just been moved from. Unit
    // variances let later training start afresh on the loaded weights.
    m_variances.assign(m_weights.size(), 1.0);
    m_accuracy = 0.0;
    m_loaded.store(true, std::memory_order_release);
}

bool tokenizer::load_table(const std::vector<std::vector<std::string>>& rows)
{
    if (rows.size() < 2 || rows[0].size() != 6)
        return false;
    const auto& top = rows[0];
    const header parsed{strutil::parse_int32(top[0]), strutil::parse_int32(top[1]), strutil::parse_int32(top[2]),
                        strutil::parse_int32(top[3]), strutil::parse_int32(top[4]), strutil::parse_int32(top[5])};
    if (!valid_header(parsed))
        return false;
    const auto n = static_cast<std::size_t>(weight_count(parsed));
    // Fewer rows than slots are accepted and the rest stay 0, but extra rows would have no slot to
    // go to.
    if (rows.size() - 1 > n)
        return false;
    // Filled apart from the model, so an empty row found halfway through leaves the current
    // weights untouched.
    std::vector<double> weights(n, 0.0);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].empty())
            return false;
        weights[i - 1] = strutil::parse_double(rows[i][0]);
    }
    replace_model(parsed, std::move(weights));
    return true;
}

bool tokenizer::load_floats(const std::vector<float>& values)
{
    // Six header values plus the two weights that even the smallest model has. This also keeps the
    // subtraction of 6 further down from wrapping around.
    if (values.size() < 8)
        return false;
    std::int32_t fields[6];
    // The range test is written as a negated condition so that NaN, for which both comparisons are
    // false, is refused as well.
    for (int i = 0; i < 6; ++i) {
        // Checked before truncating: a float outside the 32-bit range has no integer value.
        if (!(values[i] > -2147483648.0f && values[i] < 2147483648.0f))
            return false;
        // The fraction is cut off, so 2.9 is read as 2.
        fields[i] = static_cast<std::int32_t>(values[i]);
    }
    const header parsed{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
    if (!valid_header(parsed))
        return false;
    const auto n = static_cast<std::size_t>(weight_count(parsed));
    if (values.size() - 6 > n)
        return false;
    std::vector<double> weights(n, 0.0);
    for (std::size_t j = 6; j < values.size(); ++j)
        weights[j - 6] = values[j];
    replace_model(parsed, std::move(weights));
    return true;
}

// The first matching class wins, so the order matters for a code point with several class bits.
// The spaces around a tag keep it distinct from a real character: a bare "A" would hash to the
// same slot as the letter A, because both kinds of feature share a section.
std::string tokenizer::type_tag(const std::string& character) const
{
    const std::uint32_t classes = codepoint_class(first_code_point(character));
    if ((classes & (cp_space | cp_nul)) != 0)
        return " X ";
    if ((classes & cp_letter) != 0)
        return " A ";
    if ((classes & cp_kana) != 0)
        return " H ";
    if ((classes & cp_ideograph) != 0)
        return " K ";
    return " O ";
}

// A table-driven CRC-32, one byte at a time. Stored weights are addressed through this value, so
// any change to it makes existing models useless.
std::uint64_t tokenizer::feature_hash(const std::string& feature) const
{
    const auto& table = crc_table();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : feature)
        crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Only the lowest bit counts. As 5381 and 31 are both odd, the result is true when the number of
// odd bytes is even: "a" (97) gives 31 * 5381 + 97 = 166908, which is even, so false.
bool tokenizer::feature_sign(const std::string& feature) const
{
    std::uint64_t h = 5381;
    for (const char byte : feature)
        h = 31 * h + static_cast<unsigned char>(byte);
    return (h & 1) != 0;
}

// The slot is the hash modulo the section size, and the sign decides whether its weight is added
// or subtracted, so features that collide can partly cancel instead of always adding up.
void tokenizer::score_feature(const std::string& feature, std::int32_t dim, const double* section, double& score) const
{
    const std::uint64_t i = feature_hash(feature) % static_cast<std::uint64_t>(static_cast<std::uint32_t>(dim));
    score += feature_sign(feature) ? section[i] : -section[i];
}

// Must choose the same slot and sign as score_feature(), or the weights learned from such a vector
// would not be the ones read when scoring.
void tokenizer::add_feature(const std::string& feature, std::int32_t dim, double* section) const
{
    const std::uint64_t i = feature_hash(feature) % static_cast<std::uint64_t>(static_cast<std::uint32_t>(dim));
    section[i] += feature_sign(feature) ? 1.0 : -1.0;
}

void tokenizer::for_each_feature(const std::vector<std::string>& padded, std::size_t position,
                                 const feature_visitor& visit) const
{
    const auto d1 = section_size(m_unigram_bits);
    const auto d2 = section_size(m_bigram_bits);
    const auto w1 = static_cast<std::size_t>(m_char_unigram_window);
    const auto w2 = static_cast<std::size_t>(m_char_bigram_window);
    const std::size_t bigram_start = (2 * w1 + 1) * d1;
    // The windows never reach past the padding: position is at least W1 from either end.
    auto at = [&](std::size_t k, std::size_t window) -> const std::string& { return padded[position + k - window]; };

    // Section k belongs to the character at offset k - W1, so with W1 = 2 section 0 is two
    // characters before the position and section 4 two after. The same character thus has separate
    // weights at each distance.
    for (std::size_t k = 0; k <= 2 * w1; ++k)
        visit(at(k, w1), static_cast<std::int32_t>(d1), k * d1);
    for (std::size_t k = 0; k <= 2 * static_cast<std::size_t>(m_type_unigram_window); ++k)
        visit(type_tag(at(k, w1)), static_cast<std::int32_t>(d1), k * d1);
    // Bigram sections follow all the unigram ones. With W2 = 2 the pairs start at offsets -2, -1,
    // 0 and 1, and the last one reaches offset 2.
    if (w2 > 0)
        for (std::size_t k = 0; k < 2 * w2; ++k)
            visit(at(k, w2) + "_" + at(k + 1, w2), static_cast<std::int32_t>(d2), bigram_start + k * d2);
    for (std::size_t k = 0; k < 2 * static_cast<std::size_t>(m_type_bigram_window); ++k)
        visit(type_tag(at(k, w2)) + "_" + type_tag(at(k + 1, w2)), static_cast<std::int32_t>(d2), bigram_start + k * d2);
}

double tokenizer::boundary_score(const std::vector<std::string>& padded, std::size_t position) const
{
    const auto w1 = static_cast<std::size_t>(m_char_unigram_window);
    // Both ends are checked because for_each_feature() indexes the list without bounds checks.
    // With W1 = 2 and 7 entries, positions 2 to 4 pass.
    if (position < w1 || position + w1 >= padded.size())
        throw std::out_of_range("tokenizer position inside the padding");
    // A small kana belongs to the character before it. A score of 0 is not positive, so tokenize()
    // never starts a word there, whatever the weights say.
    if (codepoint_class(first_code_point(padded[position])) == small_kana_class)
        return 0.0;
    double score = 0.0;
    // The section offset is added to the weights here, so score_feature() only sees its own
    // section and an index below dim.
    for_each_feature(padded, position, [&](const std::string& feature, std::int32_t dim, std::size_t section) {
        score_feature(feature, dim, m_weights.data() + section, score);
    });
    return score;
}

std::vector<std::string> tokenizer::tokenize(const std::vector<std::string>& characters) const
{
    const auto w1 = static_cast<std::size_t>(m_char_unigram_window);
    // Padding of W1 spaces on each side gives the first and last characters a full window.
    std::vector<std::string> padded(w1, " ");
    padded.insert(padded.end(), characters.begin(), characters.end());
    padded.insert(padded.end(), w1, " ");

    // Starts with one empty word to append to. The emptiness test in the loop stops a positive
    // score on the first character from leaving that empty word at the front.
    std::vector<std::string> words(1);
    for (std::size_t p = w1; p < w1 + characters.size(); ++p) {
        if (boundary_score(padded, p) > 0.0 && !words.back().empty())
            words.emplace_back();
        words.back() += padded[p];
    }
    // Only empty input, or input of empty strings with no window to reject them, could leave the
    // last word empty; dropping it makes empty text give no words.
    if (words.back().empty())
        words.pop_back();
    return words;
}

} // namespace clf
