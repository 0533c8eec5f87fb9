#pragma once

#include <sys/resource.h>
#include <time.h>

namespace orvik::bench {

// The process's peak resident memory so far, in MB.
inline double peakResidentMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// CPU seconds the calling thread has used. On a loaded machine the database
// thread's CPU time varies far less than the wall time of the same work.
inline double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace orvik::bench
