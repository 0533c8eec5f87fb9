/*
 * Passes a short message from a caller to the notice area of its QML engine. The host registers
 * itself with the per-engine object once its component is complete; show() then forwards to it,
 * and a message sent while no host is registered is dropped.
 */
#include "app_notice.h"

#include "per_engine.h"
#include "ui_clock.h"

namespace orvik::ui {

NoticeHost::NoticeHost(QQuickItem* parent) : QQuickItem(parent) {}

NoticeHost::~NoticeHost()
{
    if (m_timer)
        if (UiClock* clock = UiClock::forEngine(qmlEngine(this)))
            clock->cancel(m_timer);
}

void NoticeHost::componentComplete()
{
    QQuickItem::componentComplete();
    if (AppNotice* notices = AppNotice::forEngine(qmlEngine(this)))
        notices->setHost(this);
}

void NoticeHost::present(const QString& message, bool error, int displayMs)
{
    UiClock* clock = UiClock::forEngine(qmlEngine(this));
    if (m_timer && clock)
        clock->cancel(m_timer);
    m_message = message;
    m_error = error;
    m_showing = true;
    ++m_serial;
    // Ties the timer to its message: a callback started with serial 1 does nothing once a second
    // message has made it 2.
    const int serial = m_serial;
    m_timer = clock ? clock->start(displayMs >= 0 ? displayMs : m_displayMs, this, [this, serial] {
        if (serial == m_serial) {
            // Cleared first, so the finished timer's id is not cancelled later by present() or the
            // destructor.
            m_timer = 0;
            dismiss();
        }
    })
                    : 0;
    emit noticeChanged();
}

void NoticeHost::dismiss()
{
    if (!m_showing)
        return;
    m_showing = false;
    emit noticeChanged();
}

AppNotice* AppNotice::forEngine(QQmlEngine* engine)
{
    return perEngine<AppNotice>(engine, "_orvikAppNotice");
}

void AppNotice::show(QObject* context, const QString& message, bool error, int displayMs)
{
    Q_UNUSED(context);
    if (m_host)
        m_host->present(message, error, displayMs);
}

void AppNotice::showIn(QQmlEngine* engine, const QString& message, bool error, int displayMs)
{
    if (AppNotice* notices = forEngine(engine))
        notices->show(nullptr, message, error, displayMs);
}

} // namespace orvik::ui
