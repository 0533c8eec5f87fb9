#pragma once

namespace orvik::video {

// Called once at start-up, before any thread starts. Every libmpv core runs a dozen
// threads of its own; glibc gives each thread its own malloc arena (up to eight per
// processor), and the arenas of the threads of a core that ended keep their pages,
// so memory grows with each channel switch. Two arenas, and large blocks always in
// their own mappings, keep it flat.
void boundAllocatorArenas();

} // namespace orvik::video
