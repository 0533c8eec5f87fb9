#pragma once

#include "core/ui/ui_clock.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace orvik::testing {

// A window, a QML engine with the application's module and a stopped clock: tests
// load a piece of QML, press keys and advance time without waiting.
class UiHarness {
public:
    UiHarness();
    ~UiHarness();

    // Loads `qml` (imports QtQuick and Orvik first) as the window's content.
    QQuickItem* load(const QByteArray& qml);
    QQuickItem* root() const { return m_root; }
    QQmlEngine& engine() { return *m_engine; }
    QQuickWindow& window() { return *m_window; }
    ui::UiClock& clock() { return *ui::UiClock::forEngine(m_engine.get()); }
    ui::FrameScheduler& frames() { return *ui::FrameScheduler::forEngine(m_engine.get()); }

    // Searches the visual tree (list delegates have no QObject parent to search).
    template <typename T = QQuickItem> T* find(const QString& objectName) const
    {
        return qobject_cast<T*>(findItem(m_root, objectName));
    }
    static QQuickItem* findItem(QQuickItem* from, const QString& objectName);
    QQuickItem* focused() const { return m_window->activeFocusItem(); }
    QString focusedName() const;

    // Sends a key event through the window, as the platform would.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false);
    bool release(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false);
    // Press and release.
    void tap(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void settle();

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem* m_root = nullptr;
};

} // namespace orvik::testing
