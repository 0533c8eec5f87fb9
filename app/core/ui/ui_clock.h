#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <vector>

class QQuickWindow;

namespace orvik::ui {

// The screens' timers, one-shot or periodic. Normally real timers; in manual mode
// (tests) time stands still until advance() moves it, firing due timers in order,
// so a 650 ms long press, a 320 ms debounce or a refresh every minute takes no real
// time in a test.
class UiClock : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit UiClock(QQmlEngine* engine) : QObject(engine) {}
    static UiClock* forEngine(QQmlEngine* engine);
    static UiClock* create(QQmlEngine* qml, QJSEngine*) { return forEngine(qml); }

    // Runs `callback` after `ms` unless cancelled or `context` is gone first.
    int start(int ms, QObject* context, std::function<void()> callback);
    // Runs `callback` every `ms` (the first time `ms` from now) until cancelled or
    // `context` is gone.
    int startPeriodic(int ms, QObject* context, std::function<void()> callback);
    Q_INVOKABLE int start(int ms, const QJSValue& callback, QObject* context = nullptr);
    Q_INVOKABLE void cancel(int id);
    Q_INVOKABLE bool isPending(int id) const { return m_timers.count(id) > 0; }

    void setManual(bool manual) { m_manual = manual; }
    bool isManual() const { return m_manual; }
    qint64 now() const { return m_now; }
    void advance(int ms);

private:
    struct Pending {
        qint64 due;
        QPointer<QObject> context;
        bool hadContext;
        std::function<void()> callback;
        QObject* realTimer;
        int interval; // 0 for a one-shot timer
    };
    int add(int ms, int interval, QObject* context, std::function<void()> callback);
    void fire(int id);

    bool m_manual = false;
    qint64 m_now = 0;
    int m_nextId = 1;
    std::map<int, Pending> m_timers;
};

// "After the next frame": callbacks run once the window has drawn its next frame.
// In manual mode (tests) they wait for pumpFrame().
class FrameScheduler : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit FrameScheduler(QQmlEngine* engine) : QObject(engine) {}
    static FrameScheduler* forEngine(QQmlEngine* engine);
    static FrameScheduler* create(QQmlEngine* qml, QJSEngine*) { return forEngine(qml); }

    void setWindow(QQuickWindow* window);
    void afterNextFrame(QObject* context, std::function<void()> callback);
    Q_INVOKABLE void afterNextFrame(const QJSValue& callback, QObject* context = nullptr);

    void setManual(bool manual) { m_manual = manual; }
    // Runs the callbacks registered before this call (those they register wait).
    void pumpFrame();
    int pendingCount() const { return int(m_pending.size()); }

private:
    void request();
    struct Pending {
        QPointer<QObject> context;
        bool hadContext;
        std::function<void()> callback;
    };
    bool m_manual = false;
    bool m_requested = false;
    QPointer<QQuickWindow> m_window;
    std::vector<Pending> m_pending;
};

// Wraps a JavaScript function as a C++ callback, reporting a thrown error on the console.
std::function<void()> jsCallback(QJSValue callback);

} // namespace orvik::ui
