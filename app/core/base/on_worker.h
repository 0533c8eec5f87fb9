#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThread>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace orvik {

// Runs `work` on a one-shot thread named `threadName` and hands back its result (or
// its exception) on the awaiting thread, whose event loop keeps running meanwhile.
// `work` must own everything it reads (capture values, not references): it shares
// nothing with the caller while it runs. What it owns is freed on the worker too.
template <typename T, typename Work>
QCoro::Task<T> onWorker(QString threadName, Work work)
{
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    // Shared, so the outcome outlives whichever side ends last.
    auto outcome = std::make_shared<Outcome>();
    // The caller waits for a future the thread finishes as its last step. It is made
    // before the thread starts, so a work that ends at once still wakes its caller.
    // (QThread::finished carries QThread's private tag, which Qt hands a slot taking
    // it as a reference to nothing: undefined behaviour the sanitizers stop at.)
    QPromise<void> ending;
    QFuture<void> ended = ending.future();
    ending.start();
    std::unique_ptr<QThread> worker(
        QThread::create([outcome, work = std::move(work), ending = std::move(ending)]() mutable {
            {
                // The thread object, and with it this function, is destroyed on the
                // caller's thread: the work is moved out, so its captures are freed
                // here, before the caller is woken.
                Work running = std::move(work);
                try {
                    outcome->value.emplace(running());
                } catch (...) {
                    outcome->error = std::current_exception();
                }
            }
            ending.finish();
        }));
    worker->setObjectName(threadName);
    worker->start();
    co_await qCoro(ended).waitForFinished();
    // The future ends just before the thread's last steps; joined so it is gone.
    worker->wait();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    T value = std::move(*outcome->value);
    co_return value;
}

// Destroys `value` on a pool thread instead of the caller's. Freeing a set of a few
// hundred thousand strings holds the UI thread for tens of milliseconds. The caller
// must hold the last reference to the value's data, or the last one left behind
// frees it wherever that is.
template <typename T>
void destroyOnWorker(T value)
{
    QThreadPool::globalInstance()->start([held = std::move(value)]() mutable { T gone = std::move(held); });
}

} // namespace orvik
