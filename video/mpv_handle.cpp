#include "mpv_handle.h"

#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#include <mpv/client.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace orvik::video::detail {

namespace {

// FFmpeg keeps one log callback for the whole process. libmpv points it at the first
// core that initialises and, when that core ends, puts FFmpeg's own printer back,
// which writes every line whole to stderr (an HLS segment's address with the account
// in its path); a core already running never takes the callback over, and libmpv's
// own callback prints to stderr as well while no core holds it. The preview makes the
// next channel's core before the last one is gone, so from the first switch on every
// FFmpeg line would reach stderr. A core made before any other and kept for the
// whole run holds the callback instead: the lines of every core then reach only its
// log, which prints nothing and which nobody reads.
// The announced lengths of the streams that ended short, newest last, numbered.
struct ShortStreams {
    std::mutex mutex;
    std::uint64_t next = 1;
    std::deque<std::pair<std::uint64_t, std::int64_t>> ended;
};

ShortStreams& shortStreams()
{
    static ShortStreams streams;
    return streams;
}

// "Stream ends prematurely at 3339748, should be 5566248": the second number is the
// length the server announced. Nothing else of any line is kept.
void noteLogLine(const char* text)
{
    constexpr const char* marker = "Stream ends prematurely at ";
    const char* found = text ? std::strstr(text, marker) : nullptr;
    if (!found)
        return;
    const char* expected = std::strstr(found, "should be ");
    if (!expected)
        return;
    const std::int64_t length = std::strtoll(expected + std::strlen("should be "), nullptr, 10);
    if (length <= 0)
        return;
    ShortStreams& streams = shortStreams();
    const std::lock_guard lock(streams.mutex);
    streams.ended.emplace_back(streams.next++, length);
    if (streams.ended.size() > 64)
        streams.ended.pop_front();
}

mpv_handle* makeLogHolder()
{
    mpv_handle* holder = mpv_create();
    if (!holder)
        return nullptr;
    for (const char* name : {"config", "terminal", "ytdl", "load-scripts", "osc", "input-default-bindings",
                             "input-vo-keyboard", "video", "audio"})
        mpv_set_option_string(holder, name, "no");
    mpv_set_option_string(holder, "msg-level", "all=no");
    mpv_set_option_string(holder, "vo", "null");
    mpv_set_option_string(holder, "ao", "null");
    mpv_set_option_string(holder, "idle", "yes");
    if (mpv_initialize(holder) < 0) {
        mpv_terminate_destroy(holder);
        return nullptr;
    }
    // Its errors are read for the one line above, on a thread of its own that waits
    // for them as long as the process runs; none goes anywhere.
    mpv_request_log_messages(holder, "error");
    std::thread([holder] {
        for (;;) {
            const mpv_event* event = mpv_wait_event(holder, -1);
            if (event->event_id == MPV_EVENT_SHUTDOWN)
                return;
            if (event->event_id == MPV_EVENT_LOG_MESSAGE)
                noteLogLine(static_cast<const mpv_event_log_message*>(event->data)->text);
        }
    }).detach();
    return holder;
}

} // namespace

mpv_handle* createMpv()
{
    std::setlocale(LC_NUMERIC, "C");
    // Made once, before the first core that plays, and never destroyed. Without it
    // no core starts: its library's lines would have nowhere safe to go.
    static mpv_handle* const logHolder = makeLogHolder();
    if (!logHolder)
        return nullptr;
    return mpv_create();
}

std::uint64_t shortStreamMark()
{
    ShortStreams& streams = shortStreams();
    const std::lock_guard lock(streams.mutex);
    return streams.next;
}

bool streamEndedShort(std::int64_t announcedLength, std::uint64_t mark)
{
    if (announcedLength <= 0)
        return false;
    ShortStreams& streams = shortStreams();
    const std::lock_guard lock(streams.mutex);
    for (const auto& [number, length] : streams.ended) {
        if (number >= mark && length == announcedLength)
            return true;
    }
    return false;
}

QFuture<void> terminateOnWorker(mpv_handle* handle)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    if (!handle) {
        promise->finish();
        return future;
    }
    QThreadPool::globalInstance()->start([handle, promise] {
        mpv_terminate_destroy(handle);
        promise->finish();
    });
    return future;
}

} // namespace orvik::video::detail
