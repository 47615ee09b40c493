#pragma once
// One frame of a frame table: an owned value per field of the table's format, null where the
// field is absent. Plain values; any thread may use its own frames.

#include "engine/container/field_arena.h"
#include "engine/container/value_array.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nofs {

class frame {
public:
    class field {
    public:
        virtual ~field() = default;
        // Field objects come from the heap one by one or, when decoded, from an arena shared
        // with the other fields of the same read; delete gives either back.
        static void* operator new(size_t size) { return field_arena::allocate_alone(size); }
        static void* operator new(size_t size, field_arena& arena) { return arena.allocate(size); }
        static void operator delete(void* object) { field_arena::release(object); }
        static void operator delete(void* object, field_arena&) { field_arena::release(object); }
        virtual std::unique_ptr<field> clone() const = 0;
        virtual uint64_t count() const = 0;
    };

    class byte_field final : public field {
    public:
        void init(uint64_t n) { values.assign(n, 0); }
        std::unique_ptr<field> clone() const override { return std::make_unique<byte_field>(*this); }
        uint64_t count() const override { return values.size(); }

        value_array<uint8_t> values;
    };

    class float_field final : public field {
    public:
        void init(uint64_t n) { values.assign(n, 0.0f); }
        std::unique_ptr<field> clone() const override { return std::make_unique<float_field>(*this); }
        uint64_t count() const override { return values.size(); }
        // Smallest and largest value; not to be asked of an empty array.
        float min_value() const;
        float max_value() const;

        value_array<float> values;
    };

    class iscalar_field final : public field {
    public:
        explicit iscalar_field(int32_t v = 0) : value(v) {}
        std::unique_ptr<field> clone() const override { return std::make_unique<iscalar_field>(*this); }
        uint64_t count() const override { return 1; }

        int32_t value;
    };

    class fscalar_field final : public field {
    public:
        explicit fscalar_field(float v = 0.0f) : value(v) {}
        std::unique_ptr<field> clone() const override { return std::make_unique<fscalar_field>(*this); }
        uint64_t count() const override { return 1; }

        float value;
    };

    using field_list = std::vector<std::unique_ptr<field>, arena_allocator<std::unique_ptr<field>>>;

    frame() = default;
    explicit frame(size_t field_count) : fields(field_count) {}
    // The list itself from the arena of a read, the fields still to be set.
    frame(size_t field_count, field_arena& arena)
        : fields(field_list(field_count, field_list::allocator_type(&arena)), field_list::allocator_type())
    {
    }
    frame(const frame& other);
    frame& operator=(const frame& other);
    frame(frame&&) noexcept = default;
    frame& operator=(frame&&) noexcept = default;

    // Same layout and values; float arrays may differ by tolerance times their value range
    // (when that range is above 1), float scalars by the tolerance itself.
    bool approx_equal(const frame& other, float tolerance) const;

    field_list fields;
};

} // namespace nofs
