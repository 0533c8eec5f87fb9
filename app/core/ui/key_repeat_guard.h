#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>

class QQuickWindow;

namespace orvik::ui {

// Makes a held key reach the screens as one key-down, its repeats and one key-up,
// whatever the window system sends while it auto-repeats. X11 sends a release and a
// press for every repeat and Qt can tell them from a real release only when both
// have arrived, which they often have not for the first repeat: a held OK would then
// act as a short press and start a new one. So on X11 the server is asked to send
// repeats as presses alone (detectable auto-repeat), and here a press of a key that
// is already down is handed on as an auto-repeat.
class KeyRepeatGuard : public QObject {
    Q_OBJECT
public:
    explicit KeyRepeatGuard(QObject* parent = nullptr) : QObject(parent) {}
    ~KeyRepeatGuard() override;

    void attach(QQuickWindow* window);

    // Once per X connection; false where the window system has no such request or
    // refused it (Qt's own guess then stands).
    static bool requestDetectableAutoRepeat();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> m_window;
    QSet<quint64> m_held;
};

} // namespace orvik::ui
