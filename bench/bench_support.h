#pragma once

#include <sys/resource.h>

namespace orvik::bench {

// The process's peak resident memory so far, in MB.
inline double peakResidentMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

} // namespace orvik::bench
