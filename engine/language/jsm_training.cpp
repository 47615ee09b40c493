/*
 * Learns a joint-sequence model from a pronunciation dictionary. train() makes a pair of each word
 * and pronunciation, and train_graphones() runs a fixed number of epochs over the lattices of
 * these pairs, where a point (i, k) means that i letters and k phonemes have been consumed.
 * align() then walks a lattice of the same shape, taking the best edge where training sums over
 * edges, and estimate_bigrams() counts neighbours in the resulting sequences. The graphone table
 * has to be finished before alignment starts, and train() gives both steps the same settings.
 */
#include "engine/language/jsm_training.h"

#include <cmath>
#include <ostream>
#include <unordered_map>

#include "engine/language/strutil.h"

namespace clf {

namespace {

struct training_pair {
    std::vector<std::string> letters;
    std::vector<std::string> phonemes;
};

// A word with three pronunciations gives three pairs with equal letters, each trained with the
// same weight; a word without pronunciations gives none.
std::vector<training_pair> make_pairs(const multidictionary_entries& dictionary)
{
    std::vector<training_pair> pairs;
    for (const auto& [word, pronunciations] : dictionary) {
        const auto letters = strutil::split_utf8(word, true);
        for (const auto& pronunciation : pronunciations)
            pairs.push_back({letters, pronunciation});
    }
    return pairs;
}

// Parts begin to begin + length - 1 joined by "_", or "#" for none.
std::string chunk(const std::vector<std::string>& parts, std::size_t begin, std::size_t length)
{
    // Returning early also keeps parts[begin] from being read when begin equals the size, as it
    // does for an empty chunk at the end of a word.
    if (length == 0)
        return "#";
    std::string joined = parts[begin];
    for (std::size_t i = begin + 1; i < begin + length; ++i) {
        joined += '_';
        joined += parts[i];
    }
    return joined;
}

// The allowed edges into a lattice point (i, k): j letters and m symbols, j ascending then m.
template <typename visit>
void for_each_edge_into(std::size_t i, std::size_t k, const jsm_settings& settings, visit&& each)
{
    // With empty phonemes allowed but not empty graphemes, and both maxima 2, the point (1, 1)
    // gets the edges (1, 0) and (1, 1), while a point (0, k) gets none. The pair (0, 0) is left
    // out because it would lead from a point to itself. The order matters to align(), which keeps
    // the first of equally good edges.
    const std::int32_t j_first = settings.allow_empty_graphemes ? 0 : 1;
    const std::int32_t m_first = settings.allow_empty_phonemes ? 0 : 1;
    for (std::int32_t j = j_first; j <= settings.max_graphemes && static_cast<std::size_t>(j) <= i; ++j)
        for (std::int32_t m = m_first; m <= settings.max_phonemes && static_cast<std::size_t>(m) <= k; ++m)
            if (j != 0 || m != 0)
                each(static_cast<std::size_t>(j), static_cast<std::size_t>(m));
}

// Graphones interned to numbers, so that an epoch is arithmetic over arrays. The lattice of every
// pair keeps the numbers of its edges, found once before the first epoch.
class interned_training {
public:
    // The pairs are needed only during construction, since the lattices hold numbers and sizes
    // instead of text.
    interned_training(const std::vector<training_pair>& pairs, const jsm_settings& settings)
        : m_settings(settings)
    {
        for (const auto& pair : pairs)
            m_lattices.push_back(make_lattice(pair));
    }

    // One epoch: expectation over every pair, then maximisation. Returns (total, delta).
    std::pair<double, double> epoch()
    {
        double total = 0.0;
        for (const auto& lattice : m_lattices)
            total += expect(lattice);
        // Probabilities change only here, after every lattice has been counted, so all pairs of an
        // epoch see the same table. The total is the sum of the pair likelihoods under the table
        // from before the update.
        return {total, maximize()};
    }

    jsm_table table(double floor) const
    {
        jsm_table result;
        result.floor = floor;
        // Graphones that never received a count are left out and so answer with the floor; after
        // zero epochs the table is empty.
        for (std::size_t id = 0; id < m_graphones.size(); ++id)
            if (m_in_table[id])
                result.entries[m_graphones[id].first][m_graphones[id].second] = m_probability[id];
        return result;
    }

private:
    // A step that consumes j letters and m phonemes; id indexes the parallel per-graphone arrays.
    struct edge {
        std::uint32_t j, m, id;
    };
    // The point (i, k) has the index i * (phonemes + 1) + k. With 3 letters and 2 phonemes there
    // are 12 points, and (2, 1) is number 7; an edge with j = 1 and m = 1 into it starts at 7 - 3
    // - 1 = 3, which is (1, 0).
    struct lattice {
        std::size_t letters, phonemes;
        std::vector<std::vector<edge>> edges_into; // per point (i, k), row-major
    };

    // Equal graphones from different pairs share one number, which is what pools their counts. The
    // next number is the current size of m_graphones, so the five arrays below must grow together.
    std::uint32_t intern(const std::string& graphemes, const std::string& phonemes)
    {
        const std::string key = graphemes + "," + phonemes;
        const auto [it, inserted] = m_ids.try_emplace(key, static_cast<std::uint32_t>(m_graphones.size()));
        if (inserted) {
            m_graphones.emplace_back(graphemes, phonemes);
            m_probability.push_back(1e-12); // the uniform start: every graphone at the floor
            m_in_table.push_back(false);
            m_counts.push_back(0.0);
            m_in_counts.push_back(false);
        }
        return it->second;
    }

    lattice make_lattice(const training_pair& pair)
    {
        lattice result{pair.letters.size(), pair.phonemes.size(), {}};
        result.edges_into.resize((result.letters + 1) * (result.phonemes + 1));
        for (std::size_t i = 0; i <= result.letters; ++i)
            for (std::size_t k = 0; k <= result.phonemes; ++k)
                for_each_edge_into(i, k, m_settings, [&](std::size_t j, std::size_t m) {
                    // The chunks end at the point: j letters from i - j and m phonemes from k - m.
                    const auto id = intern(chunk(pair.letters, i - j, j), chunk(pair.phonemes, k - m, m));
                    result.edges_into[i * (result.phonemes + 1) + k].push_back(
                        {static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(m), id});
                });
        return result;
    }

    // Forward-backward pass over one pair. m_forward holds the summed probability of all ways to
    // reach a point from the origin, m_backward that of all ways from the point to the end, and
    // their product around an edge gives the share of alignments that use it. Returns the
    // likelihood of the pair.
    double expect(const lattice& l)
    {
        const std::size_t width = l.phonemes + 1;
        const std::size_t points = (l.letters + 1) * width;
        m_forward.assign(points, 0.0);
        m_backward.assign(points, 0.0);
        m_forward[0] = 1.0;
        // An edge always starts at a smaller index than it ends, so ascending order finds each
        // predecessor finished.
        for (std::size_t point = 1; point < points; ++point) {
            double sum = 0.0;
            for (const auto& e : l.edges_into[point])
                sum += m_probability[e.id] * m_forward[point - e.j * width - e.m];
            m_forward[point] = sum;
        }
        // Backward over the same edges, read from their far end.
        m_backward[points - 1] = 1.0;
        // Descending order completes a point's backward value before it is passed on to its
        // predecessors.
        for (std::size_t point = points; point-- > 0;)
            for (const auto& e : l.edges_into[point])
                m_backward[point - e.j * width - e.m] += m_probability[e.id] * m_backward[point];
        const double g = m_forward[points - 1];
        // No alignment carries any probability, so the pair adds no counts and the division by g
        // is avoided.
        if (g == 0.0)
            return 0.0;
        for (std::size_t point = 1; point < points; ++point)
            for (const auto& e : l.edges_into[point]) {
                // Adds the expected number of uses. For one letter and one phoneme with only empty
                // phonemes allowed, the sole full path is the edge (1, 1), so its graphone gets p
                // * 1 * 1 / p = 1. Edges on no full path get 0 but are still flagged, so
                // maximize() stores them as 0.
                m_counts[e.id] += m_probability[e.id] * m_forward[point - e.j * width - e.m] * m_backward[point] / g;
                m_in_counts[e.id] = true;
            }
        return g;
    }

    // Normalises over all graphones at once, so the table is a joint distribution and not one per
    // grapheme chunk: counts of 3 and 1 become 0.75 and 0.25. The returned delta sums the absolute
    // changes and approaches 0 as training settles.
    double maximize()
    {
        double sum = 0.0;
        bool any = false;
        for (std::size_t id = 0; id < m_counts.size(); ++id)
            if (m_in_counts[id]) {
                sum += m_counts[id];
                any = true;
            }
        if (!any)
            return 0.0;
        double delta = 0.0;
        for (std::size_t id = 0; id < m_counts.size(); ++id) {
            if (!m_in_counts[id])
                continue;
            const double p = m_counts[id] / sum;
            delta += std::fabs(m_probability[id] - p);
            m_probability[id] = p;
            m_in_table[id] = true;
            // Cleared for the next epoch, as expect() only adds.
            m_counts[id] = 0.0;
        }
        return delta;
    }

    jsm_settings m_settings;
    std::vector<lattice> m_lattices;
    std::unordered_map<std::string, std::uint32_t> m_ids;
    std::vector<std::pair<std::string, std::string>> m_graphones;
    std::vector<double> m_probability;
    std::vector<bool> m_in_table;
    std::vector<double> m_counts;
    std::vector<bool> m_in_counts;
    std::vector<double> m_forward;
    std::vector<double> m_backward;
};

} // namespace

jsm_table train_graphones(const multidictionary_entries& dictionary, std::int32_t epochs,
                          const jsm_settings& settings, std::ostream& progress)
{
    interned_training training(make_pairs(dictionary), settings);
    // The number of epochs alone ends the loop; the total and the delta are just reported.
    for (std::int32_t e = 1; e <= epochs; ++e) {
        progress << "Epoch " << e << std::endl;
        const auto [total, delta] = training.epoch();
        progress << "  Total likelihood = " << total << std::endl;
        progress << "  Delta = " << delta << std::endl;
    }
    return training.table(1e-12);
}

// Finds the best path by dynamic programming: best_value holds the highest product of graphone
// probabilities up to each point, and back the point it came from.
std::vector<graphone> align(const std::vector<std::string>& letters, const std::vector<std::string>& phonemes,
                            const jsm_settings& settings, const jsm_table& graphones, double& probability)
{
    const std::size_t width = phonemes.size() + 1;
    const std::size_t points = (letters.size() + 1) * width;
    std::vector<double> best_value(points, 0.0);
    std::vector<std::pair<std::size_t, std::size_t>> back(points, {0, 0});
    best_value[0] = 1.0;
    for (std::size_t i = 0; i <= letters.size(); ++i)
        for (std::size_t k = 0; k <= phonemes.size(); ++k) {
            if (i == 0 && k == 0)
                continue;
            // Starting below 0 lets an edge of probability 0, which training can store, still set
            // the back pointer.
            double best = -1.0;
            std::pair<std::size_t, std::size_t> from{0, k};
            for_each_edge_into(i, k, settings, [&](std::size_t j, std::size_t m) {
                const double v = graphones.probability(chunk(letters, i - j, j), chunk(phonemes, k - m, m))
                                 * best_value[(i - j) * width + (k - m)];
                if (v > best) {
                    best = v;
                    from = {i - j, k - m};
                }
            });
            best_value[i * width + k] = best;
            back[i * width + k] = from;
        }

    // The trace follows the best path to the origin, through the border too, so that a silent
    // first letter keeps its graphone. A point that no edge reaches points nowhere closer and
    // ends the trace.
    std::vector<std::pair<std::size_t, std::size_t>> path{{letters.size(), phonemes.size()}};
    while (path.back() != std::pair<std::size_t, std::size_t>{0, 0}) {
        const auto [i, k] = path.back();
        const auto from = back[i * width + k];
        if (from.first + from.second >= i + k)
            break;
        path.push_back(from);
    }

    std::vector<graphone> sequence;
    // The path was collected from the end to the origin, so it is read in reverse to give word
    // order. For the path (2, 1), (1, 1), (0, 0) the first unit takes letter 0 with phoneme 0, the
    // second letter 1 with no phonemes.
    for (std::size_t p = path.size() - 1; p > 0; --p) {
        const auto [ai, ak] = path[p];
        const auto [bi, bk] = path[p - 1];
        graphone unit;
        unit.graphemes.assign(letters.begin() + static_cast<std::ptrdiff_t>(ai), letters.begin() + static_cast<std::ptrdiff_t>(bi));
        unit.phonemes.assign(phonemes.begin() + static_cast<std::ptrdiff_t>(ak), phonemes.begin() + static_cast<std::ptrdiff_t>(bk));
        sequence.push_back(std::move(unit));
    }
    probability = best_value[points - 1];
    return sequence;
}

std::string graphone_key(const graphone& unit)
{
    // Bigrams need a graphone as one string, unlike the graphone table, which is looked up by its
    // two halves: the letters p, h with the phoneme f give "p_h,f".
    return strutil::join(unit.graphemes, '_') + "," + (unit.phonemes.empty() ? "#" : strutil::join(unit.phonemes, '_'));
}

jsm_table estimate_bigrams(const std::vector<std::vector<graphone>>& sequences)
{
    jsm_table bigrams;
    bigrams.floor = 1e-12;
    for (const auto& sequence : sequences) {
        if (sequence.empty())
            continue;
        std::vector<std::string> keys;
        for (const auto& unit : sequence)
            keys.push_back(graphone_key(unit));
        // A sequence of one graphone skips this loop and yields just the two boundary bigrams
        // below.
        for (std::size_t i = 0; i + 1 < keys.size(); ++i)
            bigrams.slot(keys[i], keys[i + 1]) += 1.0;
        bigrams.slot("#", keys.front()) += 1.0;
        bigrams.slot(keys.back(), "#") += 1.0;
    }
    for (auto& [key, symbols] : bigrams.entries) {
        // Each key is normalised by itself, giving the probability of the next graphone after this
        // one: followers counted 2 and 1 become about 2/3 and 1/3. Every row holds at least one
        // count, so the sum is not 0.
        double sum = 0.0;
        for (const auto& [symbol, value] : symbols)
            sum += value;
        for (auto& [symbol, value] : symbols)
            value /= sum;
    }
    return bigrams;
}

std::unique_ptr<jsm_model> train(const multidictionary_entries& dictionary, std::int32_t epochs,
                                 const jsm_settings& settings, std::ostream& progress)
{
    auto model = std::make_unique<jsm_model>();
    model->allow_empty_graphemes = settings.allow_empty_graphemes;
    model->allow_empty_phonemes = settings.allow_empty_phonemes;
    model->max_graphemes = settings.max_graphemes;
    model->max_phonemes = settings.max_phonemes;
    model->graphones = train_graphones(dictionary, epochs, settings, progress);

    std::vector<std::vector<graphone>> sequences;
    // Pairs are built anew and aligned with the finished table; only the sequences are kept, not
    // their probabilities.
    for (const auto& pair : make_pairs(dictionary)) {
        double probability = 0.0;
        sequences.push_back(align(pair.letters, pair.phonemes, settings, model->graphones, probability));
    }
    model->bigrams = estimate_bigrams(sequences);
    return model;
}

} // namespace clf
