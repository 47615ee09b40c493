/*
 * Stores untyped members in numbered slots, held as three parallel arrays for the pointer, its
 * destructor and its copier. Attaching hands a member to the table, which destroys it on
 * replacement, removal or table deletion if a destructor was given. Copying and assigning
 * duplicate members that have a copier and share the rest without ownership. The boxed numbers and
 * float arrays supply the functions that the predefined kinds put into those slots.
 */
#include "engine/signal/member_table.h"

#include "engine/signal/errors.h"

#include <cstdlib>
#include <cstring>

namespace {
void destroy_plain(void* member) { std::free(member); }
// These wrappers give the typed functions the exact void* signatures the table calls through;
// calling through a cast function pointer of another type would be undefined.
void* copy_float_member(const void* member) { return sgm_copy_float(static_cast<const float*>(member)); }
void* copy_int_member(const void* member) { return sgm_copy_int(static_cast<const int*>(member)); }
void destroy_float_array(void* member) { sgm_delete_float_array(static_cast<float*>(member)); }
void* copy_float_array(const void* member) { return sgm_copy_float_array(static_cast<const float*>(member)); }

template <typename T>
T* grow(T* array, int count)
{
    // On failure the old array stays, and with it the table as it was.
    auto* grown = static_cast<T*>(std::realloc(array, sizeof(T) * static_cast<size_t>(count)));
    if (grown == nullptr)
        throw std::bad_alloc();
    return grown;
}
} // namespace

const sgm_member_kind sgm_float_kind = {destroy_plain, copy_float_member};
const sgm_member_kind sgm_int_kind = {destroy_plain, copy_int_member};
const sgm_member_kind sgm_float_array_kind = {destroy_float_array, copy_float_array};

sgm_member_table* sgm_create_member_table(int n)
{
    auto* table = static_cast<sgm_member_table*>(sgm_malloc(sizeof(sgm_member_table)));
    const size_t slots = static_cast<size_t>(n > 0 ? n : 0);
    // The extra slot keeps the allocation size above zero for an empty table. The zeroed entries
    // mark the slots as empty and unowned.
    table->members = static_cast<void**>(sgm_calloc(slots + 1, sizeof(void*)));
    table->destructors = static_cast<sgm_member_destructor*>(sgm_calloc(slots + 1, sizeof(sgm_member_destructor)));
    table->copiers = static_cast<sgm_member_copier*>(sgm_calloc(slots + 1, sizeof(sgm_member_copier)));
    table->count = n > 0 ? n : 0;
    return table;
}

// A null table reads as empty here, so the typed reads built on this accept one too.
void* sgm_member_table_get(const sgm_member_table* table, int i)
{
    if (table == nullptr || i < 0 || i >= table->count)
        return nullptr;
    return table->members[i];
}

void sgm_member_table_remove(sgm_member_table* table, int i)
{
    if (i < 0 || i >= table->count || table->members[i] == nullptr)
        return;
    // Without a destructor the member is merely borrowed: the slot is cleared and the object lives
    // on.
    if (table->destructors[i] != nullptr)
        table->destructors[i](table->members[i]);
    // Clearing the slot makes a second removal do nothing and keeps sgm_delete_member_table from
    // destroying the member again.
    table->members[i] = nullptr;
    table->destructors[i] = nullptr;
    table->copiers[i] = nullptr;
}

void sgm_member_table_attach(sgm_member_table* table, int i, void* data, sgm_member_destructor destructor,
                             sgm_member_copier copier)
{
    // A negative index stores nothing, so data stays with the caller.
    if (i < 0)
        return;
    if (i >= table->count) {
        const int count = i + 1;
        // Each grown pointer is stored at once, while count changes only after all three succeed.
        // If a later grow throws, the table still describes its old slots correctly.
        table->members = grow(table->members, count);
        table->destructors = grow(table->destructors, count);
        table->copiers = grow(table->copiers, count);
        // realloc leaves the added entries undefined, and the removal below reads them. Attaching
        // at index 5 to a table of 3 clears slots 3 to 5 and makes the count 6.
        for (int k = table->count; k < count; ++k) {
            table->members[k] = nullptr;
            table->destructors[k] = nullptr;
            table->copiers[k] = nullptr;
        }
        table->count = count;
    }
    // The previous occupant is destroyed before data is stored, so data must not be the pointer
    // this slot already owns.
    sgm_member_table_remove(table, i);
    table->members[i] = data;
    table->destructors[i] = destructor;
    table->copiers[i] = copier;
}

void sgm_member_table_attach_as(sgm_member_table* table, int i, void* data, const sgm_member_kind& kind)
{
    sgm_member_table_attach(table, i, data, kind.destroy, kind.copy);
}

sgm_member_table* sgm_copy_member_table(const sgm_member_table* table)
{
    sgm_member_table* copy = sgm_create_member_table(table->count);
    for (int i = 0; i < table->count; ++i) {
        if (table->copiers[i] != nullptr) {
            // A duplicated member takes its destructor along, so the copy owns its own instance.
            copy->members[i] = table->copiers[i](table->members[i]);
            copy->destructors[i] = table->destructors[i];
            copy->copiers[i] = table->copiers[i];
        } else {
            // A shared member gets no destructor in the copy; whoever owns it must keep it alive
            // while the copy uses it.
            copy->members[i] = table->members[i];
        }
    }
    return copy;
}

void sgm_member_table_assign(sgm_member_table* dst, const sgm_member_table* src)
{
    // Assigning a table to itself would otherwise empty it before anything was read.
    if (dst == src)
        return;
    // Slots are emptied but the count is kept: assigning a table of 3 to one of 5 leaves slots 3
    // and 4 empty.
    for (int i = 0; i < dst->count; ++i)
        sgm_member_table_remove(dst, i);
    for (int i = 0; i < src->count; ++i) {
        void* member = src->members[i];
        if (member == nullptr)
            continue;
        if (src->copiers[i] != nullptr)
            sgm_member_table_attach(dst, i, src->copiers[i](member), src->destructors[i], src->copiers[i]);
        else
            sgm_member_table_attach(dst, i, member, nullptr, nullptr);
    }
}

void sgm_delete_member_table(sgm_member_table* table)
{
    if (table == nullptr)
        return;
    for (int i = 0; i < table->count; ++i) {
        if (table->destructors[i] != nullptr && table->members[i] != nullptr)
            table->destructors[i](table->members[i]);
    }
    std::free(table->members);
    std::free(table->destructors);
    std::free(table->copiers);
    std::free(table);
}

// The typed reads cast without checking, so the index must hold a member of the kind asked for.
float* sgm_member_float(const sgm_member_table* table, int i)
{
    return static_cast<float*>(sgm_member_table_get(table, i));
}

int* sgm_member_int(const sgm_member_table* table, int i)
{
    return static_cast<int*>(sgm_member_table_get(table, i));
}

float* sgm_member_float_array(const sgm_member_table* table, int i)
{
    return static_cast<float*>(sgm_member_table_get(table, i));
}

float* sgm_create_float(float value)
{
    auto* box = static_cast<float*>(sgm_malloc(sizeof(float)));
    *box = value;
    return box;
}

int* sgm_create_int(int value)
{
    auto* box = static_cast<int*>(sgm_malloc(sizeof(int)));
    *box = value;
    return box;
}

float* sgm_copy_float(const float* p) { return sgm_create_float(*p); }
int* sgm_copy_int(const int* p) { return sgm_create_int(*p); }

float* sgm_create_float_array(int n)
{
    const int length = n > 0 ? n : 0;
    // One more element than asked for leaves room for the length. For n = 3 the block has 4
    // elements and the returned handle points at the second. A negative n gives an empty array.
    auto* block = static_cast<float*>(sgm_calloc(static_cast<size_t>(length) + 1, sizeof(float)));
    // The length is an int kept in float storage; copying its bytes avoids both a numeric
    // conversion and an aliased access.
    std::memcpy(block, &length, sizeof length);
    return block + 1;
}

int sgm_float_array_length(const float* a)
{
    int length;
    std::memcpy(&length, a - 1, sizeof length);
    return length;
}

float* sgm_copy_float_array(const float* a)
{
    const int n = sgm_float_array_length(a);
    float* copy = sgm_create_float_array(n);
    if (n > 0)
        std::memcpy(copy, a, sizeof(float) * static_cast<size_t>(n));
    return copy;
}

void sgm_delete_float_array(float* a)
{
    // The allocation starts one element before the handle, so passing the handle itself to free
    // would be invalid, and a null handle is not accepted.
    std::free(a - 1);
}
