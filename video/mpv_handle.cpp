#include "mpv_handle.h"

#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#include <mpv/client.h>

#include <clocale>
#include <memory>

namespace orvik::video::detail {

mpv_handle* createMpv()
{
    std::setlocale(LC_NUMERIC, "C");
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
