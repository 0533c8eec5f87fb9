/*
 * Turns the activation keys reaching a watched item into a short or a long press signal. The event
 * filter on the target tracks the key in two flags, and a timer from the engine's UiClock sets the
 * long flag during a hold. The key-up reads both flags to pick the signal, while a change of
 * target or a loss of focus clears them without one.
 */
#include "remote_press.h"

#include "remote_control.h"
#include "ui_clock.h"

#include <QKeyEvent>
#include <QQmlEngine>

namespace orvik::ui {

RemotePress::RemotePress(QObject* parent) : QObject(parent) {}

RemotePress::~RemotePress()
{
    cancelTimer();
}

void RemotePress::setTarget(QQuickItem* target)
{
    if (m_target == target)
        return;
    if (m_target) {
        m_target->removeEventFilter(this);
        disconnect(m_target, nullptr, this, nullptr);
    }
    // Runs while m_target is still the old item, because cancelTimer looks up the clock through
    // that item's engine.
    reset();
    m_target = target;
    if (target) {
        target->installEventFilter(this);
        connect(target, &QQuickItem::activeFocusChanged, this, [this](bool focused) {
            if (!focused)
                reset();
        });
    }
    emit targetChanged();
}

void RemotePress::cancelTimer()
{
    if (!m_timer)
        return;
    if (UiClock* clock = UiClock::forEngine(qmlEngine(m_target ? static_cast<QObject*>(m_target) : this)))
        clock->cancel(m_timer);
    m_timer = 0;
}

void RemotePress::reset()
{
    cancelTimer();
    const bool changed = m_keyDown || m_longFired;
    m_keyDown = false;
    m_longFired = false;
    if (changed)
        emit stateChanged();
}

bool RemotePress::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_target || !m_enabled || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!m_target->hasActiveFocus() || !isRemoteActivationEvent(*key))
        return false;
    switch (phaseOf(*key)) {
    case Remote::KeyDown:
        if (m_keyDown)
            break;
        cancelTimer();
        m_keyDown = true;
        m_longFired = false;
        if (m_longPressEnabled) {
            UiClock* clock = UiClock::forEngine(qmlEngine(m_target));
            if (clock) {
                m_timer = clock->start(m_longPressMs, m_target, [this] {
                    // This timer has run out, so its id is dropped and a later cancelTimer returns
                    // early.
                    m_timer = 0;
                    if (m_target && m_target->hasActiveFocus() && m_keyDown) {
                        m_longFired = true;
                        emit stateChanged();
                    }
                });
            }
        }
        emit stateChanged();
        break;
    case Remote::KeyRepeat:
        break;
    case Remote::KeyUp: {
        cancelTimer();
        // Both flags are copied before they are cleared, so stateChanged handlers already read the
        // idle state and the action signal comes last.
        const bool recorded = m_keyDown;
        const bool longFired = m_longFired;
        m_keyDown = false;
        m_longFired = false;
        emit stateChanged();
        if (recorded) {
            if (longFired)
                emit longPressed();
            else
                emit shortPressed();
        }
        break;
    }
    }
    // Repeats and a key-up without a recorded key-down also end here, so the target never handles
    // them itself.
    event->accept();
    return true;
}

} // namespace orvik::ui
