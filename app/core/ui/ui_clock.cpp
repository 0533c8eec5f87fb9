/*
 * Runs callbacks later, either after a delay or after a frame. The clock keeps its timers in a map
 * by id; both a real QTimer and a manual advance() end in fire(), which checks the context and
 * runs the callback. The frame scheduler queues callbacks and asks for one pump per batch, however
 * many are waiting. Both remember whether a context was given, because a null pointer alone cannot
 * tell "none given" from "destroyed since".
 */
#include "ui_clock.h"

#include "per_engine.h"

#include <QQuickWindow>
#include <QTimer>

namespace orvik::ui {

std::function<void()> jsCallback(QJSValue callback)
{
    // A value that is not a function makes the callback do nothing.
    return [callback]() mutable {
        if (!callback.isCallable())
            return;
        const QJSValue result = callback.call();
        if (result.isError())
            qWarning("%s", qPrintable(result.toString()));
    };
}

UiClock* UiClock::forEngine(QQmlEngine* engine)
{
    return perEngine<UiClock>(engine, "_orvikUiClock");
}

int UiClock::start(int ms, QObject* context, std::function<void()> callback)
{
    return add(ms, 0, context, std::move(callback));
}

int UiClock::startPeriodic(int ms, QObject* context, std::function<void()> callback)
{
    // A period of 0 would fire without end inside one advance().
    return add(ms, qMax(1, ms), context, std::move(callback));
}

int UiClock::add(int ms, int interval, QObject* context, std::function<void()> callback)
{
    // Ids count up from 1 and are not reused, so an old id cannot cancel a newer timer.
    const int id = m_nextId++;
    Pending pending{m_now + qMax(0, ms), context, context != nullptr, std::move(callback), nullptr, interval};
    // The mode is read when the timer is added: a timer added in manual mode has no QTimer behind
    // it and waits for advance().
    if (!m_manual) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(interval == 0);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, id] { fire(id); });
        timer->start(qMax(0, ms));
        pending.realTimer = timer;
    }
    m_timers.emplace(id, std::move(pending));
    return id;
}

int UiClock::start(int ms, const QJSValue& callback, QObject* context)
{
    return start(ms, context, jsCallback(callback));
}

void UiClock::cancel(int id)
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    // Deferred deletion, because the cancel may come from a callback running inside this very
    // timer's timeout signal.
    if (it->second.realTimer)
        it->second.realTimer->deleteLater();
    m_timers.erase(it);
}

void UiClock::fire(int id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    if (it->second.interval > 0) {
        if (it->second.hadContext && !it->second.context) {
            cancel(id);
            return;
        }
        // Moved on before the callback, which may erase the entry and leave `it` dangling.
        it->second.due += it->second.interval;
        // A copy: the callback may cancel its own timer.
        const std::function<void()> callback = it->second.callback;
        callback();
        return;
    }
    // A one-shot leaves the map before it runs, so its callback sees it as no longer pending and
    // may freely start another.
    Pending pending = std::move(it->second);
    m_timers.erase(it);
    if (pending.realTimer)
        pending.realTimer->deleteLater();
    if (pending.hadContext && !pending.context)
        return;
    pending.callback();
}

// Picks the earliest due timer afresh each round, since a callback may add or cancel timers. With
// a period of 100, advance(250) from 0 fires at 100 and 200, then leaves the time at 250 and the
// next firing due at 300. Equal due times fire in id order, as the map is sorted by id and the
// comparison is strict.
void UiClock::advance(int ms)
{
    const qint64 target = m_now + ms;
    for (;;) {
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second.due <= target && (next == m_timers.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_timers.end())
            break;
        // Time stands at the timer's due moment while its callback runs, so a timer started there
        // counts from that point.
        m_now = qMax(m_now, next->second.due);
        fire(next->first);
    }
    m_now = target;
}

FrameScheduler* FrameScheduler::forEngine(QQmlEngine* engine)
{
    return perEngine<FrameScheduler>(engine, "_orvikFrameScheduler");
}

void FrameScheduler::setWindow(QQuickWindow* window)
{
    m_window = window;
}

void FrameScheduler::afterNextFrame(QObject* context, std::function<void()> callback)
{
    m_pending.push_back({context, context != nullptr, std::move(callback)});
    request();
}

void FrameScheduler::afterNextFrame(const QJSValue& callback, QObject* context)
{
    afterNextFrame(context, jsCallback(callback));
}

void FrameScheduler::request()
{
    // One outstanding request serves every callback queued before it is pumped.
    if (m_manual || m_requested)
        return;
    m_requested = true;
    if (m_window && m_window->isExposed()) {
        // Shared with the lambda so that it can drop its own connection after one frame.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(m_window, &QQuickWindow::afterAnimating, this, [this, connection] {
            disconnect(*connection);
            // afterAnimating runs before the frame is drawn; the callbacks follow it.
            QTimer::singleShot(0, this, &FrameScheduler::pumpFrame);
        });
        // An idle scene draws no frame by itself, so one is requested. A window that is not
        // exposed may draw none at all, hence the plain event loop turn below.
        m_window->update();
    } else {
        QTimer::singleShot(0, this, &FrameScheduler::pumpFrame);
    }
}

void FrameScheduler::pumpFrame()
{
    // Cleared first, so a callback that registers another can request the next frame.
    m_requested = false;
    std::vector<Pending> due;
    // Swapping empties the queue before any callback runs: new registrations cannot disturb the
    // loop and wait for the next pump.
    due.swap(m_pending);
    for (auto& pending : due) {
        if (pending.hadContext && !pending.context)
            continue;
        pending.callback();
    }
    if (!m_pending.empty())
        request();
}

} // namespace orvik::ui
