#include "mpv_handle.h"

#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#include <mpv/client.h>

#include <clocale>
#include <memory>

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
