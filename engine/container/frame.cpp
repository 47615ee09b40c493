#include "engine/container/frame.h"

#include <cmath>

namespace nofs {

float frame::float_field::min_value() const
{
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

frame::frame(const frame& other)
{
    *this = other;
}

frame& frame::operator=(const frame& other)
{
    if (this == &other)
        return *this;
    field_list copies;
    copies.reserve(other.fields.size());
    for (const auto& f : other.fields)
        copies.push_back(f ? f->clone() : nullptr);
    fields = std::move(copies);
    return *this;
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
        if (a->count() != b->count() || !fields_approx_equal(*a, *b, tolerance))
            return false;
    }
    return true;
}

} // namespace nofs
