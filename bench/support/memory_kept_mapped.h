// Keeps the memory a benchmark frees mapped in the process, so that measurements of growth
// compare work, not first touches: the C library otherwise hands a freed heap top and every
// large block back to the system, and the largest size (one long iteration) alone pays for
// mapping its pages again, which on a virtual machine can cost more than the work measured.
// Call it first, then run the work once untimed before timing it.
#pragma once

#include <malloc.h>

#include <climits>

inline void keepFreedMemoryMapped()
{
    mallopt (M_TRIM_THRESHOLD, INT_MAX);
    mallopt (M_MMAP_THRESHOLD, 32 * 1024 * 1024); // the largest the library takes: blocks below it come from the heap
}
