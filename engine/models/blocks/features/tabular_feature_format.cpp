/*
 * Turns a row of strings into a fixed-length feature vector and holds the name tables used for it.
 * create reads the column lists from the payload, configure_children binds the normalizer and
 * tables among the children, and encode_row then writes three consecutive parts: one one-hot block
 * per table, the flags, and the normalized numbers. feature_size adds up the same parts, so a
 * change to the layout has to be made in both methods. encode_row changes no member, only the
 * vector it is given.
 */
#include "engine/models/blocks/features/tabular_feature_format.h"

#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/normalizers/normalizers.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace qlslab {

namespace {

const std::string& field_at(const std::vector<std::string>& row, std::int32_t column)
{
    // The sign is tested before the cast, which would turn -1 into a huge index. Row lengths are
    // known only here, so the upper bound is checked for each access.
    if (column < 0 || static_cast<std::size_t>(column) >= row.size())
        throw std::out_of_range("table row has no column " + std::to_string(column));
    return row[static_cast<std::size_t>(column)];
}

float parse_number(const std::string& field)
{
    const char* begin = field.c_str();
    char* end = nullptr;
    // strtof sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const float x = std::strtof(begin, &end);
    // An empty field or one that starts with other text leaves end at begin.
    if (end == begin)
        throw std::invalid_argument("no number in table field \"" + field + "\"");
    if (errno == ERANGE)
        throw std::out_of_range("number out of range in table field \"" + field + "\"");
    return x;
}

bool has_negative(const std::vector<std::int32_t>& columns)
{
    return std::any_of(columns.begin(), columns.end(), [](std::int32_t c) { return c < 0; });
}

} // namespace

// Lookup table

std::unique_ptr<hnni::component> lookup_table::create(hnni::backend* owner, const unsigned char* data, int size)
{
    auto table = std::make_unique<lookup_table>(owner);
    payload_reader in(data, size);
    if (size < 4 || !in.string_list(table->names))
        return nullptr;
    return table;
}

std::unique_ptr<hnni::component> lookup_table::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<lookup_table>(clone_backend(pool));
    copy->names = names;
    return clone_children(*this, std::move(copy), pool);
}

bool lookup_table::configure_children()
{
    m_index.clear();
    // Positions start at 1 to keep 0 for unknown names. emplace keeps the first entry, so for the
    // names a, b, a the index of a is 1, while the table's one-hot block still has four slots.
    for (std::size_t i = 0; i < names.size(); ++i)
        m_index.emplace(names[i], static_cast<std::int32_t>(i + 1));
    return true;
}

int lookup_table::index_of(const std::string& name) const
{
    const auto found = m_index.find(name);
    return found == m_index.end() ? 0 : found->second;
}

// Tabular feature format

std::unique_ptr<hnni::component> tabular_feature_format::create(hnni::backend* owner, const unsigned char* data,
                                                                int size)
{
    std::int32_t c = 0;
    std::int32_t f = 0;
    std::int32_t n = 0;
    auto format = std::make_unique<tabular_feature_format>(owner);
    payload_reader in(data, size);
    if (size < 16 || !in.i32(format->table_count) || !in.i32(c) || !in.i32(f) || !in.i32(n))
        return nullptr;
    if (c < 0 || f < 0 || n < 0)
        return nullptr;
    // Four header words plus one word per column, counted in 64 bits because three large counts
    // could overflow 32. Two categorical, one flag and three numeric columns need 4 × (2 + 1 + 3 +
    // 4) = 40 bytes. The array reads below rely on this check, as their results are not tested.
    const std::int64_t needed = 4 * (static_cast<std::int64_t>(c) + f + n + 4);
    if (size < needed)
        return nullptr;
    in.i32_array(format->categorical_columns, c);
    in.i32_array(format->flag_columns, f);
    in.i32_array(format->numeric_columns, n);
    return format;
}

std::unique_ptr<hnni::component> tabular_feature_format::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<tabular_feature_format>(clone_backend(pool));
    copy->table_count = table_count;
    copy->categorical_columns = categorical_columns;
    copy->flag_columns = flag_columns;
    copy->numeric_columns = numeric_columns;
    return clone_children(*this, std::move(copy), pool);
}

bool tabular_feature_format::configure_children()
{
    tables.clear();
    normalizer = nullptr;
    // The sign test comes first so that a negative count is never cast to an unsigned size. The
    // extra child is the normalizer.
    if (table_count < 0 || m_children.size() != static_cast<std::size_t>(table_count) + 1)
        return false;
    // normalizer_base is not a component type, so the cast goes across to the other base of the
    // concrete normalizer.
    normalizer = dynamic_cast<normalizer_base*>(m_children[0].get());
    if (normalizer == nullptr)
        return false;
    for (std::int32_t k = 1; k <= table_count; ++k) {
        auto* table = child_as<lookup_table>(*this, static_cast<std::size_t>(k));
        if (table == nullptr)
            return false;
        tables.push_back(table);
    }
    // One table per one-hot column, non-negative columns, and statistics for every number.
    if (categorical_columns.size() != tables.size() || has_negative(categorical_columns)
        || has_negative(flag_columns) || has_negative(numeric_columns))
        return false;
    const int features = normalizer->feature_count();
    // A negative count means the normalizer has no statistics and takes any index.
    return features < 0 || static_cast<std::size_t>(features) >= numeric_columns.size();
}

int tabular_feature_format::feature_size() const
{
    std::size_t size = flag_columns.size() + numeric_columns.size();
    // Each table takes one slot more than it has names, for the unknown name. Tables of 3 and 2
    // names, one flag and two numbers give 4 + 3 + 1 + 2 = 10.
    for (const lookup_table* table : tables)
        size += table->names.size() + 1;
    return static_cast<int>(size);
}

void tabular_feature_format::encode_row(hnni::vector* out, const std::vector<std::string>& row) const
{
    hnni::require_size(*out, feature_size(), "table row features");
    // Each one-hot block gets a single 1 below, so the remaining slots must be cleared first. If a
    // field throws later, out is left partly filled.
    out->zero();
    int pos = 0;
    for (std::size_t k = 0; k < tables.size(); ++k) {
        // An unknown name sets slot 0 of its block. With a first table of 3 names, the second
        // block starts at 4, and its second name sets element 6.
        out->set(pos + tables[k]->index_of(field_at(row, categorical_columns[k])), 1.0f);
        pos += static_cast<int>(tables[k]->names.size()) + 1;
    }
    for (std::int32_t column : flag_columns) {
        const std::string& field = field_at(row, column);
        out->set(pos++, field == "1" || field == "true" || field == "True" ? 1.0f : 0.0f);
    }
    for (std::size_t k = 0; k < numeric_columns.size(); ++k) {
        const float x = parse_number(field_at(row, numeric_columns[k]));
        // Statistics go by position in numeric_columns, not by table column: for the columns 7 and
        // 2, row[2] uses statistic 1. Values are clamped where the normalizer supports it.
        out->set(pos + static_cast<int>(k), normalizer->normalize_value(static_cast<int>(k), x, true));
    }
}

} // namespace qlslab
