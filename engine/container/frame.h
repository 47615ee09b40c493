#pragma once
// One frame of a frame table: an owned value per field of the table's format, null where the
// field is absent. Plain values; any thread may use its own frames.

#include "engine/container/read_arena.h"
#include "engine/container/value_array.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace nofs {

class frame {
public:
    class field {
    public:
        virtual ~field() = default;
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

    // Owns one field like a unique_ptr, or, in a decoded frame, points at a field in the read's
    // arena. A field taken out of a decoded frame (moved, or turned into a unique_ptr) becomes a
    // copy of its own on the heap, so it outlives the frame like any other.
    class field_ptr {
    public:
        field_ptr() = default;
        field_ptr(std::nullptr_t) {}
        template <std::derived_from<field> Field>
        field_ptr(std::unique_ptr<Field> owned) : m_bits(reinterpret_cast<uintptr_t>(owned.release()))
        {
        }
        field_ptr(field_ptr&& other) : field_ptr(other.take()) {}
        field_ptr& operator=(field_ptr&& other)
        {
            if (this != &other)
                *this = other.take();
            return *this;
        }
        template <std::derived_from<field> Field>
        field_ptr& operator=(std::unique_ptr<Field> owned)
        {
            reset();
            m_bits = reinterpret_cast<uintptr_t>(owned.release());
            return *this;
        }
        ~field_ptr() { reset(); }

        field* get() const { return reinterpret_cast<field*>(m_bits & ~in_arena); }
        field& operator*() const { return *get(); }
        field* operator->() const { return get(); }
        explicit operator bool() const { return m_bits != 0; }
        friend bool operator==(const field_ptr& a, std::nullptr_t) { return !a; }
        operator std::unique_ptr<field>() && { return take(); }

        void reset()
        {
            // A field in an arena holds nothing of its own (its values are in the arena too),
            // so it is left as it is and freed with the arena.
            if ((m_bits & in_arena) == 0)
                delete get();
            m_bits = 0;
        }

        // Points at a field that lives in the arena of this pointer's frame.
        void lend(field* in_frame_arena)
        {
            reset();
            m_bits = reinterpret_cast<uintptr_t>(in_frame_arena) | in_arena;
        }

    private:
        static constexpr uintptr_t in_arena = 1;

        std::unique_ptr<field> take()
        {
            std::unique_ptr<field> taken((m_bits & in_arena) != 0 ? get()->clone().release() : get());
            m_bits = 0;
            return taken;
        }

        uintptr_t m_bits = 0;
    };

    // The fields of a frame in format order. A decoded frame's list lies in its read's arena and
    // keeps that arena alive; any other list is on the heap. Copies are on the heap.
    class field_list {
    public:
        field_list() = default;
        explicit field_list(size_t count);
        // Null pointers made in `slots`, memory of `arena`, which the list holds.
        field_list(size_t count, read_arena& arena, void* slots);
        field_list(const field_list& other);
        field_list(field_list&& other) noexcept { steal(other); }
        field_list& operator=(const field_list& other);
        field_list& operator=(field_list&& other) noexcept;
        ~field_list() { clear(); }

        size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        field_ptr& operator[](size_t i) { return m_data[i]; }
        const field_ptr& operator[](size_t i) const { return m_data[i]; }
        const field_ptr& at(size_t i) const
        {
            if (i >= m_size)
                throw std::out_of_range("frame field index");
            return m_data[i];
        }
        field_ptr* begin() { return m_data; }
        field_ptr* end() { return m_data + m_size; }
        const field_ptr* begin() const { return m_data; }
        const field_ptr* end() const { return m_data + m_size; }
        void clear();

    private:
        void steal(field_list& other);

        field_ptr* m_data = nullptr;
        size_t m_size = 0;
        read_arena* m_arena = nullptr;
    };

    frame() = default;
    explicit frame(size_t field_count) : fields(field_count) {}
    // A list in the arena of a read (in `slots`, room for field_count pointers), its fields
    // still to be set.
    frame(size_t field_count, read_arena& arena, void* slots) : fields(field_count, arena, slots) {}

    // Same layout and values; float arrays may differ by tolerance times their value range
    // (when that range is above 1), float scalars by the tolerance itself.
    bool approx_equal(const frame& other, float tolerance) const;

    field_list fields;
};

} // namespace nofs
