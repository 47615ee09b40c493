#pragma once
// Resource kinds that parse language data: text tables, dictionaries with one list of strings per
// key, multi-dictionaries with several lists per key, and arrays of half-precision values.
// Readers take snapshots, as for every resource kind.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/language/resource.h"

namespace clf {

enum table_flags : std::uint32_t {
    table_comma = 0x01,
    table_space = 0x02,
    table_tab = 0x04,
    table_skip_empty = 0x10,
};

using text_table = std::vector<std::vector<std::string>>;

// Rows of fields, one row per line of a string resource (a file source is wrapped on first load).
class table_resource : public resource {
public:
    explicit table_resource(std::unique_ptr<resource> source, std::uint32_t flags = table_comma);
    bool load() override;
    void release() override;

    std::shared_ptr<const text_table> rows() const;
    std::uint32_t flags() const { return m_flags; }

private:
    std::uint32_t m_flags;
    std::shared_ptr<const text_table> m_rows;
};

using dictionary_entries = std::unordered_map<std::string, std::vector<std::string>>;

// Key to the fields after it, built from a table; the last row of a key wins.
class dict_resource : public resource {
public:
    explicit dict_resource(std::unique_ptr<resource> source);
    bool load() override;
    void release() override;

    std::shared_ptr<const dictionary_entries> entries() const;

private:
    std::shared_ptr<const dictionary_entries> m_entries;
};

enum multidict_mode : std::int32_t {
    multidict_plain = 0,
    multidict_cmudict = 1,
    multidict_cedict = 2,
    multidict_single = 3,
};

using multidictionary_entries = std::unordered_map<std::string, std::vector<std::vector<std::string>>>;

// Key to its entries in file order, built from a table by one of the parse modes.
class multidict_resource : public resource {
public:
    explicit multidict_resource(std::unique_ptr<resource> source, std::int32_t mode = multidict_cmudict);
    bool load() override;
    void release() override;

    std::shared_ptr<const multidictionary_entries> entries() const;
    std::int32_t mode() const { return m_mode; }

private:
    std::int32_t m_mode;
    std::shared_ptr<const multidictionary_entries> m_entries;
};

// Little-endian half-precision values of a binary resource, widened to float.
class float_resource : public resource {
public:
    explicit float_resource(std::unique_ptr<resource> source);
    bool load() override;
    void release() override;

    std::shared_ptr<const std::vector<float>> values() const;

private:
    std::shared_ptr<const std::vector<float>> m_values;
};

// One half-precision value widened exactly to single precision.
float half_to_float(std::uint16_t half);

} // namespace clf
