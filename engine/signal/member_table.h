#pragma once
// The signal model's open container: a numbered set of members, each with the functions that
// destroy and copy it. Frames and configurations are member tables. Boxed floats and ints and
// length-prefixed float arrays are the small member kinds. One thread at a time per table.

typedef void (*sgm_member_destructor)(void* member);
typedef void* (*sgm_member_copier)(const void* member);

struct sgm_member_table {
    void** members;
    sgm_member_destructor* destructors; // null: the table does not own the member
    sgm_member_copier* copiers;         // null: a copy of the table shares the member
    int count;
};

// How a kind of member is destroyed and copied (the pair stored beside it).
struct sgm_member_kind {
    sgm_member_destructor destroy;
    sgm_member_copier copy;
};

extern const sgm_member_kind sgm_float_kind;
extern const sgm_member_kind sgm_int_kind;
extern const sgm_member_kind sgm_float_array_kind;

sgm_member_table* sgm_create_member_table(int n);
void* sgm_member_table_get(const sgm_member_table* table, int i);
void sgm_member_table_attach(sgm_member_table* table, int i, void* data, sgm_member_destructor destructor,
                             sgm_member_copier copier);
void sgm_member_table_attach_as(sgm_member_table* table, int i, void* data, const sgm_member_kind& kind);
void sgm_member_table_remove(sgm_member_table* table, int i);
sgm_member_table* sgm_copy_member_table(const sgm_member_table* table);
void sgm_member_table_assign(sgm_member_table* dst, const sgm_member_table* src);
void sgm_delete_member_table(sgm_member_table* table);

// Typed reads: null when the slot is empty or past the end.
float* sgm_member_float(const sgm_member_table* table, int i);
int* sgm_member_int(const sgm_member_table* table, int i);
float* sgm_member_float_array(const sgm_member_table* table, int i);

float* sgm_create_float(float value);
int* sgm_create_int(int value);
float* sgm_copy_float(const float* p);
int* sgm_copy_int(const int* p);

// A float array carries its length in the word before element 0; the handle is element 0.
float* sgm_create_float_array(int n);
float* sgm_copy_float_array(const float* a);
void sgm_delete_float_array(float* a);
int sgm_float_array_length(const float* a);
