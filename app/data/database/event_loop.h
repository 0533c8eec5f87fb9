#pragma once

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <chrono>

namespace orvik {

// Lets the UI event loop run pending events between two steps of long work, so
// the screens stay responsive while a large catalog or guide is written.
inline QCoro::Task<> yieldToEventLoop()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace orvik
