#include "video_process.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvik::video {

void boundAllocatorArenas()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace orvik::video
