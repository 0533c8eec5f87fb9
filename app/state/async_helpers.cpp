#include "state/async_helpers.h"

#include "data/database/database_error.h"

#include <QDebug>
#include <QMetaObject>

namespace orvik {

QString failureSentence(std::exception_ptr error, const QString& fallback)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const DatabaseError& failure) {
        // SQLite's own words are no sentence for the user.
        if (failure.isDiskFull())
            return NoSpaceError::sentence;
    } catch (const OrvikError& failure) {
        return failure.message();
    } catch (...) {
    }
    return fallback;
}

bool isOutOfSpace(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const DatabaseError& failure) {
        return failure.isDiskFull();
    } catch (const NoSpaceError&) {
        return true;
    } catch (...) {
    }
    return false;
}

namespace {

QCoro::Task<> runDetached(QCoro::Task<> task, FailureReporter report)
{
    try {
        co_await std::move(task);
    } catch (...) {
        if (report)
            report(std::current_exception());
        else
            qWarning("orvik: background work failed: %s",
                     qPrintable(failureSentence(std::current_exception(), QStringLiteral("falha sem descrição"))));
    }
}

} // namespace

void detach(QCoro::Task<> task, FailureReporter report)
{
    // The wrapper catches everything, so letting go of its handle loses nothing.
    [[maybe_unused]] auto running = runDetached(std::move(task), std::move(report));
}

void SharedCompletion::settle(std::exception_ptr error)
{
    if (m_settled)
        return;
    m_settled = true;
    m_error = std::move(error);
    const auto waiters = std::exchange(m_waiters, {});
    // Resuming from the event loop keeps a waiter from running inside whoever
    // settled (a timer's signal, another coroutine's frame).
    for (auto handle : waiters)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<> awaitCompletion(std::shared_ptr<SharedCompletion> completion)
{
    SharedCompletion::Awaiter awaiter(std::move(completion));
    co_await awaiter;
}

} // namespace orvik
