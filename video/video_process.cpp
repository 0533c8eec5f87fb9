#include "video_process.h"

// Defines __GLIBC__: tested before any C library header, it is unset and the tuning
// below compiles to nothing.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvik::video {

namespace {

// glibc's own starting threshold, held there.
constexpr int kMmapThreshold = 128 * 1024;

} // namespace

void boundAllocatorArenas()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
    // Every open probes its stream into two large buffers (10 MiB in mpv, about 5 MB
    // in FFmpeg's HLS reader) and frees them a moment later. glibc serves the first
    // from mmap, then raises its threshold past that size, so every later probe lands
    // in a shared arena between the interface's long-lived allocations and can never
    // be handed back: about 20 MB more per few switches. A fixed threshold keeps large
    // blocks (probe buffers, a decoder's frame pool) in their own mappings, returned to
    // the system when freed.
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
#endif
}

} // namespace orvik::video
