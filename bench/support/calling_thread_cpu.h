// The calling thread's own CPU time: on a busy machine a rate or a cost measured by it does not
// fall with the machine's load as a wall-clock one does.
#pragma once

#include <ctime>

inline double callingThreadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}
