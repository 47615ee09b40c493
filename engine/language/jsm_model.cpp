#include "engine/language/jsm_model.h"

#include <cmath>
#include <limits>
#include <span>

#include "engine/language/jsm_resource.h"
#include "engine/language/strutil.h"

namespace clf {

jsm_model::jsm_model()
{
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
    if (!graphones.assign(data->graphones) || !bigrams.assign(data->bigrams))
        return false;
    set_loaded(true);
    return true;
}

bool jsm_model::load_from_rows(const std::vector<std::vector<std::string>>& rows)
{
    if (rows.size() < 2 || rows[0].size() != 4 || rows[1].size() != 2)
        return false;
    allow_empty_graphemes = rows[0][0] == "true";
    allow_empty_phonemes = rows[0][1] == "true";
    max_graphemes = strutil::parse_int32(rows[0][2]);
    max_phonemes = strutil::parse_int32(rows[0][3]);
    const std::int64_t graphone_rows = strutil::parse_int32(rows[1][0]);
    const std::int64_t bigram_rows = strutil::parse_int32(rows[1][1]);
    // Counts that are negative or announce more rows than the model holds fail the load.
    const std::int64_t available = static_cast<std::int64_t>(rows.size()) - 2;
    if (graphone_rows < 0 || bigram_rows < 0 || graphone_rows + bigram_rows > available)
        return false;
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

// One lattice state: the graphone that ends at this position, its best log score and where the
// best path into it came from.
struct lattice_state {
    std::string key;
    double score = impossible;
    std::size_t from_position = 0;
    std::size_t from_state = 0;
};

using lattice_column = std::vector<lattice_state>;

lattice_state& state_for(lattice_column& column, const std::string& key)
{
    for (auto& state : column)
        if (state.key == key)
            return state;
    column.push_back({key});
    return column.back();
}

double log_probability(const jsm_symbol_map* row, const std::string& symbol, double floor)
{
    if (row != nullptr) {
        const auto value = row->find(symbol);
        if (value != row->end())
            return std::log(value->second);
    }
    return std::log(floor);
}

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

std::vector<graphone> jsm_model::decode(const std::vector<std::string>& letters) const
{
    const std::size_t n = letters.size();
    std::vector<lattice_column> lattice(n + 1);
    lattice[0].push_back({"#", 0.0});

    // Bigram rows of every state, looked up once per state instead of once per candidate.
    auto bigram_rows_of = [&](const lattice_column& column) {
        std::vector<const jsm_symbol_map*> rows;
        rows.reserve(column.size());
        for (const auto& state : column) {
            const auto row = bigrams.entries.find(state.key);
            rows.push_back(row == bigrams.entries.end() ? nullptr : &row->second);
        }
        return rows;
    };

    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t t = i + 1;
        std::string chunk;
        for (std::int32_t j = 1; j <= max_graphemes && static_cast<std::size_t>(j) <= t; ++j) {
            const std::size_t s = t - static_cast<std::size_t>(j);
            chunk = j == 1 ? letters[s] : letters[s] + "_" + chunk;
            const auto candidates = graphones.entries.find(chunk);
            if (candidates == graphones.entries.end())
                continue;
            const auto& sources = lattice[s];
            const auto rows = bigram_rows_of(sources);
            for (const auto& [phoneme_chunk, probability] : candidates->second) {
                const std::string key = chunk + "," + phoneme_chunk;
                // The first source is taken even when every path scores impossible, so that
                // every state has a way back to the start of the word.
                double best = impossible;
                std::size_t from = 0;
                for (std::size_t k = 0; k < sources.size(); ++k) {
                    const double x = log_probability(rows[k], key, bigrams.floor) + sources[k].score;
                    if (x > best) {
                        best = x;
                        from = k;
                    }
                }
                auto& state = state_for(lattice[t], key);
                state.score = best;
                state.from_position = s;
                state.from_state = from;
            }
        }
        if (lattice[t].empty()) {
            // No chunk ends at this letter: it stands alone without phonemes.
            const auto& sources = lattice[i];
            std::size_t from = 0;
            for (std::size_t k = 1; k < sources.size(); ++k)
                if (sources[k].score > sources[from].score)
                    from = k;
            lattice[t].push_back({letters[i] + ",#", sources[from].score, i, from});
        }
    }

    const auto& last = lattice[n];
    const auto end_rows = bigram_rows_of(last);
    double best = impossible;
    std::size_t end_state = 0;
    for (std::size_t k = 0; k < last.size(); ++k) {
        const double x = log_probability(end_rows[k], "#", bigrams.floor) + last[k].score;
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
    for (std::size_t p = path.size() - 1; p > 0; --p) {
        const auto [a, unused] = path[p];
        const auto [b, b_state] = path[p - 1];
        graphone unit;
        unit.graphemes.assign(letters.begin() + static_cast<std::ptrdiff_t>(a), letters.begin() + static_cast<std::ptrdiff_t>(b));
        unit.phonemes = phonemes_of_key(lattice[b][b_state].key);
        result.push_back(std::move(unit));
    }
    return result;
}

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
    rows.push_back({std::to_string(graphone_rows.size()), std::to_string(bigram_rows.size())});
    rows.insert(rows.end(), graphone_rows.begin(), graphone_rows.end());
    rows.insert(rows.end(), bigram_rows.begin(), bigram_rows.end());
    return rows;
}

} // namespace clf
