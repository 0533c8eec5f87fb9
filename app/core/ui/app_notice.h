#pragma once

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace orvik::ui {

// The one notice area of the window: it shows one short message at a time, a new
// one replacing the current at once, and hides it after the display time.
class NoticeHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString message READ message NOTIFY noticeChanged)
    Q_PROPERTY(bool error READ error NOTIFY noticeChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY noticeChanged)
    Q_PROPERTY(int serial READ serial NOTIFY noticeChanged)
    Q_PROPERTY(int displayMs MEMBER m_displayMs NOTIFY displayMsChanged)
public:
    static constexpr int kDefaultDisplayMs = 4000;

    explicit NoticeHost(QQuickItem* parent = nullptr);
    ~NoticeHost() override;

    QString message() const { return m_message; }
    bool error() const { return m_error; }
    bool showing() const { return m_showing; }
    int serial() const { return m_serial; }

    Q_INVOKABLE void present(const QString& message, bool error = false, int displayMs = -1);
    Q_INVOKABLE void dismiss();

signals:
    void noticeChanged();
    void displayMsChanged();

protected:
    void componentComplete() override;

private:
    QString m_message;
    bool m_error = false;
    bool m_showing = false;
    int m_serial = 0;
    int m_displayMs = kDefaultDisplayMs;
    int m_timer = 0;
};

// AppNotice.show(context, message, error): the one way screens show a short message.
class AppNotice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The height at the window's foot that a screen keeps for a line of its own
    // (the home menu's footer): the notice stands above it.
    Q_PROPERTY(qreal reservedBottom MEMBER m_reservedBottom NOTIFY reservedBottomChanged)
public:
    explicit AppNotice(QQmlEngine* engine) : QObject(engine) {}
    static AppNotice* forEngine(QQmlEngine* engine);
    static AppNotice* create(QQmlEngine* qml, QJSEngine*) { return forEngine(qml); }

    // `context` is any object of the screen; it finds the window's notice area.
    Q_INVOKABLE void show(QObject* context, const QString& message, bool error = false, int displayMs = -1);
    static void showIn(QQmlEngine* engine, const QString& message, bool error = false, int displayMs = -1);

    void setHost(NoticeHost* host) { m_host = host; }
    NoticeHost* host() const { return m_host; }

signals:
    void reservedBottomChanged();

private:
    QPointer<NoticeHost> m_host;
    qreal m_reservedBottom = 0;
};

} // namespace orvik::ui
