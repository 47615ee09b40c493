#include "tools/language_tables/language_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "tools/language_tables/word_lists.h"

namespace language_tables {

namespace {

constexpr const char* word_boundary = "<S>";
constexpr std::size_t longest_word_key = 11;
constexpr int lowest_word_score = -6836;
constexpr int lowest_bigram_score = -7169;

// Rows that decide common cases whatever the word lists say: an apostrophe ending a word is
// English, a trailing hyphen leans English less strongly, and single letters singers type.
const entry fixed_bigrams[] = {
    {"'<S>", {-4701, -4767, 0}},
    {"-<S>", {-279, -436, -2283}},
    {"<S><S>", {0, 0, 0}},
};
const entry fixed_words[] = {
    {"consequence", {-3913, -3832, 0}},
    {"x", {-3535, 0, -3423}},
    {"u", {-20, -1606, -5577}},
    {"", {0, 0, 0}},
};

using counts = std::map<std::string, std::array<double, 3>>;

std::vector<std::string> bigrams_of(std::string_view word)
{
    std::vector<std::string> keys;
    const std::size_t length = word.size();
    for (std::size_t i = 0; i <= length; ++i) {
        if (i == 0)
            keys.push_back(word_boundary + std::string(word.substr(0, 1)));
        else if (i < length)
            keys.emplace_back(word.substr(i - 1, 2));
        else
            keys.push_back(std::string(word.substr(length - 1, 1)) + word_boundary);
    }
    return keys;
}

// Thousandths of ln P(key | class) relative to the likeliest class, with add-alpha smoothing.
std::vector<entry> score(const counts& counted, double alpha, int lowest)
{
    std::array<double, 3> totals{};
    for (const auto& [key, n] : counted)
        for (int c = 0; c < 3; ++c)
            totals[(std::size_t) c] += n[(std::size_t) c];
    const double vocabulary = static_cast<double>(counted.size());

    std::vector<entry> scored;
    for (const auto& [key, n] : counted) {
        std::array<double, 3> log_p{};
        for (std::size_t c = 0; c < 3; ++c)
            log_p[c] = std::log((n[c] + alpha) / (totals[c] + alpha * vocabulary));
        const double best = *std::max_element(log_p.begin(), log_p.end());
        entry row{key, {}};
        for (std::size_t c = 0; c < 3; ++c)
            row.scores[c] = static_cast<std::int16_t>(std::max<long>(lowest, std::lround(1000.0 * (log_p[c] - best))));
        scored.push_back(row);
    }
    return scored;
}

void fix_rows(std::vector<entry>& rows, const entry* fixed, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        auto found = std::find_if(rows.begin(), rows.end(), [&](const entry& row) { return row.key == fixed[i].key; });
        if (found != rows.end())
            *found = fixed[i];
        else
            rows.push_back(fixed[i]);
    }
}

void sort_rows(std::vector<entry>& rows)
{
    std::sort(rows.begin(), rows.end(), [](const entry& a, const entry& b) {
        if (a.key.size() != b.key.size())
            return a.key.size() > b.key.size();
        return std::memcmp(a.key.data(), b.key.data(), a.key.size()) < 0;
    });
}

void write_table(std::ostringstream& out, const std::vector<entry>& rows, const std::string& prefix, const std::string& name)
{
    out << "constexpr char " << prefix << "Pool[] =";
    std::size_t offset = 0;
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i % 8 == 0)
            out << "\n    \"";
        for (const unsigned char c : rows[i].key) {
            if (c == '"' || c == '\\' || c < 0x20 || c > 0x7e) {
                const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                                      static_cast<char>('0' + (c & 7)), 0};
                out << octal;
            } else {
                out << c;
            }
        }
        offsets.push_back(offset);
        offset += rows[i].key.size();
        if (i % 8 == 7 || i + 1 == rows.size())
            out << "\"";
    }
    out << ";\n\nconstexpr std::uint16_t " << prefix << "Offsets[] = {";
    for (std::size_t i = 0; i < rows.size(); ++i)
        out << (i % 16 == 0 ? "\n    " : " ") << offsets[i] << ",";
    out << "\n};\n\nconstexpr std::uint8_t " << prefix << "Lengths[] = {";
    for (std::size_t i = 0; i < rows.size(); ++i)
        out << (i % 24 == 0 ? "\n    " : " ") << rows[i].key.size() << ",";
    out << "\n};\n\nconstexpr std::int16_t " << prefix << "Scores[][3] = {";
    for (std::size_t i = 0; i < rows.size(); ++i)
        out << (i % 6 == 0 ? "\n    " : " ") << "{ " << rows[i].scores[0] << ", " << rows[i].scores[1] << ", "
            << rows[i].scores[2] << " },";
    out << "\n};\n";
    out << "} // namespace\n\nconst LanguageScoreTable " << name << " { " << prefix << "Pool, " << prefix << "Offsets, "
        << prefix << "Lengths, " << prefix << "Scores, " << rows.size() << " };\n";
}

} // namespace

tables build()
{
    counts words, bigrams;
    const auto& lists = word_lists();
    for (std::size_t c = 0; c < lists.size(); ++c) {
        for (const auto word : lists[c]) {
            if (word.size() <= longest_word_key)
                words[std::string(word)][c] += 1.0;
            for (const auto& key : bigrams_of(word))
                bigrams[key][c] += 1.0;
        }
    }
    tables built{score(words, 0.1, lowest_word_score), score(bigrams, 0.5, lowest_bigram_score)};
    fix_rows(built.words, fixed_words, std::size(fixed_words));
    fix_rows(built.bigrams, fixed_bigrams, std::size(fixed_bigrams));
    sort_rows(built.words);
    sort_rows(built.bigrams);
    return built;
}

std::string write_source(const tables& built)
{
    std::ostringstream out;
    out << "// Generated by tools/language_tables (language_table_writer > lyrics/LanguageScoreTables.cpp);\n"
           "// do not edit.\n"
           "#include \"lyrics/LanguageScoreTable.h\"\n\nnamespace\n{\n";
    write_table(out, built.words, "wordTable", "wordScoreTable");
    out << "\nnamespace\n{\n";
    write_table(out, built.bigrams, "bigramTable", "bigramScoreTable");
    return out.str();
}

} // namespace language_tables
