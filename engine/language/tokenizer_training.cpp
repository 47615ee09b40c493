// Soft confidence-weighted online training of the tokenizer and its text form.

#include <algorithm>
#include <cmath>
#include <charconv>

#include "engine/language/strutil.h"
#include "engine/language/tokenizer.h"

namespace clf {

namespace {

// Winitzki's approximation of the inverse error function, in single precision as trained models
// were made with it.
double erfinv(double x)
{
    // For x strictly between -1 and 1 the logarithm is zero or negative, and so is q. That makes b
    // * b - q at least b * b, so both square roots below get a non-negative argument; x = 0 gives
    // a root of 0.
    const float l = std::log(static_cast<float>((1.0 + x) * (1.0 - x)));
    const auto b = static_cast<float>(l / 2.0f + 4.330746686822499);
    const auto q = static_cast<float>(l * 6.802721088435375);
    const float root = std::sqrt(std::sqrt(b * b - q) - b);
    // The logarithm is the same for x and -x, so the root is only a magnitude and the sign has to
    // be put back.
    return x < 0.0 ? -root : root;
}

constexpr double accuracy_decay = 0.9999;
constexpr double accuracy_step = 1e-4;

} // namespace

std::vector<double> tokenizer::feature_vector(const std::vector<std::string>& padded, std::size_t position) const
{
    // Laid out like m_weights, so a section offset means the same place in both.
    std::vector<double> x(m_weights.size(), 0.0);
    for_each_feature(padded, position, [&](const std::string& feature, std::int32_t dim, std::size_t section) {
        add_feature(feature, dim, x.data() + section);
    });
    return x;
}

std::vector<std::pair<std::size_t, double>> tokenizer::sparse_features(const std::vector<std::string>& padded,
                                                                       std::size_t position) const
{
    std::vector<std::pair<std::size_t, double>> features;
    for_each_feature(padded, position, [&](const std::string& feature, std::int32_t dim, std::size_t section) {
        // The modulo keeps the index inside the feature's own section: hash 23 with dim 10 in
        // section 100 gives 103.
        const auto index = section + feature_hash(feature) % static_cast<std::uint64_t>(static_cast<std::uint32_t>(dim));
        features.emplace_back(index, feature_sign(feature) ? 1.0 : -1.0);
    });
    // Colliding features add up at one index, as in the dense vector.
    std::sort(features.begin(), features.end());
    // Sorting made equal indexes neighbours: (7, -1), (7, 1), (9, 1) becomes (7, 0), (9, 1). A
    // cancelled feature stays as a zero, which adds nothing to the sums in train.
    std::vector<std::pair<std::size_t, double>> merged;
    for (const auto& [index, value] : features) {
        if (!merged.empty() && merged.back().first == index)
            merged.back().second += value;
        else
            merged.emplace_back(index, value);
    }
    return merged;
}

// Learns online from one segmented text: a character that begins a word is labelled 1, any other
// -1, and each position is scored with the weights its predecessors left. The returned running
// accuracy carries over between calls.
double tokenizer::train(const std::vector<std::string>& words)
{
    // The normal quantile of the confidence; at 0.5 it is 0, which makes beta 0 and leaves the
    // variances as they are.
    const double phi = 1.4142135623730951 * erfinv(2.0 * m_confidence - 1.0);
    const double psi = 1.0 + phi * phi / 2.0;
    const double zeta = 1.0 + phi * phi;
    const double c = m_aggressiveness;
    const auto w1 = static_cast<std::size_t>(m_char_unigram_window);

    // Padding of w1 entries on both sides lets the loop below visit just the real characters:
    // "ab", "c" with w1 = 2 gives seven entries, of which j takes 2, 3 and 4.
    std::vector<std::string> sequence(w1, " ");
    std::vector<double> labels(w1, -1.0);
    for (const auto& word : words) {
        const auto characters = strutil::split_utf8(word, true);
        for (std::size_t i = 0; i < characters.size(); ++i) {
            sequence.push_back(characters[i]);
            labels.push_back(i == 0 ? 1.0 : -1.0);
        }
    }
    sequence.insert(sequence.end(), w1, "_");
    labels.insert(labels.end(), w1, -1.0);

    for (std::size_t j = w1; j + w1 < sequence.size(); ++j) {
        const double y = labels[j];
        // Without weights there is no prediction, so the accuracy decays as it does for a wrong
        // character.
        if (m_weights.empty()) {
            m_accuracy = accuracy_decay * m_accuracy;
            continue;
        }
        // Only the non-zero features move: the dense update leaves every other weight as it is,
        // and the sums below run in index order, so the results are the dense ones bit for bit.
        const auto x = sparse_features(sequence, j);
        double margin = 0.0;
        double confidence = 0.0;
        for (const auto& [k, value] : x) {
            margin += m_weights[k] * value;
            confidence += value * value * m_variances[k];
        }
        // From here on a positive margin means that the sign of the score agrees with the label.
        margin *= y;
        const double v = confidence;
        const double alpha_raw = (std::sqrt(v * phi * phi * zeta + margin * margin * phi * phi * phi * phi / 4.0) - margin * psi)
                                 / (v * zeta);
        const double alpha = std::max(alpha_raw, c);
        const double sqrt_u = (std::sqrt(v * (alpha * alpha * phi * phi * v + 4.0)) - alpha * v * phi) / 2.0;
        const double beta = alpha * phi / (sqrt_u + alpha * v * phi);
        for (const auto& [k, value] : x) {
            // Read before either write, because both updates need the old variance.
            const double variance = m_variances[k];
            m_weights[k] += alpha * y * variance * value;
            m_variances[k] = variance - beta * (value * variance) * (value * variance);
        }
        // The margin dates from before the update, so this measures prediction rather than what
        // was just learned; a margin of exactly 0 counts as wrong.
        m_accuracy = accuracy_decay * m_accuracy + (margin > 0.0 ? accuracy_step : 0.0);
    }
    return m_accuracy;
}

// The header numbers form the first row, then one single-cell row per weight follows in index
// order, so a weight's row number is its index plus 1.
std::vector<std::vector<std::string>> tokenizer::to_table() const
{
    std::vector<std::vector<std::string>> rows;
    const auto h = current_header();
    rows.push_back({std::to_string(h.unigram_bits), std::to_string(h.bigram_bits), std::to_string(h.char_unigram_window),
                    std::to_string(h.char_bigram_window), std::to_string(h.type_unigram_window),
                    std::to_string(h.type_bigram_window)});
    rows.reserve(m_weights.size() + 1);
    for (const double weight : m_weights) {
        if (std::fabs(weight) < 1e-4) {
            rows.push_back({"0"});
            continue;
        }
        // The largest double takes 309 digits before the point, so with sign, point and six
        // decimals the text always fits. No terminator is written; written.ptr marks the end.
        char text[400];
        const auto written = std::to_chars(text, text + sizeof text, weight, std::chars_format::fixed, 6);
        rows.push_back({std::string(text, written.ptr)});
    }
    return rows;
}

} // namespace clf
