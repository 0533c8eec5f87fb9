#pragma once

#include <QFuture>

#include <cstdint>

struct mpv_handle;

namespace orvik::video::detail {

// A fresh, uninitialised mpv core, none when libmpv cannot start. libmpv refuses to
// start unless numbers are read and written with a dot, so the numeric locale is set
// to "C" first. The first call also makes the core that holds FFmpeg's log.
mpv_handle* createMpv();

// mpv_terminate_destroy waits for the demuxer and the network (100-200 ms while a
// stream is open), so it runs on a pool thread; the future ends once it returned.
QFuture<void> terminateOnWorker(mpv_handle* handle);

// FFmpeg's HTTP reader tells of a server that closed a stream before the length it
// announced only in its log, which the core holding the log receives for every core.
// The mark to pass below: only lines after it count.
std::uint64_t shortStreamMark();
// Whether, since `mark`, a stream of `announcedLength` bytes ended short of it.
bool streamEndedShort(std::int64_t announcedLength, std::uint64_t mark);

} // namespace orvik::video::detail
