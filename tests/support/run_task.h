#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace orvik::testing {

// Drives the event loop until the task ends and hands back its result, rethrowing its
// exception (QCoro::waitFor alone would wait forever on a task that throws).
template <typename T>
T runTask(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto wrapper = [&]() -> QCoro::Task<void> {
            try {
                co_await std::move(task);
            } catch (...) {
                error = std::current_exception();
            }
        };
        QCoro::waitFor(wrapper());
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto wrapper = [&]() -> QCoro::Task<void> {
            try {
                result.emplace(co_await std::move(task));
            } catch (...) {
                error = std::current_exception();
            }
        };
        QCoro::waitFor(wrapper());
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// The exception a task ends with, as E; fails the calling test when it ends otherwise.
template <typename E, typename T>
std::optional<E> taskError(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const E& error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orvik::testing
