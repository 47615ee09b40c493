/*
 * Resolves a handle, made of a record index, a unit index and a borrowed record list, to names,
 * times and flags. The indices are not checked when a handle is made or moved by next and prev;
 * the readers test in_range first and answer with silence, zero or false. sub_record is the
 * exception: it indexes at once, so its caller must know that the record exists.
 */
#include "engine/voicedb/unit_ref.h"

#include "engine/voicedb/database.h"

namespace qlx {

const database_sub_record& unit_ref::sub_record() const
{
    return (*m_records)[static_cast<size_t>(record_index)];
}

bool unit_ref::has_record() const
{
    return m_records != nullptr && record_index >= 0 && static_cast<size_t>(record_index) < m_records->size();
}

bool unit_ref::in_range() const
{
    // has_record must come first, because sub_record dereferences the list without a test.
    return has_record() && unit_index >= 0 && unit_index < sub_record().labels.size();
}

bool unit_ref::is_last() const
{
    // A handle without a record counts as last, so a forward walk that stops here ends at once.
    return !has_record() || unit_index >= sub_record().labels.size() - 1;
}

std::string unit_ref::phoneme() const
{
    return in_range() ? sub_record().labels.names[static_cast<size_t>(unit_index)] : std::string("sil");
}

unit_ref::unit_label unit_ref::label() const
{
    if (!in_range())
        return {"sil", false, 0.0, 0.0, 0.0};
    return sub_record().label_at(unit_index);
}

double unit_ref::duration() const
{
    if (!in_range())
        return 0.0;
    const auto e = sub_record().labels.at(unit_index);
    return e.end - e.start;
}

double unit_ref::group_duration() const
{
    if (!in_range())
        return 0.0;
    const auto& durations = sub_record().group_durations;
    // The list of group durations may be shorter than the labels; a unit beyond its end reads as
    // 0.0.
    if (durations.size() <= static_cast<size_t>(unit_index))
        return 0.0;
    return durations[static_cast<size_t>(unit_index)];
}

bool unit_ref::flagged_pair(bool forward) const
{
    if (!in_range())
        return false;
    const auto& flags = sub_record().labels.flags;
    const auto i = static_cast<size_t>(unit_index);
    if (!flags[i])
        return false;
    // A unit at the edge of the item has no neighbour on that side and gives false.
    if (forward)
        return i + 1 < flags.size() && flags[i + 1];
    return i > 0 && flags[i - 1];
}

std::vector<std::string> unit_ref::phoneme_parts(std::int32_t count) const
{
    // Grows outwards from this unit to 2 * count + 1 names with this one in the middle. For an
    // item with units a and b, count 1 at a gives sil, a, b.
    std::vector<std::string> parts {phoneme()};
    unit_ref walker = *this;
    for (std::int32_t i = 0; i < count; ++i) {
        walker = walker.prev();
        parts.insert(parts.begin(), walker.phoneme());
    }
    walker = *this;
    for (std::int32_t i = 0; i < count; ++i) {
        walker = walker.next();
        parts.push_back(walker.phoneme());
    }
    return parts;
}

unit_ref::unit_label database_sub_record::label_at(std::int32_t entry) const
{
    const auto e = labels.at(entry);
    // Without point labels the middle of the unit is used: 1.0 to 1.4 gives 1.2. Otherwise the
    // point is the start of the point label at the same index, so both lists must run in parallel.
    const double point = point_labels.empty() ? (e.start + e.end) * 0.5 : point_labels.at(entry).start;
    return {e.name, e.flag, e.start, point, e.end};
}

} // namespace qlx
