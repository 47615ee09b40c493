/*
 * Manages the storage behind a frame's fields and compares frames within a tolerance. A field list
 * has its slots either in a heap array or in a read arena it keeps a hold on, and m_arena decides
 * how they are given back. Copying always ends on the heap, while moving hands over slots and hold
 * together.
 */
#include "engine/container/frame.h"

#include <cmath>
#include <memory>
#include <utility>

namespace nofs {

float frame::float_field::min_value() const
{
    // Needs at least one value. A NaN in first place stays the result, since no comparison with it
    // is true; one further on is passed over.
    float smallest = values.front();
    for (float v : values)
        if (v < smallest)
            smallest = v;
    return smallest;
}

float frame::float_field::max_value() const
{
    float largest = values.front();
    for (float v : values)
        if (v > largest)
            largest = v;
    return largest;
}

frame::field_list::field_list(size_t count)
    : m_data(count != 0 ? new field_ptr[count] : nullptr)
    , m_size(count)
{
}

frame::field_list::field_list(size_t count, read_arena& arena, void* slots)
    : m_data(static_cast<field_ptr*>(slots))
    , m_size(count)
    , m_arena(&arena)
{
    // The slots are raw memory, so the null pointers must be constructed before anything is
    // assigned to them. The hold taken next is the one that clear() releases.
    std::uninitialized_value_construct_n(m_data, count);
    arena.hold();
}

frame::field_list::field_list(const field_list& other)
    : field_list(other.size())
{
    // Absent fields stay null. The delegated constructor has already finished, so if a clone
    // throws, the destructor frees the copies made so far.
    for (size_t i = 0; i < m_size; ++i)
        if (other[i])
            m_data[i] = other[i]->clone();
}

frame::field_list& frame::field_list::operator=(const field_list& other)
{
    // The copy is complete before the old fields are dropped, so a throwing clone leaves this list
    // as it was.
    if (this != &other)
        *this = field_list(other);
    return *this;
}

frame::field_list& frame::field_list::operator=(field_list&& other) noexcept
{
    if (this != &other) {
        clear();
        steal(other);
    }
    return *this;
}

// Overwrites the members without freeing anything, so this list must be empty beforehand.
void frame::field_list::steal(field_list& other)
{
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_arena = std::exchange(other.m_arena, nullptr);
}

void frame::field_list::clear()
{
    if (m_arena != nullptr) {
        // A slot may own a heap field set later, so each is destroyed, and before the release,
        // because the slots themselves lie in the arena.
        for (size_t i = 0; i < m_size; ++i)
            m_data[i].~field_ptr();
        std::exchange(m_arena, nullptr)->release();
    } else {
        delete[] m_data;
    }
    m_data = nullptr;
    m_size = 0;
}

namespace {

bool fields_approx_equal(const frame::field& a, const frame::field& b, float tolerance)
{
    if (const auto* bytes = dynamic_cast<const frame::byte_field*>(&a)) {
        const auto* other = dynamic_cast<const frame::byte_field*>(&b);
        return other != nullptr && bytes->values == other->values;
    }
    if (const auto* floats = dynamic_cast<const frame::float_field*>(&a)) {
        const auto* other = dynamic_cast<const frame::float_field*>(&b);
        if (other == nullptr)
            return false;
        if (floats->values.empty())
            return true;
        // The range is that of a alone. With a tolerance of 0.01, a range of 20 allows 0.2 and a
        // range of 0.5 allows 0.01.
        const float range = floats->max_value() - floats->min_value();
        const float allowed = range > 1.0f ? range * tolerance : tolerance;
        for (size_t i = 0; i < floats->values.size(); ++i)
            if (!(std::fabs(floats->values[i] - other->values[i]) <= allowed))
                return false;
        return true;
    }
    if (const auto* scalar = dynamic_cast<const frame::fscalar_field*>(&a)) {
        const auto* other = dynamic_cast<const frame::fscalar_field*>(&b);
        return other != nullptr && std::fabs(scalar->value - other->value) <= tolerance;
    }
    if (const auto* scalar = dynamic_cast<const frame::iscalar_field*>(&a)) {
        const auto* other = dynamic_cast<const frame::iscalar_field*>(&b);
        return other != nullptr && scalar->value == other->value;
    }
    return true;
}

} // namespace

bool frame::approx_equal(const frame& other, float tolerance) const
{
    if (fields.size() != other.fields.size())
        return false;
    for (size_t i = 0; i < fields.size(); ++i) {
        const field* a = fields[i].get();
        const field* b = other.fields[i].get();
        if (a == nullptr || b == nullptr) {
            if (a != b)
                return false;
            continue;
        }
        // Counts are compared first because the float comparison indexes both arrays up to the
        // length of a's.
        if (a->count() != b->count() || !fields_approx_equal(*a, *b, tolerance))
            return false;
    }
    return true;
}

} // namespace nofs
