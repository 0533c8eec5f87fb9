#pragma once

#include "core/ui/ui_clock.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <functional>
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

    // Drives the event loop until `done` holds, and says whether it did. A screen
    // builds what its state asks for after database reads and its next layout,
    // which a loaded machine reaches many rounds of the loop later than an idle
    // one; the limit only stops a broken test.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::minutes(1));
    // Waits for the item `find` gives to be built and shown, and returns it; null
    // when it never is, which the caller checks before it uses the item.
    QQuickItem* waitForItem(const std::function<QQuickItem*()>& find);
    // The same for the item of that name anywhere in the window.
    QQuickItem* waitForItem(const QString& objectName);

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem* m_root = nullptr;
};

} // namespace orvik::testing
