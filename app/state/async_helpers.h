#pragma once

#include "core/base/errors.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvik {

// A wait that took longer than its limit (the guide reads of the screens).
class TimeoutError : public OrvikError {
public:
    using OrvikError::OrvikError;
};

// Who hears of a failure of work that nobody waits for.
using FailureReporter = std::function<void(std::exception_ptr)>;

// The one-line sentence of a failure, for reports and notices; never SQLite's or
// the network layer's own text, which may hold paths or addresses.
// A database that ran out of room reads as the device being full.
QString failureSentence(std::exception_ptr error, const QString& fallback);
// Whether a failure is a write that ran out of room (a file or the database).
bool isOutOfSpace(std::exception_ptr error);

// Runs a task that nobody waits for. A dropped task keeps running and its exception
// is lost, so every such task goes through here and its failure is reported.
void detach(QCoro::Task<> task, FailureReporter report);

// The outcome of one piece of work that several waiters may share: each waiter
// resumes once it is settled (from the event loop, never inside settle), and a
// waiter that comes later gets the outcome at once.
class SharedCompletion {
public:
    bool isSettled() const { return m_settled; }
    // Only the first call counts.
    void settle(std::exception_ptr error = {});

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<SharedCompletion> completion) : m_completion(std::move(completion)) {}
        bool await_ready() const noexcept { return m_completion->m_settled; }
        void await_suspend(std::coroutine_handle<> handle) { m_completion->m_waiters.append(handle); }
        void await_resume() const
        {
            if (m_completion->m_error)
                std::rethrow_exception(m_completion->m_error);
        }

    private:
        std::shared_ptr<SharedCompletion> m_completion;
    };

private:
    bool m_settled = false;
    std::exception_ptr m_error;
    QList<std::coroutine_handle<>> m_waiters;
};

// Waits for `completion` (shared with whoever settles it).
QCoro::Task<> awaitCompletion(std::shared_ptr<SharedCompletion> completion);

namespace detail {

template <typename T>
struct TimeoutRace {
    std::shared_ptr<SharedCompletion> done = std::make_shared<SharedCompletion>();
    std::optional<T> value;
    bool timedOut = false;
    QTimer timer;
};

template <typename T>
QCoro::Task<> runRaced(QCoro::Task<T> task, std::shared_ptr<TimeoutRace<T>> race)
{
    std::exception_ptr error;
    try {
        auto value = co_await std::move(task);
        if (!race->done->isSettled())
            race->value.emplace(std::move(value));
    } catch (...) {
        error = std::current_exception();
    }
    if (!race->done->isSettled()) {
        race->timer.stop();
        race->done->settle(error);
    }
}

} // namespace detail

// The task's result, or a TimeoutError with `message` when it takes longer than
// `limit`. A task overtaken by its limit runs on to its end and its outcome is
// dropped.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, QString message)
{
    auto race = std::make_shared<detail::TimeoutRace<T>>();
    race->timer.setSingleShot(true);
    race->timer.callOnTimeout([weak = std::weak_ptr<detail::TimeoutRace<T>>(race)] {
        if (auto held = weak.lock(); held && !held->done->isSettled()) {
            held->timedOut = true;
            held->done->settle();
        }
    });
    race->timer.start(limit);
    detach(detail::runRaced<T>(std::move(task), race), {});
    auto waiting = awaitCompletion(race->done);
    co_await std::move(waiting);
    if (race->timedOut)
        throw TimeoutError(std::move(message));
    co_return std::move(*race->value);
}

} // namespace orvik
