/*
 * Loads a joint-sequence model and decodes letters with it by a Viterbi search. Both loaders fill
 * the public tables and settings, then call set_loaded, which numbers the graphone keys and takes
 * the logarithms of the bigram probabilities. decode works from that index and the grapheme limit,
 * so tables changed afterwards have no effect until set_loaded(true) runs again. A key is written
 * "a_b,x_y", letters before the comma and phonemes after it, and "#" marks a word boundary or an
 * empty phoneme side.
 */
#include "engine/language/jsm_model.h"

#include <cmath>
#include <limits>
#include <span>

#include "engine/language/jsm_resource.h"
#include "engine/language/strutil.h"

namespace clf {

jsm_model::jsm_model()
{
    // Probability assumed for a pair of graphones that the table does not list. It must be above
    // zero, or its logarithm would rule out each path with an unlisted pair.
    bigrams.floor = 1e-12;
}

bool jsm_model::load_from_resource(const jsm_resource* resource)
{
    if (resource == nullptr)
        return false;
    const auto data = resource->data();
    if (!data)
        return false;
    allow_empty_graphemes = data->allow_empty_graphemes;
    allow_empty_phonemes = data->allow_empty_phonemes;
    max_graphemes = data->max_graphemes;
    max_phonemes = data->max_phonemes;
    // The settings above are already overwritten if this fails, but set_loaded is not reached, so
    // a new model stays marked as not loaded.
    if (!graphones.assign(data->graphones) || !bigrams.assign(data->bigrams))
        return false;
    set_loaded(true);
    return true;
}

bool jsm_model::load_from_rows(const std::vector<std::vector<std::string>>& rows)
{
    // The first row holds the four settings and the second the two table sizes; both are needed
    // before anything can be indexed.
    if (rows.size() < 2 || rows[0].size() != 4 || rows[1].size() != 2)
        return false;
    allow_empty_graphemes = rows[0][0] == "true";
    allow_empty_phonemes = rows[0][1] == "true";
    max_graphemes = strutil::parse_int32(rows[0][2]);
    max_phonemes = strutil::parse_int32(rows[0][3]);
    // Held in 64 bits so that the sum of two large 32-bit counts cannot overflow in the check
    // below.
    const std::int64_t graphone_rows = strutil::parse_int32(rows[1][0]);
    const std::int64_t bigram_rows = strutil::parse_int32(rows[1][1]);
    // Counts that are negative or announce more rows than the model holds fail the load.
    const std::int64_t available = static_cast<std::int64_t>(rows.size()) - 2;
    if (graphone_rows < 0 || bigram_rows < 0 || graphone_rows + bigram_rows > available)
        return false;
    // Graphones start at row 2 and bigrams follow directly. Counts of 3 and 2 use rows 2 to 4 and
    // 5 to 6, so at least 7 rows are needed; rows beyond that are ignored.
    const std::span<const std::vector<std::string>> all(rows);
    if (!graphones.parse_rows(all.subspan(2, static_cast<std::size_t>(graphone_rows))))
        return false;
    if (!bigrams.parse_rows(all.subspan(2 + static_cast<std::size_t>(graphone_rows), static_cast<std::size_t>(bigram_rows))))
        return false;
    set_loaded(true);
    return true;
}

namespace {

constexpr double impossible = -std::numeric_limits<double>::infinity();
// Upper end of the id range, from which decode counts down for keys the model does not know.
constexpr std::uint32_t unnumbered = std::numeric_limits<std::uint32_t>::max();

std::uint64_t pair_key(std::uint32_t history, std::uint32_t next)
{
    // The history fills the upper 32 bits, so each ordered pair has its own key: (2, 5) gives
    // 8589934597 and (5, 2) another value. The cast must come before the shift, which would
    // otherwise exceed the 32-bit type.
    return (static_cast<std::uint64_t>(history) << 32) | next;
}

// One lattice state: the graphone that ends at this position, its best log score and where the
// best path into it came from.
struct lattice_state {
    std::uint32_t id;
    double score;
    std::size_t from_position;
    std::size_t from_state;
};

using lattice_column = std::vector<lattice_state>;

// "a_b,x_y" yields "x" and "y", while "a,#" yields nothing. A key that does not split into exactly
// two parts, such as the bare boundary, also yields nothing.
std::vector<std::string> phonemes_of_key(const std::string& key)
{
    const auto parts = strutil::split(key, ',');
    if (parts.size() != 2)
        return {};
    auto phonemes = strutil::split(parts[1], '_');
    if (!phonemes.empty() && phonemes.front() == "#")
        return {};
    return phonemes;
}

} // namespace

// Ids are handed out densely in order of first appearance, so keys[id] leads back from a number to
// its key.
std::uint32_t jsm_model::decode_index::id_of(const std::string& key)
{
    const auto [it, inserted] = key_ids.try_emplace(key, static_cast<std::uint32_t>(keys.size()));
    if (inserted)
        keys.push_back(key);
    return it->second;
}

double jsm_model::decode_index::bigram_log(std::uint32_t history, std::uint32_t next) const
{
    const auto found = bigram_logs.find(pair_key(history, next));
    return found == bigram_logs.end() ? floor_log : found->second;
}

// Rebuilds the index from scratch when marking the model loaded. Must not run while another thread
// decodes, since the index is replaced without a lock here.
void jsm_model::set_loaded(bool loaded)
{
    if (loaded) {
        m_index = decode_index{};
        m_index.floor_log = std::log(bigrams.floor);
        // Numbers the boundary even if no table mentions it, because decode looks it up with at(),
        // which throws when the key is absent.
        m_index.id_of("#");
        for (const auto& [chunk, phoneme_chunks] : graphones.entries) {
            auto& candidates = m_index.candidates[chunk];
            // The graphone's own probability is left out: paths are scored by bigrams alone.
            for (const auto& [phoneme_chunk, probability] : phoneme_chunks)
                candidates.push_back(m_index.id_of(chunk + "," + phoneme_chunk));
        }
        for (const auto& [history, nexts] : bigrams.entries) {
            const std::uint32_t history_id = m_index.id_of(history);
            for (const auto& [next, probability] : nexts)
                m_index.bigram_logs[pair_key(history_id, m_index.id_of(next))] = std::log(probability);
        }
    }
    // Stored after the index is complete. The release pairs with the acquire in is_loaded(), so a
    // thread that sees true also sees the whole index.
    m_loaded.store(loaded, std::memory_order_release);
}

// Column t of the lattice holds the graphones that end after t letters, each with its best path
// from the start. Columns are filled left to right, so the column a chunk starts from is complete
// when it is read.
std::vector<graphone> jsm_model::decode(const std::vector<std::string>& letters) const
{
    const std::size_t n = letters.size();
    std::vector<lattice_column> lattice(n + 1);
    const std::uint32_t boundary = m_index.key_ids.at("#");
    lattice[0].push_back({boundary, 0.0, 0, 0});
    // Keys of letters that no graphone covers and the model never numbered.
    std::vector<std::string> extra_keys;

    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t t = i + 1;
        std::string chunk;
        for (std::int32_t j = 1; j <= max_graphemes && static_cast<std::size_t>(j) <= t; ++j) {
            const std::size_t s = t - static_cast<std::size_t>(j);
            // The chunk grows to the left: at the third letter of a, b, c it is "c", then "b_c",
            // then "a_b_c", as far as max_graphemes allows.
            chunk = j == 1 ? letters[s] : letters[s] + "_" + chunk;
            const auto candidates = m_index.candidates.find(chunk);
            if (candidates == m_index.candidates.end())
                continue;
            const auto& sources = lattice[s];
            for (const std::uint32_t id : candidates->second) {
                // The first source is taken even when every path scores impossible, so that
                // every state has a way back to the start of the word.
                double best = impossible;
                std::size_t from = 0;
                for (std::size_t k = 0; k < sources.size(); ++k) {
                    const double x = m_index.bigram_log(sources[k].id, id) + sources[k].score;
                    if (x > best) {
                        best = x;
                        from = k;
                    }
                }
                // Chunks of different lengths differ, so every key enters a column once.
                lattice[t].push_back({id, best, s, from});
            }
        }
        // Keeps each column non-empty, which later chunks and the back-trace depend on when they
        // index a source state.
        if (lattice[t].empty()) {
            // No chunk ends at this letter: it stands alone without phonemes.
            const auto& sources = lattice[i];
            std::size_t from = 0;
            for (std::size_t k = 1; k < sources.size(); ++k)
                if (sources[k].score > sources[from].score)
                    from = k;
            // The "#" phoneme side makes phonemes_of_key return nothing for this letter.
            const std::string key = letters[i] + ",#";
            const auto known = m_index.key_ids.find(key);
            std::uint32_t id;
            if (known != m_index.key_ids.end()) {
                id = known->second;
            } else {
                // Numbered from the top down, apart from the model's keys; such keys have no
                // bigrams, so every transition out of them costs the floor.
                extra_keys.push_back(key);
                // The first such key gets 4294967294, and key_of turns that back into index 0 of
                // extra_keys.
                id = unnumbered - static_cast<std::uint32_t>(extra_keys.size());
            }
            // The score is carried over unchanged, so stepping into an uncovered letter costs
            // nothing.
            lattice[t].push_back({id, sources[from].score, i, from});
        }
    }

    auto key_of = [&](std::uint32_t id) -> const std::string& {
        return id < m_index.keys.size() ? m_index.keys[id] : extra_keys[unnumbered - id - 1];
    };
    // The end of the word is scored as a transition into the boundary, so graphones that commonly
    // end words are favoured. For empty input this is column 0, and the result is empty.
    const auto& last = lattice[n];
    double best = impossible;
    std::size_t end_state = 0;
    for (std::size_t k = 0; k < last.size(); ++k) {
        const double x = m_index.bigram_log(last[k].id, boundary) + last[k].score;
        if (x > best) {
            best = x;
            end_state = k;
        }
    }

    // Back-trace from the end of the word to position 0.
    std::vector<std::pair<std::size_t, std::size_t>> path{{n, end_state}};
    while (path.back().first > 0) {
        const auto& state = lattice[path.back().first][path.back().second];
        path.emplace_back(state.from_position, state.from_state);
    }

    std::vector<graphone> result;
    // The path runs from end to start, so it is walked backwards. Positions 3, 1, 0 give a unit
    // for letter 0 and then one for letters 1 and 2.
    for (std::size_t p = path.size() - 1; p > 0; --p) {
        const auto [a, unused] = path[p];
        const auto [b, b_state] = path[p - 1];
        graphone unit;
        unit.graphemes.assign(letters.begin() + static_cast<std::ptrdiff_t>(a), letters.begin() + static_cast<std::ptrdiff_t>(b));
        unit.phonemes = phonemes_of_key(key_of(lattice[b][b_state].id));
        result.push_back(std::move(unit));
    }
    return result;
}

// Flattens the units, so letters without phonemes leave no trace; decode shows which letters they
// were.
std::vector<std::string> jsm_model::pronounce(const std::vector<std::string>& letters) const
{
    std::vector<std::string> phonemes;
    for (auto& unit : decode(letters))
        for (auto& phoneme : unit.phonemes)
            phonemes.push_back(std::move(phoneme));
    return phonemes;
}

std::vector<std::string> jsm_model::pronounce_word(const std::string& word) const
{
    return pronounce(strutil::split_utf8(word, true));
}

std::vector<std::vector<std::string>> jsm_model::to_rows() const
{
    auto graphone_rows = graphones.to_rows();
    auto bigram_rows = bigrams.to_rows();
    std::vector<std::vector<std::string>> rows;
    rows.push_back({allow_empty_graphemes ? "true" : "false", allow_empty_phonemes ? "true" : "false",
                    std::to_string(max_graphemes), std::to_string(max_phonemes)});
    // The counts come from the exported rows themselves, so they match what follows and
    // load_from_rows can find where the bigrams begin.
    rows.push_back({std::to_string(graphone_rows.size()), std::to_string(bigram_rows.size())});
    rows.insert(rows.end(), graphone_rows.begin(), graphone_rows.end());
    rows.insert(rows.end(), bigram_rows.begin(), bigram_rows.end());
    return rows;
}

} // namespace clf
