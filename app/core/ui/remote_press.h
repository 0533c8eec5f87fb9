#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace orvik::ui {

// OK-key handling for an item with a short and, optionally, a long action. While the
// target has the focus it takes every OK key: the key-down is recorded, repeats do
// nothing, and the key-up runs an action only when this item saw the key-down (so the
// release of a press that closed a dialog above never acts here). With a long press
// set, holding 650 ms while still focused makes the release run the long action; the
// long action never runs at the mark itself. Losing focus forgets the press.
class RemotePress : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool longPressEnabled MEMBER m_longPressEnabled NOTIFY longPressEnabledChanged)
    Q_PROPERTY(int longPressMs MEMBER m_longPressMs NOTIFY longPressMsChanged)
    Q_PROPERTY(bool enabled MEMBER m_enabled NOTIFY enabledChanged)
    Q_PROPERTY(bool keyDownRecorded READ keyDownRecorded NOTIFY stateChanged)
    Q_PROPERTY(bool longPressFired READ longPressFired NOTIFY stateChanged)
public:
    static constexpr int kLongPressMs = 650;

    explicit RemotePress(QObject* parent = nullptr);
    ~RemotePress() override;

    QQuickItem* target() const { return m_target; }
    void setTarget(QQuickItem* target);
    bool keyDownRecorded() const { return m_keyDown; }
    bool longPressFired() const { return m_longFired; }

signals:
    void targetChanged();
    void longPressEnabledChanged();
    void longPressMsChanged();
    void enabledChanged();
    void stateChanged();
    void shortPressed();
    void longPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reset();
    void cancelTimer();

    QPointer<QQuickItem> m_target;
    bool m_longPressEnabled = false;
    int m_longPressMs = kLongPressMs;
    bool m_enabled = true;
    bool m_keyDown = false;
    bool m_longFired = false;
    int m_timer = 0;
};

} // namespace orvik::ui
