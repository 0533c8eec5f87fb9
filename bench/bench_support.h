#pragma once

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvik::bench {

// The process's peak resident memory so far, in MB.
inline double peakResidentMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// A field of /proc/self/status (VmRSS:, VmHWM:), in MB; 0 where it cannot be read.
inline double statusMb(const char* field)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    double mb = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, std::strlen(field)) == 0) {
            mb = std::atof(line + std::strlen(field)) / 1024.0;
            break;
        }
    }
    std::fclose(status);
    return mb;
}

// The resident memory now, with the peak (VmHWM) reset to it.
inline double resetPeak()
{
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
    return statusMb("VmRSS:");
}

inline double peakMb()
{
    return statusMb("VmHWM:");
}

// The verdicts of one run. Each target's figure is printed with verdict(met), which
// keeps count of what was missed; main ends with `return bench::finish();`, which
// sums them up and gives the run's exit status, so a script that runs the bench
// fails when any target was missed. A figure that could not be measured is a miss.
struct VerdictTally {
    int met = 0;
    int missed = 0;
};

inline VerdictTally& verdictTally()
{
    static VerdictTally tally;
    return tally;
}

inline const char* verdict(bool met)
{
    ++(met ? verdictTally().met : verdictTally().missed);
    return met ? "met" : "MISSED";
}

// 0 when every target was met (or the run names none), 1 when any was missed.
inline int finish()
{
    const VerdictTally& tally = verdictTally();
    if (tally.met + tally.missed == 0)
        return 0;
    if (tally.missed > 0)
        std::printf("%d of %d targets MISSED\n", tally.missed, tally.met + tally.missed);
    else
        std::printf("every target met (%d)\n", tally.met);
    return tally.missed > 0 ? 1 : 0;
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
