#pragma once
// One row of a text table (one string per column) to one feature vector: one-hot codes
// through name tables, 0/1 flags and normalized numbers. Read-only after loading; one thread
// at a time per output vector.

#include "engine/inference/component.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qlslab {

class normalizer_base;

// Names with their 1-based positions; 0 stands for a name not in the table.
class lookup_table : public hnni::component {
public:
    using hnni::component::component;
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    bool configure_children() override;

    int index_of(const std::string& name) const;

    std::vector<std::string> names;

private:
    std::unordered_map<std::string, std::int32_t> m_index;
};

class tabular_feature_format : public hnni::component {
public:
    using hnni::component::component;
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // A normalizer covering the numeric columns, then one lookup table per categorical column.
    bool configure_children() override;

    int feature_size() const;
    // out must hold feature_size() elements. Throws std::invalid_argument for a numeric field
    // without a number, std::out_of_range for one out of range or a row missing a column.
    void encode_row(hnni::vector* out, const std::vector<std::string>& row) const;

    std::int32_t table_count = 0;
    std::vector<lookup_table*> tables;
    normalizer_base* normalizer = nullptr;
    std::vector<std::int32_t> categorical_columns;
    std::vector<std::int32_t> flag_columns;
    std::vector<std::int32_t> numeric_columns;
};

} // namespace qlslab
