#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace orvik::ui {

// The user's display preferences as the screens read them: the root view copies
// them from the state object on every notification, and the theme scales every text
// size by `interfaceScale` and zeroes every duration when motion is reduced.
class UiPreferences : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double interfaceScale READ interfaceScale WRITE setInterfaceScale NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
    Q_PROPERTY(bool systemReducesMotion READ systemReducesMotion WRITE setSystemReducesMotion NOTIFY changed)
    Q_PROPERTY(bool animationsDisabled READ animationsDisabled NOTIFY changed)
    Q_PROPERTY(int safeAreaPadding READ safeAreaPadding WRITE setSafeAreaPadding NOTIFY changed)
public:
    explicit UiPreferences(QQmlEngine* engine) : QObject(engine) {}
    static UiPreferences* forEngine(QQmlEngine* engine);
    static UiPreferences* create(QQmlEngine* qml, QJSEngine*) { return forEngine(qml); }

    double interfaceScale() const { return m_interfaceScale; }
    void setInterfaceScale(double scale);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduce);
    bool systemReducesMotion() const { return m_systemReducesMotion; }
    void setSystemReducesMotion(bool reduce);
    bool animationsDisabled() const { return m_reduceMotion || m_systemReducesMotion; }
    int safeAreaPadding() const { return m_safeAreaPadding; }
    void setSafeAreaPadding(int padding);

signals:
    void changed();

private:
    double m_interfaceScale = 1.0;
    bool m_reduceMotion = false;
    bool m_systemReducesMotion = false;
    int m_safeAreaPadding = 0;
};

// Where the application's asset files are (the engine's assets folder).
class AppAssets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl backgroundImage READ backgroundImage NOTIFY changed)
public:
    explicit AppAssets(QQmlEngine* engine) : QObject(engine) {}
    static AppAssets* forEngine(QQmlEngine* engine);
    static AppAssets* create(QQmlEngine* qml, QJSEngine*) { return forEngine(qml); }

    void setFolder(const QString& folder);
    QString folder() const { return m_folder; }
    QUrl backgroundImage() const;
    Q_INVOKABLE QUrl asset(const QString& relativePath) const;

signals:
    void changed();

private:
    QString m_folder;
};

// Outside content (names, logos, posters) enters the screens only through here:
// images load only from http(s) addresses, so a playlist cannot point a logo at a
// local file or a resource of the application, and only through our own fetcher
// (RemoteImageProvider), never the engine's unbounded network access.
class OutsideContent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // The address as the fetcher's image source, or an empty URL (the fallback shows).
    Q_INVOKABLE static QUrl imageSource(const QString& address);
};

} // namespace orvik::ui
