#pragma once
// A handle to one unit (one "txt" label entry of one item) of a runtime standard database. A
// small value, copied freely; every operation only reads and may run on any thread while the
// database lives. Positions outside the item read as silence.

#include <cstdint>
#include <string>
#include <vector>

namespace qlx {

struct database_sub_record;

class unit_ref {
public:
    struct unit_label {
        std::string name;
        bool flag = false;
        double start = 0.0;
        double point = 0.0;
        double end = 0.0;
    };

    unit_ref() = default;
    unit_ref(std::int32_t record, std::int32_t unit, const std::vector<database_sub_record>* records)
        : record_index(record), unit_index(unit), m_records(records)
    {
    }

    unit_ref next() const { return {record_index, unit_index + 1, m_records}; }
    unit_ref prev() const { return {record_index, unit_index - 1, m_records}; }
    bool is_first() const { return unit_index <= 0; }
    bool is_last() const;
    const database_sub_record& sub_record() const;
    std::string phoneme() const;
    unit_label label() const;
    double duration() const;
    double group_duration() const;
    // The unit's flag and its neighbour's on the asked side are both set.
    bool flagged_pair(bool forward) const;
    // The phonemes from count units before to count units after this one.
    std::vector<std::string> phoneme_parts(std::int32_t count) const;

    bool operator==(const unit_ref&) const = default;

    std::int32_t record_index = 0;
    std::int32_t unit_index = 0;

private:
    bool has_record() const;
    bool in_range() const;
    const std::vector<database_sub_record>* m_records = nullptr;
};

} // namespace qlx
