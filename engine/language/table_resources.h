#pragma once
// Resource kinds that parse language data: text tables, dictionaries with one list of strings per
// key, multi-dictionaries with several lists per key, and arrays of half-precision values.
// Readers take snapshots, as for every resource kind.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/language/multidictionary.h"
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
class table_resource : public data_resource<text_table> {
public:
    explicit table_resource(std::unique_ptr<resource> source, std::uint32_t flags = table_comma);

    std::shared_ptr<const text_table> rows() const { return snapshot(); }
    std::uint32_t flags() const { return m_flags; }

protected:
    std::shared_ptr<const text_table> build() override;

private:
    std::uint32_t m_flags;
};

using dictionary_entries = std::unordered_map<std::string, std::vector<std::string>>;

// Key to the fields after it, built from a table; the last row of a key wins.
class dict_resource : public data_resource<dictionary_entries> {
public:
    explicit dict_resource(std::unique_ptr<resource> source);

    std::shared_ptr<const dictionary_entries> entries() const { return snapshot(); }

protected:
    std::shared_ptr<const dictionary_entries> build() override;
};

enum multidict_mode : std::int32_t {
    multidict_plain = 0,
    multidict_cmudict = 1,
    multidict_cedict = 2,
    multidict_single = 3,
};

// Key to its entries in file order, built from a table by one of the parse modes. A table read
// from a file is parsed once: its dictionary is stored beside it (stored_dictionary.h) and read
// from there while the text stays the same.
class multidict_resource : public data_resource<multidictionary> {
public:
    explicit multidict_resource(std::unique_ptr<resource> source, std::int32_t mode = multidict_cmudict);

    std::shared_ptr<const multidictionary> entries() const { return snapshot(); }
    std::int32_t mode() const { return m_mode; }

protected:
    std::shared_ptr<const multidictionary> build() override;

private:
    std::int32_t m_mode;
};

// Little-endian half-precision values of a binary resource, widened to float.
class float_resource : public data_resource<std::vector<float>> {
public:
    explicit float_resource(std::unique_ptr<resource> source);

    std::shared_ptr<const std::vector<float>> values() const { return snapshot(); }

protected:
    std::shared_ptr<const std::vector<float>> build() override;
};

// One half-precision value widened exactly to single precision.
float half_to_float(std::uint16_t half);

} // namespace clf
